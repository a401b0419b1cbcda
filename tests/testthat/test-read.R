write_bytes <- function(bytes) {
  path <- tempfile(fileext = ".yml")
  writeBin(bytes, path)
  path
}

test_that("read_yaml reads the bytes of a file, with parse_yaml's options", {
  # parse_yaml's options, then the query
  read_options <- formals(read_yaml)[-1]
  expect_identical(read_options[-length(read_options)], formals(parse_yaml)[-1])
  expect_identical(names(read_options)[length(read_options)], "query")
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
