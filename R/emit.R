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
#' @return One string, marked as UTF-8, that ends with a line feed.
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
format_yaml <- function(x, indent = 2L, explicit_start = FALSE,
                        explicit_end = FALSE,
                        data_frames = c("columns", "rows")) {
  if (!is_flag(explicit_start)) {
    emit_abort("`explicit_start` must be TRUE or FALSE.", "invalid_input")
  }
  if (!is_flag(explicit_end)) {
    emit_abort("`explicit_end` must be TRUE or FALSE.", "invalid_input")
  }
  data_frames <- choice_arg(data_frames, "data_frames", c("columns", "rows"))
  prepare <- function(value) plain_value(value, data_frames)
  .Call(kelvor_emit_, x, indent, explicit_start, explicit_end, prepare)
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
  lapply(seq_len(nrow(x)), function(i) lapply(columns, row_cell, i))
}

row_cell <- function(column, i) {
  if (is.list(column) && !inherits(column, "POSIXlt")) {
    column[[i]]
  } else {
    unname(column[i])
  }
}

#' Write R values to a YAML file
#'
#' Formats a value as [format_yaml()] does and writes the text, as UTF-8
#' bytes, to a file or a connection.
#'
#' @param x The value to write.
#' @param file A file path (a single string), which is created or
#'   overwritten, or a connection. A connection that is not open is opened
#'   for the write and closed afterwards.
#' @param ... Options of [format_yaml()]: `indent`, `explicit_start`,
#'   `explicit_end`, `data_frames`.
#' @return `x`, invisibly.
#' @seealso [format_yaml()] for the conversion rules; [read_yaml()] to read
#'   the file back.
#' @export
#' @examples
#' path <- tempfile(fileext = ".yml")
#' write_yaml(list(name = "kelvor", sizes = c(1.5, 2)), path)
#' readLines(path)
#' read_yaml(path)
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
  con <- tryCatch(
    file(path, open = "wb"),
    error = function(e) {
      emit_abort(sprintf("Cannot write '%s': %s", path, conditionMessage(e)),
                   "io", path)
    },
    warning = function(w) {
      emit_abort(sprintf("Cannot write '%s': %s", path, conditionMessage(w)),
                   "io", path)
    }
  )
  on.exit(close(con), add = TRUE)
  writeLines(text, con, sep = "", useBytes = TRUE)
}
