#' Big integers and mappings with non-scalar keys
#'
#' Two classes carry YAML values that have no plain R counterpart.
#'
#' A `kelvor_bigint` is an integer too large for R to hold exactly (beyond
#' 2^53), kept as its exact decimal text in a character vector. It prints as
#' that number; `as.numeric()` gives the nearest double and `as.character()`
#' the decimal text.
#'
#' A `kelvor_map` is a YAML mapping with a key that is not a scalar (a
#' sequence, a mapping or null), which a named list cannot hold. It is a list
#' of two lists of equal length, `keys` and `values`: pair `i` is
#' `keys[[i]]` and `values[[i]]`. It prints one pair per line.
#'
#' @param x A `kelvor_bigint` or `kelvor_map` object.
#' @param width Longest text, in characters, shown for one key or value.
#' @param ... Ignored.
#' @return `format()` gives a character vector (one string per number or per
#'   pair); `print()` returns `x` invisibly; `as.numeric()` and
#'   `as.character()` give plain vectors.
#' @name kelvor-classes
#' @examples
#' big <- parse_yaml("123456789012345678901234567890")
#' big
#' as.numeric(big)
#' as.character(big)
#'
#' m <- parse_yaml("? [1, 2]\n: a sequence key\n? {x: 1}\n: a mapping key")
#' m
#' m$keys[[1]]
NULL

#' @rdname kelvor-classes
#' @export
format.kelvor_bigint <- function(x, ...) {
  as.character(unclass(x))
}

#' @rdname kelvor-classes
#' @export
print.kelvor_bigint <- function(x, ...) {
  cat("<kelvor_bigint> ", paste(format(x), collapse = " "), "\n", sep = "")
  invisible(x)
}

#' @rdname kelvor-classes
#' @export
as.character.kelvor_bigint <- function(x, ...) {
  as.character(unclass(x))
}

#' @rdname kelvor-classes
#' @export
as.double.kelvor_bigint <- function(x, ...) {
  # The native reader rounds decimal text to the nearest double correctly;
  # R's own string conversion may be one unit off for long numbers.
  digits <- as.character(unclass(x))
  vapply(digits, bigint_to_double, numeric(1), USE.NAMES = FALSE)
}

bigint_to_double <- function(digits) {
  if (is.na(digits) || !grepl("^[+-]?[0-9]+$", digits)) {
    return(NA_real_)
  }
  value <- parse_yaml(digits, big_integers = "double")
  as.double(value)
}

#' @rdname kelvor-classes
#' @export
format.kelvor_map <- function(x, width = 60L, ...) {
  keys <- vapply(x$keys, brief_value, character(1), width = width)
  values <- vapply(x$values, brief_value, character(1), width = width)
  paste(keys, "=>", values)
}

#' @rdname kelvor-classes
#' @export
print.kelvor_map <- function(x, ...) {
  n <- length(x$keys)
  cat("<kelvor_map> ", n, if (n == 1L) " pair" else " pairs", "\n", sep = "")
  if (n > 0L) {
    cat(paste0("  ", format(x, ...)), sep = "\n")
  }
  invisible(x)
}

# One line of R code standing for a value, cut to `width` characters.
brief_value <- function(value, width = 60L) {
  text <- if (inherits(value, "kelvor_bigint")) {
    format(value)
  } else if (inherits(value, "kelvor_map")) {
    paste0("<kelvor_map> ", length(value$keys), " pairs")
  } else {
    paste(deparse(value, width.cutoff = 500L, nlines = 1L), collapse = "")
  }
  if (nchar(text) > width) {
    text <- paste0(substr(text, 1L, max(width - 3L, 1L)), "...")
  }
  text
}
