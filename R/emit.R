#' Format R values as YAML text
#'
#' Writes an R value as YAML 1.2 text in a regular block layout, with
#' kelvor's own YAML library. What is written reads back with
#' [parse_yaml()] as the same value: numbers are written exactly and strings
#' that would read back as another type (such as `"true"`, `"1.5"` or
#' `"null"`) are quoted.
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
#' @section Errors:
#' Values that YAML cannot carry faithfully are refused with a
#' `kelvor_error` condition (see [parse_yaml()] for its fields) whose `code`
#' is `"unsupported_type"` (functions, environments, data frames, other
#' classed objects and `kelvor_map` values), `"partial_names"` (some
#' elements named, others not), `"duplicate_key"` (repeated names) or
#' `"invalid_input"` (a string that is not valid UTF-8 or is marked as
#' `"bytes"`, a malformed `kelvor_bigint`, or a bad argument).
#'
#' @param x The value to write.
#' @param indent Spaces per nesting level, a whole number from 1 to 9.
#' @param explicit_start If `TRUE`, begin the text with the document start
#'   marker `---`.
#' @param explicit_end If `TRUE`, end the text with the document end marker
#'   `...`.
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
format_yaml <- function(x, indent = 2L, explicit_start = FALSE,
                        explicit_end = FALSE) {
  if (!is_flag(explicit_start)) {
    kelvor_abort("`explicit_start` must be TRUE or FALSE.", "invalid_input")
  }
  if (!is_flag(explicit_end)) {
    kelvor_abort("`explicit_end` must be TRUE or FALSE.", "invalid_input")
  }
  .Call(kelvor_emit_, x, indent, explicit_start, explicit_end)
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
#'   `explicit_end`.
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
    kelvor_abort("`file` must be a single file path or a connection.",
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
      kelvor_abort(sprintf("Cannot write '%s': %s", path, conditionMessage(e)),
                   "io", path)
    },
    warning = function(w) {
      kelvor_abort(sprintf("Cannot write '%s': %s", path, conditionMessage(w)),
                   "io", path)
    }
  )
  on.exit(close(con), add = TRUE)
  writeLines(text, con, sep = "", useBytes = TRUE)
}
