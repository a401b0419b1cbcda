# The condition raised by `expr`, failing the test when none is.
catch_kelvor <- function(expr) {
  condition <- tryCatch({
    expr
    NULL
  }, kelvor_error = function(e) e)
  if (is.null(condition)) {
    testthat::fail("no kelvor_error was raised")
  }
  condition
}

# TRUE when `bytes` are in `text`, compared as raw bytes.
has_bytes <- function(text, bytes) {
  grepl(bytes, text, fixed = TRUE, useBytes = TRUE)
}
