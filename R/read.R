#' Read a YAML file into R values
#'
#' Reads the bytes of a file or connection and parses them as
#' [parse_yaml()] does, with the same options. Errors name the file: their
#' message starts with the file and the place, as in
#' `config.yml:2:1: Duplicate mapping key 'a' at line 2, column 1; ...`,
#' and their `path` field holds the file name.
#'
#' @inheritParams parse_yaml
#' @param file A file path (a single string) or a connection. Files and
#'   connections are read as bytes to their end, whatever size they report
#'   (so pipes, FIFOs, process substitution and `/proc` files read whole),
#'   and gzip, bzip2 and xz data are decompressed. A connection that is not
#'   open is opened in binary mode for the read and closed afterwards; one
#'   already open in text mode can only be read by lines: each line then
#'   ends with a line feed, and a NUL byte is an error with code
#'   `"embedded_nul"`.
#' @param multi If `FALSE`, return the value of the first document (`NULL`
#'   for an empty file); if `TRUE`, a list with one element per document.
#' @param text `NULL`, or YAML text to read in place of `file`, as
#'   `text` of [parse_yaml()] (for code written for other YAML readers'
#'   `read_yaml(text = )`).
#' @param query `NULL` to read whole documents, or a path expression: then
#'   only the values it matches are converted and returned, as
#'   [query_yaml()] returns them.
#' @return As for [parse_yaml()], or for [query_yaml()] with a `query`.
#' @section Errors:
#' Besides the conditions of [parse_yaml()], a file that cannot be read (it
#' does not exist, or is a directory) raises a `kelvor_error` condition with
#' `code` `"io"`.
#' @seealso [parse_yaml()] for the conversion rules, limits and error
#'   conditions; [write_yaml()] to write a file.
#' @export
#' @examples
#' path <- tempfile(fileext = ".yml")
#' writeLines(c("name: kelvor", "tags: [yaml, fast]"), path)
#' read_yaml(path)
#' read_yaml(path, simplify = FALSE)
#'
#' tryCatch(read_yaml(path, max_size = 10), kelvor_error = function(e) {
#'   conditionMessage(e)
#' })
#' read_yaml(path, query = "tags")
#'
#' # compressed files read as they are
#' packed <- tempfile(fileext = ".yml.gz")
#' con <- gzfile(packed, "w")
#' writeLines("compressed: true", con)
#' close(con)
#' read_yaml(packed)
#'
#' # text in place of a file, as other YAML readers take it
#' read_yaml(text = "a: [1, 2]")
#' unlink(c(path, packed))
read_yaml <- constant_choices(function(file, multi = FALSE, simplify = TRUE,
                      aliases = c("expand", "error"),
                      big_integers = c("bigint", "double", "error"),
                      unsupported_tags = c("ignore", "error"),
                      duplicate_keys = FALSE, max_depth = 1000, max_size = 0,
                      max_nodes = NULL, merge_keys = TRUE,
                      version = c("1.2", "1.1"), handlers = NULL,
                      query = NULL, text = NULL) {
  source <- if (missing(file) && !is.null(text)) {
    list(input = yaml_input(text), path = NULL)
  } else if (!is.null(text)) {
    kelvor_abort("Give `file` or `text`, not both.", "invalid_input")
  } else {
    read_source(file)
  }
  if (!(is.logical(multi) && length(multi) == 1L && !is.na(multi))) {
    kelvor_abort("`multi` must be TRUE or FALSE.", "invalid_input", source$path)
  }
  if (!is.null(query)) {
    check_query(query, source$path)
  }
  # the routine has the handlers checked next, and gives every document's
  # value or the first's, as parse_yaml() has it do
  .Call(kelvor_parse_, source$input, multi, simplify, aliases, big_integers,
        unsupported_tags, duplicate_keys, max_depth, max_size, max_nodes,
        source$path, query, merge_keys, version, handlers)
})

# The contents of a file or connection, and the name to show for it.
read_source <- function(file) {
  if (inherits(file, "connection")) {
    return(read_connection(file))
  }
  if (!is.character(file) || length(file) != 1L || is.na(file)) {
    kelvor_abort("`file` must be a single file path or a connection.",
                 "invalid_input")
  }
  path <- file
  if (dir.exists(file)) {
    kelvor_abort(sprintf("Cannot read '%s': it is a directory.", path), "io", path)
  }
  if (!file.exists(file)) {
    kelvor_abort(sprintf("Cannot read '%s': no such file.", path), "io", path)
  }
  input <- reading(path, {
    # read to the end: pipes, FIFOs and /proc files report a size of 0
    con <- file(path, "rb", raw = TRUE)
    on.exit(close(con))
    unpack(read_all_bytes(con, file.size(path)), path)
  })
  list(input = input, path = path)
}

# Evaluates `expr`, turning an R error into an "io" condition for `path`.
reading <- function(path, expr) {
  tryCatch(expr, error = function(e) {
    if (inherits(e, "kelvor_error")) stop(e)
    kelvor_abort(sprintf("Cannot read '%s': %s", path, conditionMessage(e)),
                 "io", path)
  })
}

read_connection <- function(con) {
  path <- summary(con)$description
  if (!isOpen(con)) {
    open(con, "rb")
    on.exit(close(con), add = TRUE)
  }
  binary <- identical(summary(con)$text, "binary")
  input <- reading(path, {
    if (binary) unpack(read_all_bytes(con), path) else read_lines_input(con, path)
  })
  list(input = input, path = path)
}

# The text of a connection R gives only as lines: every line ends with a
# line feed (so a kept final line feed survives), and a NUL byte, which R
# would cut the line at with a warning, is an error.
read_lines_input <- function(con, path) {
  lines <- withCallingHandlers(
    readLines(con, warn = TRUE, encoding = "UTF-8"),
    warning = function(w) {
      text <- conditionMessage(w)
      if (grepl("embedded nul", text, fixed = TRUE)) {
        line <- as.integer(sub("^line ([0-9]+) .*$", "\\1", text))
        at <- if (is.na(line)) "" else sprintf(":%d", line)
        where <- if (is.na(line)) "" else sprintf(" at line %d", line)
        kelvor_abort(sprintf("%s%s: Input contains a NUL byte%s, which cannot appear in a YAML document.",
                             path, at, where),
                     "embedded_nul", path, line = if (is.na(line)) NULL else line)
      }
      if (grepl("incomplete final line", text, fixed = TRUE)) {
        invokeRestart("muffleWarning")
      }
    }
  )
  yaml_input(c(lines, ""))
}

# All bytes left in a binary connection; `size` is a hint of their number.
read_all_bytes <- function(con, size = NA) {
  chunk <- 1048576L
  first <- readBin(con, "raw", n = if (isTRUE(size > 0)) size else chunk)
  chunks <- list(first)
  repeat {
    more <- readBin(con, "raw", n = chunk)
    if (length(more) == 0L) break
    chunks[[length(chunks) + 1L]] <- more
  }
  if (length(chunks) == 1L) first else do.call(c, chunks)
}

# The bytes of gzip, bzip2 and xz data decompressed, others unchanged. No
# YAML text starts like these: their first bytes are control characters,
# or for bzip2 a run of letters and digits followed by its block marker.
unpack <- function(bytes, path) {
  starts <- function(magic) {
    length(bytes) >= length(magic) && identical(bytes[seq_along(magic)], magic)
  }
  bzip2 <- length(bytes) >= 10L && starts(charToRaw("BZh")) &&
    bytes[4L] >= charToRaw("1") && bytes[4L] <= charToRaw("9") &&
    (identical(bytes[5:10], charToRaw("1AY&SY")) ||
       identical(bytes[5:10], as.raw(c(0x17, 0x72, 0x45, 0x38, 0x50, 0x90))))
  type <- if (starts(as.raw(c(0x1f, 0x8b)))) {
    "gzip"
  } else if (bzip2) {
    "bzip2"
  } else if (starts(as.raw(c(0xfd, 0x37, 0x7a, 0x58, 0x5a, 0x00)))) {
    "xz"
  } else {
    return(bytes)
  }
  tryCatch(memDecompress(bytes, type),
           error = function(e) {
             kelvor_abort(sprintf("Cannot read '%s': its %s data are corrupt.", path, type),
                          "io", path)
           })
}
