#' Read a YAML file into R values
#'
#' Reads the bytes of a file or connection and parses them as
#' [parse_yaml()] does. Errors name the file: their message reads
#' "YAML parse error in 'config.yml' at line ..." and their `path` field
#' holds the file name.
#'
#' @param file A file path (a single string) or a connection. A connection
#'   that is not open is opened for the read and closed afterwards.
#' @param multi If `FALSE`, return the value of the first document (`NULL`
#'   for an empty file); if `TRUE`, a list with one element per document.
#' @param ... Further options of [parse_yaml()], such as `simplify`,
#'   `aliases`, `big_integers`, `duplicate_keys` or the limits.
#' @param query `NULL` to read whole documents, or a path expression: then
#'   only the values it matches are converted and returned, as
#'   [query_yaml()] returns them.
#' @return As for [parse_yaml()], or for [query_yaml()] with a `query`.
#' @seealso [parse_yaml()] for the conversion rules, limits and error
#'   conditions.
#' @export
#' @examples
#' path <- tempfile(fileext = ".yml")
#' writeLines(c("name: kelvor", "tags: [yaml, fast]"), path)
#' read_yaml(path)
#'
#' tryCatch(read_yaml(path, max_size = 10), kelvor_error = function(e) {
#'   conditionMessage(e)
#' })
#' read_yaml(path, query = "tags")
#' unlink(path)
read_yaml <- function(file, multi = FALSE, ..., query = NULL) {
  source <- read_source(file)
  parse_input(source$input, source$path, multi, ..., query = query)
}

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
  if (!file.exists(file) || dir.exists(file)) {
    kelvor_abort(sprintf("Cannot read '%s': no such file.", path), "io", path)
  }
  input <- tryCatch(
    readBin(file, "raw", n = file.size(file)),
    error = function(e) {
      kelvor_abort(sprintf("Cannot read '%s': %s", path, conditionMessage(e)),
                   "io", path)
    }
  )
  list(input = input, path = path)
}

read_connection <- function(con) {
  path <- summary(con)$description
  if (!isOpen(con)) {
    open(con, "rb")
    on.exit(close(con), add = TRUE)
  }
  binary <- identical(summary(con)$text, "binary")
  input <- tryCatch(
    if (binary) {
      read_all_bytes(con)
    } else {
      yaml_input(readLines(con, warn = FALSE, encoding = "UTF-8"))
    },
    error = function(e) {
      kelvor_abort(sprintf("Cannot read '%s': %s", path, conditionMessage(e)),
                   "io", path)
    }
  )
  list(input = input, path = path)
}

read_all_bytes <- function(con) {
  chunks <- list()
  repeat {
    chunk <- readBin(con, "raw", n = 1048576L)
    if (length(chunk) == 0L) break
    chunks[[length(chunks) + 1L]] <- chunk
  }
  if (length(chunks) == 0L) raw(0) else do.call(c, chunks)
}
