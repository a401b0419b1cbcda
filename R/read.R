#' Read a YAML file into R values
#'
#' Reads the bytes of a file or connection and parses them as
#' [parse_yaml()] does, with the same options. Errors name the file: their
#' message reads "YAML parse error in 'config.yml' at line ..." and their
#' `path` field holds the file name.
#'
#' @inheritParams parse_yaml
#' @param file A file path (a single string) or a connection. A connection
#'   that is not open is opened for the read and closed afterwards.
#' @param multi If `FALSE`, return the value of the first document (`NULL`
#'   for an empty file); if `TRUE`, a list with one element per document.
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
#' unlink(path)
read_yaml <- function(file, multi = FALSE, simplify = TRUE,
                      aliases = c("expand", "error"),
                      big_integers = c("bigint", "double", "error"),
                      unsupported_tags = c("ignore", "error"),
                      duplicate_keys = FALSE, max_depth = 1000, max_size = 0,
                      max_nodes = NULL, merge_keys = TRUE,
                      version = c("1.2", "1.1"), query = NULL) {
  source <- read_source(file)
  if (!(is.logical(multi) && length(multi) == 1L && !is.na(multi))) {
    kelvor_abort("`multi` must be TRUE or FALSE.", "invalid_input", source$path)
  }
  if (!is.null(query)) {
    check_query(query, source$path)
  }
  documents <- .Call(kelvor_parse_, source$input, simplify, aliases,
                     big_integers, unsupported_tags, duplicate_keys, max_depth,
                     max_size, max_nodes, source$path, query, merge_keys,
                     version)
  if (!is.null(query)) {
    return(query_result(documents, multi))
  }
  if (multi) {
    return(documents)
  }
  if (length(documents) == 0L) NULL else documents[[1L]]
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
  if (dir.exists(file)) {
    kelvor_abort(sprintf("Cannot read '%s': it is a directory.", path), "io", path)
  }
  if (!file.exists(file)) {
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
