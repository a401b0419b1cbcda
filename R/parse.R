# `f` with each default written as c() of strings (the choices of a
# match.arg()-like argument) replaced by the vector it makes. A default
# that is a call is evaluated anew whenever its argument is left out, as
# often as a small parse is made, and four such calls cost nearly as much
# as the rest of the R code around the parse; the vector itself costs
# nothing, and prints and documents the same.
constant_choices <- function(f) {
  defaults <- formals(f)
  choices <- vapply(defaults, is_choices_call, logical(1))
  defaults[choices] <- lapply(defaults[choices], eval, baseenv())
  formals(f) <- defaults
  f
}

is_choices_call <- function(x) {
  is.call(x) && identical(x[[1L]], as.name("c")) &&
    all(vapply(as.list(x)[-1L], is.character, logical(1)))
}

#' Parse YAML text into R values
#'
#' Reads YAML 1.2 text with kelvor's own YAML library and converts it into R
#' values: mappings become named lists, sequences become lists (or atomic
#' vectors when `simplify` is `TRUE`), and scalars are typed by the YAML 1.2
#' core schema.
#'
#' The choice arguments `aliases`, `big_integers` and `unsupported_tags`
#' take one of their values or a unique abbreviation of one, as with
#' [match.arg()]; left at their defaults they take the first.
#'
#' @section Conversion:
#' * `null`, `~` and empty values give `NULL`; `true` and `false` give
#'   logicals; integers give integers when they fit in R's integer type,
#'   doubles when a double holds them exactly, and otherwise follow
#'   `big_integers`; floats (including `.inf` and `.nan`) give doubles; all
#'   other scalars give strings marked as UTF-8.
#' * The core tags `!!str`, `!!int`, `!!float`, `!!bool` and `!!null` force
#'   a type; `!!str null` gives the string `"null"`.
#' * With `simplify = TRUE`, a sequence of scalars gives an atomic vector
#'   when their values share a type, by the table below; an alias of a
#'   scalar or a null counts as that scalar or null, and a collection or a
#'   classed value (such as a `kelvor_bigint`) keeps the sequence a list.
#'
#' | Items of the sequence | Result | Example |
#' |---|---|---|
#' | logicals | logical vector | `[true, false]` gives `c(TRUE, FALSE)` |
#' | integers | integer vector | `[1, 2]` gives `1:2` |
#' | doubles, or integers and doubles | double vector | `[1, 2.5]` gives `c(1, 2.5)` |
#' | strings | character vector | `[a, b]` gives `c("a", "b")` |
#' | one of the above, with nulls | the same, `NA` for each null | `[1.5, ~]` gives `c(1.5, NA)`, `[a, ~, b]` gives `c("a", NA, "b")` |
#' | nulls only | list of `NULL`s | `[~, ~]` gives `list(NULL, NULL)` |
#' | any other mix, or a collection | list | `[1, true]` gives `list(1L, TRUE)` |
#' * A mapping whose keys are all scalars gives a named list. A mapping with
#'   a null or collection key gives a `kelvor_map` object: a list of `keys`
#'   and `values`.
#'
#' @section Merge keys:
#' With `merge_keys = TRUE` (the default), a mapping key `<<` whose value is
#' a mapping, or a sequence of mappings (usually aliases such as
#' `<<: *defaults`), adds the pairs of those mappings where it stands, as
#' CI, container and deployment files expect. A key written in the mapping
#' itself wins over a merged one, wherever it is written; among several
#' merged mappings the earlier wins. A `<<` written in quotes or tagged
#' `!!str` is an ordinary key. Merging happens as the values are
#' converted: merged aliases count toward `max_nodes` as every alias
#' expansion does, and `duplicate_keys` applies to the keys written in the
#' mapping, not to those a merge brings. A `<<` whose value is not a
#' mapping or a sequence of mappings is an error with code `"merge"`.
#' `merge_keys = FALSE` keeps `<<` as an ordinary key.
#'
#' @section YAML 1.1:
#' Most YAML files in use were written for YAML 1.1 readers, whose types
#' differ from those of YAML 1.2's core schema. With `version = "1.1"`, or
#' in a document that starts with the directive `%YAML 1.1` (unless
#' `version` is given), plain scalars are typed as YAML 1.1 does:
#'
#' | Type | YAML 1.1 forms (letter case as shown) | Example |
#' |---|---|---|
#' | null | `~`, `null`, `Null`, `NULL`, empty | `~` gives `NULL` |
#' | true | `y`, `Y`, `yes`, `Yes`, `YES`, `on`, `On`, `ON`, `true`, `True`, `TRUE` | `on` gives `TRUE` |
#' | false | `n`, `N`, `no`, `No`, `NO`, `off`, `Off`, `OFF`, `false`, `False`, `FALSE` | `NO` gives `FALSE` |
#' | integer | decimal, `0`-prefixed octal, `0b` binary, `0x` hexadecimal, base 60, with `_` separators | `0755` gives 493, `1:30` gives 90, `1_000` gives 1000 |
#' | float | digits with a dot, an exponent with its sign, base 60, `.inf`, `.Inf`, `.INF`, `.nan`, `.NaN`, `.NAN` | `1.0e+3` gives 1000, `1e3` stays a string |
#'
#' Timestamps stay strings (see `handlers` for a way to convert them). The
#' tags `!!bool`, `!!int` and `!!float` read their value by the same
#' forms. Without either, documents are read by YAML 1.2, whatever their
#' `%YAML` directive says otherwise; `version = "1.2"` reads a
#' `%YAML 1.1` document by YAML 1.2 too.
#'
#' @section Tags and handlers:
#' The core tags (`!!str`, `!!int`, `!!float`, `!!bool`, `!!null`,
#' `!!seq`, `!!map`) type their value. Other tags, such as `!expr` of
#' config files or `!!timestamp`, are handled by `handlers`: a named list
#' of functions, each named by a tag as it is written in the file
#' (`"!expr"`) or as it resolves (`"tag:yaml.org,2002:timestamp"` for
#' `!!timestamp`). A tagged node whose tag has a handler is converted
#' first, to a string for a scalar (its text, untyped) or to a list or
#' vector for a collection, and the handler's result is used in its place.
#' An error inside a handler stops the read with code `"handler"`, at the
#' tagged node's line and column. Handlers are not applied to the names of
#' a named list.
#'
#' kelvor never evaluates anything by itself. A handler for `!expr` that
#' evaluates R code, as config files expect, is written as
#' `list("!expr" = function(x) eval(str2lang(x), envir = new.env()))`:
#' it runs code written in the file, so use it only for files you trust.
#'
#' A tag that no handler takes and that is not a core tag is kept, with
#' `unsupported_tags = "ignore"`, as the attribute `"tag"` of the value
#' (the tag resolved, such as `"!expr"` or
#' `"tag:yaml.org,2002:timestamp"`), which is converted as if it had no
#' tag; a null value has no attribute. With `unsupported_tags = "error"`
#' such a tag is an error.
#'
#' @section Limits:
#' Hostile input is bounded by three limits. `max_size` caps the input in
#' bytes (0 means no cap). `max_depth` caps how deeply collections nest.
#' `max_nodes` caps the number of nodes converted over all documents, with
#' every expansion of an alias counting its whole target again, so that an
#' "alias bomb" fails quickly. By default (`max_nodes = NULL`) the limit is
#' derived from the input's size: 4 nodes per input byte plus 100000. A
#' document without aliases has fewer nodes than that, whatever its size,
#' so only alias expansion can reach the default; pass `Inf` to lift it.
#'
#' @section Interrupts:
#' Long calls can be interrupted (with Ctrl-C or a front end's stop button)
#' and stop at the limits of [setTimeLimit()]; nothing is left allocated
#' when they do.
#'
#' @section Errors:
#' Every failure is an error condition of class `kelvor_parse_error` (also
#' `kelvor_error`, `error` and `condition`) with the fields `message`,
#' `call` (always `NULL`), `code` (such as `"syntax"`, `"duplicate_key"`,
#' `"limit_nodes"` or `"invalid_input"`), `line`, `column`, `end_line`,
#' `end_column` (`NULL` when the failure has no position; columns count
#' bytes) and `path` (the file, for [read_yaml()]). Messages name the
#' place of the fault. [kelvor_conditions] lists every code and its
#' meaning.
#'
#' @param text The YAML text: a character vector (several elements are
#'   joined with newlines) or a raw vector of UTF-8, UTF-16 or UTF-32 bytes
#'   (the encoding is told from a byte order mark or from the zero bytes
#'   around the first character, as YAML describes). A leading byte order
#'   mark is skipped. Positions in UTF-16 and UTF-32 input are counted in
#'   its UTF-8 form. Strings marked as UTF-8 or Latin-1 are taken in that
#'   encoding. Unmarked strings are UTF-8 in a UTF-8 session; in another
#'   session (such as `LC_ALL=C`) they are taken as UTF-8 when they are valid
#'   UTF-8 and converted from the session's encoding otherwise, and bytes
#'   that are neither are refused.
#' @param multi If `FALSE`, return the value of the first document (`NULL`
#'   when there is none); if `TRUE`, return a list with one element per
#'   document.
#' @param simplify If `TRUE`, a sequence of scalars of one type (logical,
#'   integer, double or string), nulls among them, becomes an atomic vector
#'   with `NA` for the nulls (see the Conversion section of [parse_yaml()]).
#' @param aliases `"expand"` replaces every alias with a copy of its anchored
#'   value; `"error"` rejects any alias, in keys as in values.
#' @param big_integers What to do with an integer that no R number holds
#'   exactly (beyond 2^53): `"bigint"` gives a `kelvor_bigint` (its exact
#'   decimal text), `"double"` the nearest double, `"error"` an error.
#' @param unsupported_tags `"ignore"` types tagged values as if they had no
#'   tag and keeps the tag as their attribute `"tag"`; `"error"` rejects
#'   tags other than the core ones that no handler takes.
#' @param duplicate_keys If `FALSE`, a mapping that repeats a key is an
#'   error (keys compare by their value: two null keys, or two collections
#'   written alike, are duplicates too); if `TRUE`, every pair is kept.
#' @param max_depth Deepest nesting of collections allowed; 0 means no limit.
#' @param max_size Largest input allowed, in bytes; 0 means no limit.
#' @param max_nodes Largest number of nodes converted; `NULL` derives a
#'   limit from the input size (see the Limits section of [parse_yaml()]);
#'   a value of 0 or less, or `Inf`, means no limit.
#' @param merge_keys If `TRUE`, `<<` keys merge mappings into the mapping
#'   that holds them (see the Merge keys section of [parse_yaml()]); if
#'   `FALSE`, `<<` is an ordinary key.
#' @param version `"1.2"` types scalars by YAML 1.2's core schema, `"1.1"`
#'   by YAML 1.1 (see the YAML 1.1 section of [parse_yaml()]). Left at its
#'   default, each document's `%YAML` directive decides, and documents
#'   without one are read by YAML 1.2.
#' @param handlers `NULL`, or a named list of functions that convert
#'   tagged values, named by tag (see the Tags and handlers section of
#'   [parse_yaml()]).
#' @return The value of the first document, or a list of all documents'
#'   values when `multi = TRUE`.
#' @seealso [read_yaml()] to read a file.
#' @export
#' @examples
#' parse_yaml("a: 1\nb: [true, 2.5, text]")
#' parse_yaml(c("- 1", "- 2", "- 3"))
#' parse_yaml("[1.5, null, 3]")
#' parse_yaml("---\nfirst\n---\nsecond", multi = TRUE)
#' parse_yaml("big: 123456789012345678901234567890")
#' parse_yaml("? [1, 2]\n: pair with a sequence key")
#'
#' # merge keys: written keys win over merged ones
#' ci <- "
#' .defaults: &defaults {image: r-base, retry: 2}
#' test:
#'   <<: *defaults
#'   retry: 0
#' "
#' parse_yaml(ci)$test
#' parse_yaml(ci, merge_keys = FALSE)$test
#'
#' # YAML 1.1 files: by the directive, or by asking for it
#' parse_yaml("%YAML 1.1\n---\n{debug: no, mode: 0755}")
#' parse_yaml("[yes, off, 1:30]", version = "1.1")
#'
#' # tags: a handler per tag, or the tag kept as an attribute
#' config <- "
#' today: !!timestamp 2024-05-01
#' workers: !expr parallel::detectCores() > 0
#' "
#' str(parse_yaml(config))
#' # evaluates R code from the text: only for text you trust
#' handlers <- list(
#'   "tag:yaml.org,2002:timestamp" = as.Date,
#'   "!expr" = function(x) eval(str2lang(x), envir = new.env())
#' )
#' str(parse_yaml(config, handlers = handlers))
#'
#' # errors are classed conditions carrying a code and a position
#' tryCatch(parse_yaml("a: 1\na: 2"), kelvor_error = function(e) {
#'   cat(e$code, "at line", e$line, "column", e$column, "\n")
#' })
parse_yaml <- constant_choices(function(text, multi = FALSE, simplify = TRUE,
                       aliases = c("expand", "error"),
                       big_integers = c("bigint", "double", "error"),
                       unsupported_tags = c("ignore", "error"),
                       duplicate_keys = FALSE, max_depth = 1000, max_size = 0,
                       max_nodes = NULL, merge_keys = TRUE,
                       version = c("1.2", "1.1"), handlers = NULL) {
  # A small input costs about as much in R code as in the parse itself, so
  # the R side does nothing but the call: the routine checks `multi` and
  # the choice arguments (as match.arg() would, for a fraction of its
  # cost), has the handlers checked and a character vector joined by
  # check_handlers() and yaml_input(), derives the default node limit from
  # a NULL `max_nodes`, and gives the first document's value unless
  # `multi`. read_yaml() and query_yaml() make the same call.
  .Call(kelvor_parse_, text, multi, simplify, aliases, big_integers,
        unsupported_tags, duplicate_keys, max_depth, max_size, max_nodes,
        NULL, NULL, merge_keys, version, handlers)
})

# The text as the parse routine takes it: a raw vector, or one string.
# Input the routine must reject (NA, a "bytes" string, another type) is
# passed on so that it raises its classed condition.
yaml_input <- function(text) {
  if (!is.character(text) || length(text) == 1L) {
    return(text)
  }
  if (length(text) == 0L) {
    return("")
  }
  if (anyNA(text)) {
    return(NA_character_)
  }
  bytes <- Encoding(text) == "bytes"
  if (any(bytes)) {
    return(text[bytes][1L])
  }
  text <- native_as_utf8(text)
  invalid <- invalid_native(text)
  if (any(invalid)) {
    # joined as bytes, so that the reader refuses the first bad one with
    # its position instead of reading R's "<ff>" escapes of it
    text[!invalid] <- enc2utf8(text[!invalid])
    lines <- lapply(text, function(line) c(charToRaw(line), as.raw(10L)))
    joined <- unlist(lines, use.names = FALSE)
    return(joined[-length(joined)])
  }
  paste(enc2utf8(text), collapse = "\n")
}

# Native strings holding bytes that are not UTF-8 in a UTF-8 session: R
# would translate those bytes into escapes such as "<ff>".
invalid_native <- function(text) {
  Encoding(text) == "unknown" & !validUTF8(text) & isTRUE(l10n_info()[["UTF-8"]])
}

# Native strings of a session whose encoding is not UTF-8 (LC_ALL=C, a
# Latin-1 locale) as UTF-8. R's own translation would write escapes such as
# "<c3><a9>" into the text for bytes it cannot convert, so bytes that are
# valid UTF-8 are taken as UTF-8, others are converted from the session's
# encoding, and bytes that are neither are refused, as the parse routine
# does for a single string.
native_as_utf8 <- function(text) {
  if (isTRUE(l10n_info()[["UTF-8"]])) {
    return(text)
  }
  native <- Encoding(text) == "unknown"
  utf8 <- native & validUTF8(text)
  Encoding(text)[utf8] <- "UTF-8"
  other <- native & !utf8
  if (any(other)) {
    converted <- iconv(text[other], "", "UTF-8")
    if (anyNA(converted)) {
      kelvor_abort(paste("`text` is neither UTF-8 nor text in the session's encoding;",
                         "declare its encoding with Encoding() or iconv(), or pass",
                         "a raw vector."), "invalid_input")
    }
    text[other] <- converted
  }
  text
}

# Raises invalid_input unless `handlers` is a named list of functions.
check_handlers <- function(handlers, path = NULL) {
  names <- names(handlers)
  valid <- is.list(handlers) && !is.object(handlers) && !is.null(names) &&
    !anyNA(names) && all(nzchar(names)) && !anyDuplicated(names) &&
    all(vapply(handlers, is.function, logical(1)))
  if (!valid) {
    kelvor_abort(paste("`handlers` must be a list of functions named by tag,",
                       "such as list(\"!expr\" = function(x) ...)."),
                 "invalid_input", path)
  }
  invisible(handlers)
}

# Called by the conversion for a node whose tag has a handler: the
# handler's value, or a "handler" condition that names the node's tag and
# place (and the file, when there is one).
run_handler <- function(handler, value, tag, place, path) {
  tryCatch(handler(value), error = function(e) {
    message <- sprintf("Handler for tag '%s' at line %d, column %d failed: %s",
                       tag, place[[1L]], place[[2L]], conditionMessage(e))
    if (is.character(path) && length(path) == 1L && !is.na(path)) {
      message <- sprintf("%s:%d:%d: %s", path, place[[1L]], place[[2L]], message)
    }
    kelvor_abort(message, "handler", path, line = place[[1L]], column = place[[2L]])
  })
}

is_flag <- function(x) {
  is.logical(x) && length(x) == 1L && !is.na(x)
}

# Raises a condition shaped like those of the native routines.
kelvor_abort <- function(message, code, path = NULL, line = NULL,
                         column = NULL, class = "kelvor_parse_error") {
  condition <- list(message = enc2utf8(message), call = NULL, code = code,
                    line = line, column = column, end_line = NULL,
                    end_column = NULL, path = path)
  class(condition) <- c(class, "kelvor_error", "error", "condition")
  stop(condition)
}
