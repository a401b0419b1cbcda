#' Error conditions of kelvor
#'
#' Every failure of kelvor's functions is signalled as an R error condition
#' of class `kelvor_error` (also `error` and `condition`; reading failures
#' are also `kelvor_parse_error`, and invalid path expressions
#' `kelvor_query_error`). Handle them by class with [tryCatch()], and tell
#' them apart by their `code`.
#'
#' @section Fields:
#' * `message`: the text shown. It names the place in the YAML text when
#'   there is one ("Duplicate mapping key 'a' at line 2, column 1; ...");
#'   messages of [read_yaml()] start with the file and the place
#'   (`settings.yaml:2:1: ...`), as compilers and linters print them.
#' * `call`: always `NULL`.
#' * `code`: one of the codes below.
#' * `line`, `column`, `end_line`, `end_column`: the place of the fault
#'   (1-based; columns count bytes), or `NULL` when it has none.
#' * `path`: the file or connection read by [read_yaml()], else `NULL`.
#' * `offset`: for `kelvor_query_error` only, the byte offset of the fault
#'   in the path expression (0 is the first character).
#'
#' @section Codes:
#' | Code | Meaning |
#' |---|---|
#' | `"syntax"` | the text is not valid YAML (the message says why: an unterminated quoted scalar, wrong indentation, a missing `]`, ...) |
#' | `"eof"`, `"indent"`, `"escape"`, `"anchor"`, `"tag"` | finer kinds of invalid YAML that the reader may report: the text ends too early, bad indentation, a bad escape sequence, a bad anchor, a bad tag |
#' | `"alias"` | an alias where `aliases = "error"` refuses aliases, or an alias of an anchor that does not exist |
#' | `"alias_cycle"` | an alias refers to a node that contains it, so its value would never end |
#' | `"duplicate_key"` | a mapping repeats a key and `duplicate_keys = FALSE`; when writing, a list repeats a name |
#' | `"merge"` | the value of a merge key `<<` is not a mapping or a sequence of mappings |
#' | `"unsupported_tag"` | a tag other than the core ones where `unsupported_tags = "error"` refuses it |
#' | `"handler"` | a function of `handlers` failed (the message gives the node's place and the handler's own message) or is not a function |
#' | `"embedded_nul"` | the input, or a scalar's value (by an escape such as `\0`), holds a NUL byte, which R strings cannot hold |
#' | `"precision"` | an integer no R number holds exactly, where `big_integers = "error"` |
#' | `"limit_size"` | the input is larger than `max_size` or 4 GiB, a scalar is longer than an R string can be, or a number literal has more digits than kelvor converts |
#' | `"limit_depth"` | collections nest deeper than `max_depth` |
#' | `"limit_nodes"` | more nodes than `max_nodes` would be converted (usually aliases expanded over and over) |
#' | `"invalid_input"` | an argument has a value the function cannot take; the message names the argument |
#' | `"io"` | [read_yaml()] or [write_yaml()] could not read or write the file or connection |
#' | `"query"` | a path expression is not valid (class `kelvor_query_error`) |
#' | `"memory"` | memory ran out |
#' | `"unsupported_type"`, `"partial_names"`, `"emit"` | writing: an R value YAML cannot carry, a list with only some elements named, or a failure of the writer |
#' | `"internal"` | a fault in kelvor itself; please report it |
#'
#' @name kelvor_conditions
#' @aliases kelvor_error kelvor_parse_error kelvor_query_error
#' @seealso [parse_yaml()], [read_yaml()], [query_yaml()], [format_yaml()].
#' @examples
#' e <- tryCatch(parse_yaml("a: 1\na: 2"), kelvor_error = function(e) e)
#' e$code
#' conditionMessage(e)
#' c(e$line, e$column)
#'
#' tryCatch(parse_yaml("a: \"open"), kelvor_error = conditionMessage)
#'
#' path <- tempfile(fileext = ".yaml")
#' writeLines(c("x: 1", "x: 2"), path)
#' tryCatch(read_yaml(path), kelvor_error = conditionMessage)
#' unlink(path)
NULL
