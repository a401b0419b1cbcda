# TRUE when `bytes` are in `text`, compared as raw bytes.
has_bytes <- function(text, bytes) {
  grepl(bytes, text, fixed = TRUE, useBytes = TRUE)
}

bigint <- function(text) structure(text, class = "kelvor_bigint")

# The library holding the kelvor under test, or "" when the tests run
# against a copy that is not installed (then a child session cannot load it).
kelvor_library <- function() {
  path <- system.file(package = "kelvor")
  if (!nzchar(path) || !file.exists(file.path(path, "Meta", "package.rds"))) {
    return("")
  }
  dirname(path)
}

# Runs the lines of R `code` in a child R session that loads kelvor from the
# library under test, with the environment variables `env` ("NAME=value"),
# and returns what it prints. The code may use hex() (the bytes of a string
# in hexadecimal) and code() (the code of the kelvor_error an expression
# raises).
run_child <- function(code, env = character()) {
  library <- kelvor_library()
  testthat::skip_if(library == "", "kelvor is not installed")
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c("library(kelvor)",
               "hex <- function(x) paste(as.character(charToRaw(x)), collapse = ' ')",
               "code <- function(expr) tryCatch(expr, kelvor_error = function(e) e$code)",
               code), script)
  libraries <- paste(unique(c(library, .libPaths())), collapse = .Platform$path.sep)
  system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
          stdout = TRUE, stderr = TRUE,
          env = c(paste0("R_LIBS=", shQuote(libraries)), env))
}

# The resident memory of this process in MB, read from /proc.
resident_mb <- function() {
  status <- readLines("/proc/self/status")
  as.numeric(gsub("[^0-9]", "", grep("^VmRSS:", status, value = TRUE))) / 1024
}

# How much the resident memory grows over `times` more calls of `f` that
# fail, after `warmup` failing calls have warmed up the allocator. Native
# memory kept until a garbage collection shows as growth in proportion to
# the number of calls.
growth_over_failures <- function(f, times = 20, warmup = 1) {
  testthat::skip_if_not(file.exists("/proc/self/status"), "no /proc/self/status")
  for (i in seq_len(warmup)) try(f(), silent = TRUE)
  before <- resident_mb()
  for (i in seq_len(times)) try(f(), silent = TRUE)
  resident_mb() - before
}
