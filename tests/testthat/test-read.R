write_bytes <- function(bytes) {
  path <- tempfile(fileext = ".yml")
  writeBin(bytes, path)
  path
}

test_that("read_yaml reads the bytes of a file, with parse_yaml's options", {
  # parse_yaml's options, then the query and text in place of a file
  read_options <- formals(read_yaml)[-1]
  n <- length(read_options)
  expect_identical(read_options[-c(n - 1L, n)], formals(parse_yaml)[-1])
  expect_identical(names(read_options)[c(n - 1L, n)], c("query", "text"))
  path <- write_bytes(charToRaw(enc2utf8("a: 1\nb: [x, y]\nc: \u00e9\n")))
  on.exit(unlink(path))
  expect_identical(read_yaml(path), list(a = 1L, b = c("x", "y"), c = "\u00e9"))
  expect_identical(read_yaml(path, simplify = FALSE)$b, list("x", "y"))
  expect_identical(read_yaml(path, multi = TRUE), list(read_yaml(path)))
  expect_identical(expect_error(read_yaml(path, max_size = 3), class = "kelvor_error")$path, path)
  e <- expect_error(read_yaml(path, aliases = "never"), class = "kelvor_error")
  expect_identical(c(e$code, e$path), c("invalid_input", path))
})

test_that("an empty file has no document", {
  path <- write_bytes(raw(0))
  on.exit(unlink(path))
  expect_null(read_yaml(path))
  expect_identical(read_yaml(path, multi = TRUE), list())
})

test_that("errors while reading a file name it", {
  path <- write_bytes(charToRaw("a: 1\nb: [1, 2\n"))
  on.exit(unlink(path))
  e <- expect_error(read_yaml(path), class = "kelvor_error")
  expect_identical(e$code, "syntax")
  expect_identical(e$path, path)
  expect_identical(e$message, sprintf("%s:3:1: YAML parse error at line 3, column 1: %s", path,
                                      "Expected ',' or ']'"))

  writeBin(charToRaw("k: 1\nk: 2\n"), path)
  e <- expect_error(read_yaml(path), class = "kelvor_error")
  expect_identical(e$code, "duplicate_key")
  expect_identical(e$path, path)
  expect_identical(e$message, sprintf(paste0("%s:2:1: Duplicate mapping key 'k' at line 2, ",
                                             "column 1; set duplicate_keys = TRUE to allow duplicates."),
                                      path))

  missing <- file.path(tempdir(), "no-such-file.yml")
  e <- expect_error(read_yaml(missing), class = "kelvor_error")
  expect_identical(e$code, "io")
  expect_identical(e$path, missing)
  e <- expect_error(read_yaml(tempdir()), class = "kelvor_error")
  expect_identical(e$code, "io")
  expect_identical(e$message, sprintf("Cannot read '%s': it is a directory.", tempdir()))
  expect_identical(e$path, tempdir())
  expect_identical(expect_error(read_yaml(c("a", "b")), class = "kelvor_error")$code, "invalid_input")
  expect_identical(expect_error(read_yaml(NA_character_), class = "kelvor_error")$code, "invalid_input")
})

test_that("read_yaml reads connections, binary or text", {
  path <- write_bytes(charToRaw("- 1\n- 2\n"))
  on.exit(unlink(path))
  expect_identical(read_yaml(file(path)), 1:2)
  con <- file(path, "rb")
  expect_identical(read_yaml(con), 1:2)
  close(con)
  con <- textConnection(c("a: 1", "b: 2"))
  expect_identical(read_yaml(con), list(a = 1L, b = 2L))
  close(con)
  e <- expect_error(read_yaml(textConnection("a: [")), class = "kelvor_error")
  expect_identical(e$code, "syntax")
  expect_type(e$path, "character")
})

test_that("pipes, FIFOs and /proc files are read to their end", {
  skip_on_os("windows")
  expect_gt(length(read_yaml("/proc/self/status")), 5L)
  fifo <- tempfile()
  skip_if_not(system2("mkfifo", fifo) == 0L, "mkfifo failed")
  on.exit(unlink(fifo))
  system(sprintf("printf 'a: 1\\nb: [x, y]\\n' > %s &", shQuote(fifo)))
  expect_identical(read_yaml(fifo), list(a = 1L, b = c("x", "y")))
  con <- pipe("printf 'k: v\\n'")
  expect_identical(read_yaml(con), list(k = "v"))
})

test_that("gzip, bzip2 and xz files are decompressed, from paths and connections", {
  text <- "a: 1\nb: |+\n  kept\n\n"
  expected <- list(a = 1L, b = "kept\n\n")
  for (make in list(gzfile, bzfile, xzfile)) {
    path <- tempfile(fileext = ".yml")
    con <- make(path, "wb")
    writeBin(charToRaw(text), con)
    close(con)
    expect_identical(read_yaml(path), expected)
    expect_identical(read_yaml(file(path)), expected)
    expect_identical(read_yaml(gzfile(path)), expected)
    unlink(path)
  }
  # text that merely starts like a compressed stream is text
  expect_identical(read_yaml(write_bytes(charToRaw("BZh9: x\n"))), list(BZh9 = "x"))
  corrupt <- write_bytes(as.raw(c(0x1f, 0x8b, 1, 2, 3)))
  e <- expect_error(read_yaml(corrupt), class = "kelvor_error")
  expect_identical(c(e$code, e$path), c("io", corrupt))
})

test_that("text-mode connections keep final line feeds and refuse NUL bytes", {
  path <- write_bytes(charToRaw("a: |+\n  x\n\nb: 1\nc: |+\n  y\n\n"))
  con <- file(path, "r")
  value <- read_yaml(con)
  close(con)
  expect_identical(value, list(a = "x\n\n", b = 1L, c = "y\n\n"))
  expect_identical(read_yaml(textConnection(c("k: |+", "  v", ""))), list(k = "v\n\n"))
  writeBin(as.raw(c(0x61, 0x3a, 0x0a, 0x62, 0x3a, 0x20, 0x78, 0x00, 0x79, 0x0a)), path)
  con <- file(path, "r")
  e <- expect_error(suppressWarnings(read_yaml(con)), class = "kelvor_error")
  close(con)
  expect_identical(list(e$code, e$line), list("embedded_nul", 2L))
  e <- expect_error(read_yaml(path), class = "kelvor_error")
  expect_identical(e$code, "embedded_nul")
})

test_that("text can stand in place of a file", {
  expect_identical(read_yaml(text = "a: [1, 2]"), list(a = 1:2))
  expect_identical(read_yaml(text = c("- x", "- y")), c("x", "y"))
  e <- expect_error(read_yaml("x.yml", text = "a"), class = "kelvor_error")
  expect_identical(e$code, "invalid_input")
})
