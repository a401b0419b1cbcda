test_that("text YAML forbids is refused with the fault's message and position", {
  cases <- list(
    list("%YAML 1.2\na: 1", 2L, 1L, "Expected '---' after directives"),
    list("a: & x", 1L, 4L, "Empty anchor name"),
    list("a: !! x", 1L, 4L, "Missing tag suffix"),
    list("a: !<tag:a b> x", 1L, 11L, "Invalid character in verbatim tag"),
    list("a: !<tag:a>b> x", 1L, 12L, "Tag must be followed by whitespace"),
    list("a: | -\n  x\n", 1L, 6L, "Invalid block scalar header"),
    list("a: |--\n  x\n", 1L, 6L, "Invalid block scalar header"),
    list(": : x", 1L, 3L, "Mapping value not allowed here"),
    list(": - x", 1L, 3L, "Block sequence not allowed here"),
    list("\"\\U00110000\"", 1L, 3L, "Invalid escape sequence"),
    list("%TAG !a! x:\n%TAG !a! y:\n--- !a!b c", 2L, 6L, "Duplicate TAG directive"),
    list("%YAML 2.0\n--- x", 1L, 7L, "Unsupported YAML version"),
    list("%TAG !e! tag:x>\n--- !e!a b", 1L, 10L, "Invalid TAG directive prefix"),
    list("- &a x\n- !!str *a\n", 2L, 9L, "Expected node content")
  )
  for (case in cases) {
    e <- catch_kelvor(parse_yaml(case[[1]]))
    expect_s3_class(e, "kelvor_parse_error")
    expect_identical(e$code, "syntax", info = case[[1]])
    expect_identical(c(e$line, e$column), c(case[[2]], case[[3]]), info = case[[1]])
    expect_match(e$message, case[[4]], fixed = TRUE, info = case[[1]])
  }
})

test_that("text YAML allows is read as YAML says", {
  cases <- list(
    list("--- |\n \n---\nnext", list("", "next")),
    list("|\n \n...\n", list("")),
    list("a: |+\n  x\n  ", list(list(a = "x\n"))),
    list("? a\n: - b\n", list(list(a = "b"))),
    list("%YAML 1.3\n--- x", list("x")),
    list("\"\\U0010FFFF\"", list(intToUtf8(0x10FFFF)))
  )
  for (case in cases) {
    expect_identical(parse_yaml(case[[1]], multi = TRUE), case[[2]], info = case[[1]])
  }
})

# `text` as UTF-16 or UTF-32 bytes, with or without a byte order mark.
encode_yaml <- function(text, encoding, bom = FALSE) {
  bytes <- iconv(text, "UTF-8", encoding, toRaw = TRUE)[[1]]
  if (!bom) return(bytes)
  c(iconv("\ufeff", "UTF-8", encoding, toRaw = TRUE)[[1]], bytes)
}

test_that("UTF-16 and UTF-32 input reads as its UTF-8 form", {
  text <- "a: [\u00e9, \u20ac]\nb: \"\U0001F600\"\nc: |\n  x\n"
  expected <- parse_yaml(text)
  for (encoding in c("UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE")) {
    for (bom in c(FALSE, TRUE)) {
      expect_identical(parse_yaml(encode_yaml(text, encoding, bom)), expected,
                       info = paste(encoding, bom))
    }
  }
})

test_that("malformed UTF-16 and UTF-32, and NUL characters, are refused", {
  odd <- c(encode_yaml("abc", "UTF-16LE"), as.raw(0x64))
  lone <- c(encode_yaml("a: ", "UTF-16BE"), as.raw(c(0xd8, 0x00)))
  large <- c(encode_yaml("a", "UTF-32LE"), as.raw(c(0x00, 0x00, 0x11, 0x00)))
  nul <- c(encode_yaml("a: ", "UTF-16LE"), as.raw(c(0x00, 0x00)))
  cases <- list(
    list(odd, 1L, 4L, "Invalid UTF-16 sequence"),
    list(lone, 1L, 4L, "Invalid UTF-16 sequence"),
    list(large, 1L, 2L, "Invalid UTF-32 sequence"),
    list(nul, 1L, 4L, "Invalid NUL byte")
  )
  for (case in cases) {
    e <- catch_kelvor(parse_yaml(case[[1]]))
    expect_identical(e$code, "syntax")
    expect_identical(c(e$line, e$column), c(case[[2]], case[[3]]))
    expect_match(e$message, case[[4]], fixed = TRUE)
  }
  # a NUL byte in UTF-8 input is still refused before the reader sees it
  e <- catch_kelvor(parse_yaml(c(charToRaw("ab: 1\nc: x"), as.raw(0), charToRaw("y"))))
  expect_identical(e$code, "embedded_nul")
  expect_identical(c(e$line, e$column), c(2L, 5L))
})
