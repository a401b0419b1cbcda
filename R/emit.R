#' Format R values as YAML text
#'
#' Writes an R value as YAML 1.2 text in a regular block layout, with
#' kelvor's own YAML library. What is written reads back with
#' [parse_yaml()] as the same value: numbers are written exactly and strings
#' that would read back as another type (such as `"true"`, `"1.5"` or
#' `"null"`) are quoted.
#'
#' The text reads back alike in YAML 1.1 readers (the yaml package, PyYAML
#' and others), which type more plain words than YAML 1.2 does: strings
#' that such a reader would take for a boolean (`yes`, `No`, `on`, `y` in
#' any letter case), a number (`1_000`, `0755`, `1:30`), a timestamp
#' (`2026-12-16`), a null or a merge key (`<<`) are quoted too, and doubles
#' always have a `.` in their mantissa and a sign in their exponent
#' (`1.0e+20`, `1.0e-300`).
#'
#' @section Conversion:
#' * `NULL` and `NA` of any type give `null`.
#' * Logical, integer, double and character vectors of length 1 without
#'   names give one scalar; longer or empty ones give sequences. Lists give
#'   sequences. Vectors and lists with names give mappings of the names to
#'   the elements.
#' * Doubles are written with the fewest of 15, 16 or 17 significant digits
#'   that read back as the same number, always with a decimal point or an
#'   exponent (`1` is written `1.0`); `NaN`, `Inf` and `-Inf` give `.nan`,
#'   `.inf` and `-.inf`. Integers are written as they are.
#' * Factors give their labels (a named factor gives a mapping of its names
#'   to its labels). A `kelvor_bigint` gives its integer text.
#' * Strings with line breaks are written as literal block scalars (`|`,
#'   or `|-` and `|+` as their final line breaks need), so that scripts and
#'   long texts stay readable; those with a blank at the end of a line, a
#'   carriage return or another control character, and mapping keys, are
#'   written double-quoted instead. A long line is never folded.
#' * Sequence items are written `- item` at any `indent`; a mapping in a
#'   sequence continues the `- ` line, and a sequence in a sequence starts
#'   on the next line, one level deeper.
#' * Empty sequences and mappings are written `[]` and `{}`.
#' * Other attributes (such as dimensions) are ignored: a matrix is written
#'   as the sequence of its elements.
#'
#' @section Data frames, dates and other classes:
#' * A data frame is written by columns (`data_frames = "columns"`, a
#'   mapping of each column name to the sequence of its values, which
#'   `as.data.frame()` rebuilds from what [read_yaml()] returns) or by rows
#'   (`data_frames = "rows"`, a sequence of mappings, one per row). Row
#'   names other than the automatic `1..n` are kept as a first column named
#'   `rowname` (restore them with `rownames(d) <- d$rowname`). List columns
#'   are written as nested values.
#' * A `Date` gives `2026-12-16`; a `POSIXct` or `POSIXlt` gives an ISO 8601
#'   time in its own time zone (the session's when it has none), with `Z`
#'   for UTC or its offset (`2026-12-16T10:15:00+01:00`) and the fractions
#'   of a second it holds, to the microsecond (`10:15:00.25Z`). They are
#'   written plain, as YAML timestamps; kelvor reads them back as strings.
#' * A `difftime` gives its length in seconds, whatever its units.
#' * An `integer64` (from the bit64 package) gives its exact digits.
#' * Any other classed vector or list gives its underlying values: its class
#'   and attributes other than names are dropped (a `"units"` vector gives
#'   its numbers).
#'
#' @section Errors:
#' Values that YAML cannot carry faithfully are refused with a
#' `kelvor_emit_error` condition (also of class `kelvor_error`; see
#' [parse_yaml()] for its fields) whose `code` is `"unsupported_type"`
#' (functions, environments, external pointers and other objects with no
#' YAML form; the message says where in `x` it was found, as in
#' `x$jobs$build$when`), `"partial_names"` (some elements named, others
#' not), `"duplicate_key"` (repeated names) or `"invalid_input"` (a string
#' that is not valid UTF-8 or is marked as `"bytes"`, a malformed
#' `kelvor_bigint`, or a bad argument).
#'
#' @param x The value to write.
#' @param indent Spaces per nesting level, a whole number from 1 to 9.
#' @param explicit_start If `TRUE`, begin the text with the document start
#'   marker `---`.
#' @param explicit_end If `TRUE`, end the text with the document end marker
#'   `...`.
#' @param data_frames How data frames are written: `"columns"` (the
#'   default) or `"rows"`.
#' @param multi If `TRUE`, `x` is a list of documents, each written after a
#'   `---` line, as [parse_yaml()] with `multi = TRUE` reads them back.
#' @return One string, marked as UTF-8, that ends with a line feed (or is
#'   empty, for `multi = TRUE` and no documents).
#' @seealso [write_yaml()] to write to a file; [parse_yaml()] to read back.
#' @export
#' @examples
#' cat(format_yaml(list(name = "kelvor", version = 1L, ratio = 1/3,
#'                      tags = c("yaml", "fast"), flags = list(on = TRUE))))
#' cat(format_yaml(list(a = list(b = 1:2)), indent = 4))
#' cat(format_yaml(c("true", "1e5", "plain"), explicit_start = TRUE))
#'
#' x <- list(pi = pi, tiny = 5e-324, empty = list())
#' identical(parse_yaml(format_yaml(x)), x)
#'
#' # data frames, dates and missing values
#' cat(format_yaml(head(mtcars, 2)))
#' cat(format_yaml(head(mtcars, 2), data_frames = "rows"))
#' cat(format_yaml(list(day = as.Date("2026-12-16"), score = c(1.5, NA))))
#'
#' # several documents in one text
#' cat(format_yaml(list(list(kind = "a"), list(kind = "b")), multi = TRUE))
format_yaml <- function(x, indent = 2L, explicit_start = FALSE,
                        explicit_end = FALSE,
                        data_frames = c("columns", "rows"), multi = FALSE) {
  if (!is_flag(explicit_start)) {
    emit_abort("`explicit_start` must be TRUE or FALSE.", "invalid_input")
  }
  if (!is_flag(explicit_end)) {
    emit_abort("`explicit_end` must be TRUE or FALSE.", "invalid_input")
  }
  if (!is_flag(multi)) {
    emit_abort("`multi` must be TRUE or FALSE.", "invalid_input")
  }
  data_frames <- choice_arg(data_frames, "data_frames", c("columns", "rows"))
  prepare <- function(value) plain_value(value, data_frames)
  if (!multi) {
    return(.Call(kelvor_emit_, x, indent, explicit_start, explicit_end, prepare))
  }
  if (!is.list(x) || is.object(x)) {
    emit_abort("With `multi = TRUE`, `x` must be a list of documents.",
               "invalid_input")
  }
  documents <- vapply(x, function(document) {
    .Call(kelvor_emit_, document, indent, TRUE, explicit_end, prepare)
  }, "", USE.NAMES = FALSE)
  enc2utf8(paste(documents, collapse = ""))
}

emit_abort <- function(message, code, path = NULL) {
  kelvor_abort(message, code, path, class = "kelvor_emit_error")
}

# The one choice a character argument names, as match.arg() takes it.
choice_arg <- function(value, name, choices) {
  if (identical(value, choices)) {
    return(choices[[1L]])
  }
  if (is.character(value) && length(value) == 1L && !is.na(value)) {
    found <- pmatch(value, choices)
    if (!is.na(found)) {
      return(choices[[found]])
    }
  }
  emit_abort(sprintf("`%s` must be one of %s.", name,
                     paste0("\"", choices, "\"", collapse = " or ")),
             "invalid_input")
}

# The plain lists and vectors that a classed value is written as. The
# native writer calls this for every classed value it does not know
# itself; what comes back must have no class.
plain_value <- function(x, data_frames) {
  if (is.data.frame(x)) {
    return(data_frame_value(x, data_frames))
  }
  if (inherits(x, "Date")) {
    return(with_names(date_text(x), x))
  }
  if (inherits(x, "POSIXt")) {
    return(with_names(time_text(x), x))
  }
  if (inherits(x, "integer64")) {
    # 64-bit integers (bit64) hold their bits in doubles: their text is the
    # value
    return(with_names(as.character(x), x))
  }
  if (inherits(x, "difftime")) {
    return(with_names(as.double(x, units = "secs"), x))
  }
  with_names(x, x)
}

# The bare values of `x` (no class, no attributes) with the names of
# `from`.
with_names <- function(x, from) {
  names <- names(from)
  x <- unclass(x)
  attributes(x) <- NULL
  names(x) <- names
  x
}

date_text <- function(x) {
  text <- format(as.Date(x), "%Y-%m-%d")
  text[!is.finite(unclass(x))] <- NA_character_
  text
}

# ISO 8601 in the value's own time zone, with "Z" for a zero offset and the
# fractions of a second it holds, to the microsecond.
time_text <- function(x) {
  x <- as.POSIXct(x)
  zone <- attr(x, "tzone")[1L]
  if (is.null(zone) || is.na(zone)) {
    zone <- ""
  }
  seconds <- unclass(x)
  attributes(seconds) <- NULL
  micros <- round(seconds * 1e6)
  whole <- floor(micros / 1e6)
  fraction <- sub("0+$", "", sprintf("%06.0f", micros - whole * 1e6))
  at <- .POSIXct(whole, tz = zone)
  offset <- format(at, "%z", tz = zone)
  offset <- ifelse(offset %in% c("+0000", "-0000"), "Z",
                   paste0(substr(offset, 1L, 3L), ":", substr(offset, 4L, 5L)))
  text <- paste0(format(at, "%Y-%m-%dT%H:%M:%S", tz = zone),
                 ifelse(nzchar(fraction), paste0(".", fraction), ""), offset)
  text[!is.finite(seconds)] <- NA_character_
  text
}

# A data frame as a named list of its columns or as a list of its rows,
# each a named list. Row names that are not the automatic 1..n come first,
# as the column "rowname".
data_frame_value <- function(x, how) {
  columns <- unclass(x)
  attributes(columns) <- list(names = names(x))
  if (.row_names_info(x) > 0L) {
    columns <- c(list(rowname = row.names(x)), columns)
  }
  if (how == "columns") {
    return(columns)
  }
  # the native writer walks the rows; columns of dates and times hold text
  # that it writes plain
  verbatim <- vapply(columns, inherits, NA, what = c("Date", "POSIXt", "integer64"))
  columns <- lapply(columns, plain_column)
  attr(columns, "kelvor_rows") <- list(as.double(nrow(x)), unname(verbatim))
  columns
}

# A column as a plain vector or list of its values, one per row.
plain_column <- function(column) {
  if (is.data.frame(column)) {
    return(lapply(seq_len(nrow(column)),
                  function(i) as.list(column[i, , drop = FALSE])))
  }
  if (is.factor(column)) {
    return(as.character(column))
  }
  if (!is.object(column)) {
    return(column)
  }
  if (is.list(column) && !inherits(column, "POSIXlt")) {
    return(with_names(column, NULL))
  }
  plain_value(column, "rows")
}

#' Write R values to a YAML file
#'
#' Formats a value as [format_yaml()] does and writes the text, as UTF-8
#' bytes, to a file or a connection.
#'
#' A file is replaced safely: the whole text is formatted first, written
#' to a temporary file in the same folder and then renamed over the
#' target (which keeps its permissions; a symbolic link keeps pointing to
#' the file it names). A failure at any point, such as a value that cannot
#' be written, a full disk or an interrupt, leaves the old file as it was.
#' A path that is not a regular file, such as a named pipe or
#' `"/dev/stdout"`, is written directly.
#'
#' @section Errors:
#' A value that cannot be written raises the conditions of [format_yaml()].
#' A file that cannot be written raises a `kelvor_emit_error` condition
#' with `code` `"io"`, whose message and `path` field name the file.
#'
#' @param x The value to write.
#' @param file A file path (a single string), which is created or
#'   replaced, or a connection. A connection that is not open is opened
#'   for the write and closed afterwards.
#' @param ... Options of [format_yaml()]: `indent`, `explicit_start`,
#'   `explicit_end`, `data_frames`, `multi`.
#' @return `x`, invisibly.
#' @seealso [format_yaml()] for the conversion rules; [read_yaml()] to read
#'   the file back.
#' @export
#' @examples
#' path <- tempfile(fileext = ".yml")
#' write_yaml(list(name = "kelvor", sizes = c(1.5, 2)), path)
#' readLines(path)
#' read_yaml(path)
#'
#' # a data frame, one mapping per row
#' write_yaml(head(iris, 3), path, data_frames = "rows")
#' cat(readLines(path), sep = "\n")
#' unlink(path)
write_yaml <- function(x, file, ...) {
  is_connection <- inherits(file, "connection")
  if (!is_connection &&
      (!is.character(file) || length(file) != 1L || is.na(file))) {
    emit_abort("`file` must be a single file path or a connection.",
               "invalid_input")
  }
  text <- format_yaml(x, ...)
  if (is_connection) {
    write_connection(text, file)
  } else {
    write_path(text, file)
  }
  invisible(x)
}

# Writes the bytes of `text` as they are, with no re-encoding.
write_connection <- function(text, con) {
  if (!isOpen(con)) {
    open(con, "wb")
    on.exit(close(con), add = TRUE)
  }
  writeLines(text, con, sep = "", useBytes = TRUE)
}

write_path <- function(text, path) {
  kind <- .Call(kelvor_file_kind_, path)
  if (kind == "directory") {
    io_abort(path, "it is a directory")
  }
  if (kind == "other") {
    write_direct(text, path)
  } else {
    write_replacing(text, path, existing = kind == "regular")
  }
}

io_abort <- function(path, reason) {
  emit_abort(sprintf("Cannot write '%s': %s.", path, sub("[.]$", "", reason)),
             "io", path)
}

# Runs `expr`, turning its warnings and errors into an io condition about
# `path`: R reports a failed write or close only by a warning.
io_guard <- function(path, expr) {
  tryCatch(expr,
           warning = function(w) io_abort(path, conditionMessage(w)),
           error = function(e) io_abort(path, conditionMessage(e)))
}

write_bytes <- function(text, target, path, raw = FALSE) {
  con <- io_guard(path, file(target, open = "wb", raw = raw))
  closed <- FALSE
  on.exit(if (!closed) close(con), add = TRUE)
  io_guard(path, writeBin(charToRaw(text), con))
  closed <- TRUE
  io_guard(path, close(con))
}

# A pipe, a terminal or another special file takes the text as it comes.
write_direct <- function(text, path) {
  write_bytes(text, path, path, raw = TRUE)
}

# A regular file is replaced only once the whole text is safely in a
# temporary file beside it, so that it is never left half written.
write_replacing <- function(text, path, existing) {
  target <- path
  if (existing && nzchar(Sys.readlink(path))) {
    target <- normalizePath(path)
  }
  temp <- tempfile(paste0(".", basename(target), "-"), tmpdir = dirname(target),
                   fileext = ".tmp")
  done <- FALSE
  on.exit(if (!done) unlink(temp), add = TRUE)
  write_bytes(text, temp, path)
  if (existing) {
    suppressWarnings(Sys.chmod(temp, file.mode(target), use_umask = FALSE))
  }
  io_guard(path, if (!file.rename(temp, target)) stop("the rename failed"))
  done <- TRUE
  invisible(TRUE)
}
