write_bytes <- function(bytes) {
  path <- tempfile(fileext = ".yml")
  writeBin(bytes, path)
  path
}

test_that("read_yaml reads the bytes of a file, with parse_yaml's options", {
  path <- write_bytes(charToRaw(enc2utf8("a: 1\nb: [x, y]\nc: \u00e9\n")))
  on.exit(unlink(path))
  expect_identical(read_yaml(path), list(a = 1L, b = c("x", "y"), c = "\u00e9"))
  expect_identical(read_yaml(path, simplify = FALSE)$b, list("x", "y"))
  expect_identical(read_yaml(path, multi = TRUE), list(read_yaml(path)))
  expect_identical(catch_kelvor(read_yaml(path, max_size = 3))$path, path)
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
  e <- catch_kelvor(read_yaml(path))
  expect_identical(e$code, "syntax")
  expect_identical(e$path, path)
  expect_true(startsWith(e$message, sprintf("YAML parse error in '%s' at line ", path)))

  writeBin(charToRaw("k: 1\nk: 2\n"), path)
  e <- catch_kelvor(read_yaml(path))
  expect_identical(e$code, "duplicate_key")
  expect_identical(e$path, path)

  missing <- file.path(tempdir(), "no-such-file.yml")
  e <- catch_kelvor(read_yaml(missing))
  expect_identical(e$code, "io")
  expect_identical(e$path, missing)
  expect_identical(catch_kelvor(read_yaml(tempdir()))$code, "io")
  expect_identical(catch_kelvor(read_yaml(c("a", "b")))$code, "invalid_input")
  expect_identical(catch_kelvor(read_yaml(NA_character_))$code, "invalid_input")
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
  e <- catch_kelvor(read_yaml(textConnection("a: [")))
  expect_identical(e$code, "syntax")
  expect_type(e$path, "character")
})
