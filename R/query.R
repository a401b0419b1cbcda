#' Pick values out of YAML by path
#'
#' Parses YAML text and returns only the values that a path expression
#' selects, such as every `runs-on` of a CI file's jobs or the images of
#' the services that run more than one replica. Only the selected parts
#' are converted to R values, so picking a few values out of a large file
#' costs little more than parsing it. [read_yaml()] takes the same `query`
#' for a file.
#'
#' @section Path language:
#' A path is a list of steps separated by `/`. Each step maps the nodes
#' found so far to new ones; a node reached twice is returned once, at its
#' first place.
#'
#' * A leading `/` starts at the document's root; without it the path
#'   starts there too (a query has no other starting point).
#' * `name` selects the value of that key in a mapping. A key that is
#'   not a plain name (spaces, dots, a leading digit with letters, or
#'   `true`, `false`, `null`) is written in quotes: `'my key'`. An integer
#'   such as `0` or `-1` is a key too, not a position. Keys are matched
#'   against their text as written in the file, between its quotes: a
#'   key written with an escape sequence is found by the same escape.
#' * `*` selects the items of a sequence or the values of a mapping;
#'   `**` selects the node itself and everything below it (sequence items
#'   and mapping values, at any depth); `.` is the node itself and `..` its
#'   parent.
#' * `*name` selects the node that carries the anchor `&name`.
#' * Brackets follow a step: `[i]` is item `i` of a sequence, counted from
#'   0, negative from the end (`[-1]` is the last); `[start:end:step]` is
#'   a slice as in Python, each part optional (`[1:]`, `[:2]`, `[::-1]`);
#'   `[*]` is the same as `*`.
#' * `[?expr]` keeps the items of a sequence (or the values of a mapping)
#'   for which the filter `expr` holds. In the filter, `@` is the item
#'   under test, and `@.key`, `@[0]` or `@.a.b` go further down from it.
#'   Filters compare with `==`, `!=`, `<`, `<=`, `>`, `>=`, compute with
#'   `+`, `-`, `*`, `/`, and combine with `&&`, `||`, `!` and parentheses.
#'   Literals are numbers, quoted strings, `true`, `false` and `null`.
#'   `<` and the other orderings compare numbers (YAML's `0x1F`, `.inf`
#'   read as numbers); `==` compares a number with a number, and text with
#'   text. A path alone, as in `[?@.debug]`, holds when it finds a value
#'   that is not empty, `false`, `0` or `null`.
#'
#' An alias is followed by the steps after it, and filters compare the
#' value it stands for.
#'
#' @section Errors:
#' An expression that is not valid raises a condition of class
#' `kelvor_query_error` (also `kelvor_error`, `error`, `condition`) with
#' `code` `"query"`, whose `offset` field is the byte offset in the
#' expression where the problem was found (0 is the first character); its
#' message shows the place. Errors of the YAML text are those of
#' [parse_yaml()].
#'
#' @inheritParams parse_yaml
#' @param query The path expression: a single string.
#' @param multi If `FALSE`, query the first document; if `TRUE`, query
#'   every document and return a list with one result per document.
#' @param simplify If `TRUE`, matches that are all scalars of one type give
#'   an atomic vector, as the items of a sequence do.
#' @return The values of the matched nodes in document order: a list, or
#'   an atomic vector when they simplify (an empty list when nothing
#'   matches); with `multi = TRUE`, a list of such results, one per
#'   document.
#' @seealso [parse_yaml()] for the conversion of values, [read_yaml()] to
#'   query a file.
#' @export
#' @examples
#' ci <- "
#' jobs:
#'   build: {runs-on: ubuntu-latest, steps: [checkout, make]}
#'   test: {runs-on: macos-latest, steps: [checkout, check]}
#' "
#' query_yaml(ci, "/jobs/*/runs-on")
#'
#' compose <- "
#' services:
#'   - {name: web, image: nginx, replicas: 3}
#'   - {name: db, image: postgres, replicas: 1}
#'   - {name: cache, image: redis, replicas: 2}
#' "
#' query_yaml(compose, "**/image")
#' query_yaml(compose, "/services[?@.replicas > 1]/name")
#' query_yaml(compose, "/services[-1]")
#' query_yaml(compose, "/services[::-1]/name")
#' query_yaml(compose, "/services[0:2]/replicas", simplify = FALSE)
#'
#' query_yaml("---\nid: 1\n---\nid: 2\n", "id", multi = TRUE)
#'
#' tryCatch(query_yaml(compose, "services[?@.replicas = 1]"),
#'          kelvor_query_error = function(e) conditionMessage(e))
query_yaml <- constant_choices(function(text, query, multi = FALSE, simplify = TRUE,
                       aliases = c("expand", "error"),
                       big_integers = c("bigint", "double", "error"),
                       unsupported_tags = c("ignore", "error"),
                       duplicate_keys = FALSE, max_depth = 1000, max_size = 0,
                       max_nodes = NULL, merge_keys = TRUE,
                       version = c("1.2", "1.1"), handlers = NULL) {
  if (missing(query)) {
    kelvor_abort("`query` must be a single string.", "invalid_input")
  }
  check_query(query)
  # the routine checks the other arguments, as parse_yaml() has it do, and
  # gives the matches of every document, or of the first (for none, an
  # empty list)
  .Call(kelvor_parse_, text, multi, simplify, aliases, big_integers,
        unsupported_tags, duplicate_keys, max_depth, max_size, max_nodes,
        NULL, query, merge_keys, version, handlers)
})

# Raises a kelvor_query_error for an expression that does not compile,
# with a line that points at the place.
check_query <- function(query, path = NULL) {
  if (!is.character(query) || length(query) != 1L || is.na(query)) {
    kelvor_abort("`query` must be a single string.", "invalid_input", path)
  }
  problem <- .Call(kelvor_query_check_, query)
  if (is.null(problem)) {
    return(invisible(query))
  }
  offset <- problem$offset
  text <- enc2utf8(query)
  # the caret goes under the character at the byte offset
  before <- rawToChar(charToRaw(text)[seq_len(offset)])
  Encoding(before) <- "UTF-8"
  caret <- strrep(" ", nchar(before, type = "width"))
  message <- sprintf("Invalid query: %s at offset %d.\n  %s\n  %s^",
                     problem$message, as.integer(offset), text, caret)
  condition <- list(message = message, call = NULL, code = "query",
                    line = NULL, column = NULL, end_line = NULL,
                    end_column = NULL, path = path, offset = offset)
  class(condition) <- c("kelvor_query_error", "kelvor_error", "error",
                        "condition")
  stop(condition)
}
