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
#' * With `simplify = TRUE`, a sequence whose items are all scalars of one
#'   type gives an atomic vector; an alias of a scalar counts as that
#'   scalar, while a null or a collection keeps the sequence a list.
#' * A mapping whose keys are all scalars gives a named list. A mapping with
#'   a null or collection key gives a `kelvor_map` object: a list of `keys`
#'   and `values`.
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
#' bytes) and `path` (the file, for [read_yaml()]).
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
#'   integer, double or string) becomes an atomic vector.
#' @param aliases `"expand"` replaces every alias with a copy of its anchored
#'   value; `"error"` rejects any alias.
#' @param big_integers What to do with an integer that no R number holds
#'   exactly (beyond 2^53): `"bigint"` gives a `kelvor_bigint` (its exact
#'   decimal text), `"double"` the nearest double, `"error"` an error.
#' @param unsupported_tags `"ignore"` types tagged values as if they had no
#'   tag; `"error"` rejects tags other than the core ones.
#' @param duplicate_keys If `FALSE`, a mapping that repeats a key is an
#'   error; if `TRUE`, every pair is kept.
#' @param max_depth Deepest nesting of collections allowed; 0 means no limit.
#' @param max_size Largest input allowed, in bytes; 0 means no limit.
#' @param max_nodes Largest number of nodes converted; `NULL` derives a
#'   limit from the input size (see the Limits section of [parse_yaml()]);
#'   a value of 0 or less, or `Inf`, means no limit.
#' @return The value of the first document, or a list of all documents'
#'   values when `multi = TRUE`.
#' @seealso [read_yaml()] to read a file.
#' @export
#' @examples
#' parse_yaml("a: 1\nb: [true, 2.5, text]")
#' parse_yaml(c("- 1", "- 2", "- 3"))
#' parse_yaml("---\nfirst\n---\nsecond", multi = TRUE)
#' parse_yaml("big: 123456789012345678901234567890")
#' parse_yaml("? [1, 2]\n: pair with a sequence key")
#'
#' # errors are classed conditions carrying a code and a position
#' tryCatch(parse_yaml("a: 1\na: 2"), kelvor_error = function(e) {
#'   cat(e$code, "at line", e$line, "column", e$column, "\n")
#' })
parse_yaml <- function(text, multi = FALSE, simplify = TRUE,
                       aliases = c("expand", "error"),
                       big_integers = c("bigint", "double", "error"),
                       unsupported_tags = c("ignore", "error"),
                       duplicate_keys = FALSE, max_depth = 1000, max_size = 0,
                       max_nodes = NULL) {
  # A small input costs about as much in R code as in the parse itself, so
  # the R side does little: the routine checks the choice arguments (as
  # match.arg() would, for a fraction of its cost) and derives the default
  # node limit from a NULL `max_nodes`, and the work is done in this body,
  # as handing the arguments on to a helper would cost as much again.
  # read_yaml() makes the same call.
  if (!(is.logical(multi) && length(multi) == 1L && !is.na(multi))) {
    kelvor_abort("`multi` must be TRUE or FALSE.", "invalid_input")
  }
  if (is.character(text) && length(text) != 1L) {
    text <- yaml_input(text)
  }
  documents <- .Call(kelvor_parse_, text, simplify, aliases, big_integers,
                     unsupported_tags, duplicate_keys, max_depth, max_size,
                     max_nodes, NULL, NULL)
  if (multi) {
    return(documents)
  }
  if (length(documents) == 0L) NULL else documents[[1L]]
}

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
      kelvor_abort(paste("`x` is neither UTF-8 nor text in the session's encoding;",
                         "declare its encoding with Encoding() or iconv(), or pass",
                         "a raw vector."), "invalid_input")
    }
    text[other] <- converted
  }
  text
}

is_flag <- function(x) {
  is.logical(x) && length(x) == 1L && !is.na(x)
}

# Raises a condition shaped like those of the native routines.
kelvor_abort <- function(message, code, path = NULL,
                         class = "kelvor_parse_error") {
  condition <- list(message = enc2utf8(message), call = NULL, code = code,
                    line = NULL, column = NULL, end_line = NULL,
                    end_column = NULL, path = path)
  class(condition) <- c(class, "kelvor_error", "error", "condition")
  stop(condition)
}
