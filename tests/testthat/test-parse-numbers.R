bigint <- function(text) structure(text, class = "kelvor_bigint")

test_that("integers take the narrowest R type that holds them exactly", {
  cases <- list(
    list("0", 0L), list("-0", 0L), list("00012", 12L), list("+12", 12L),
    list("2147483647", 2147483647L), list("-2147483647", -2147483647L),
    list("2147483648", 2147483648), list("-2147483648", -2147483648),
    list("9007199254740992", 9007199254740992),
    list("-9007199254740992", -9007199254740992),
    list("9007199254740993", bigint("9007199254740993")),
    list("-9007199254740993", bigint("-9007199254740993")),
    list("18446744073709551615", bigint("18446744073709551615")),
    list("18446744073709551616", bigint("18446744073709551616")),
    list("-000123456789012345678901234567890", bigint("-123456789012345678901234567890")),
    list("0x1F", 31L), list("0X1f", 31L), list("-0x10", -16L), list("0o17", 15L),
    list("-0o7", -7L), list("0x0", 0L), list("0x7FFFFFFF", 2147483647L),
    list("0x80000000", 2147483648),
    list("0xFFFFFFFFFFFFFFFFF", bigint("295147905179352825855")),
    list("-0o7777777777777777777777777", bigint("-37778931862957161709567")),
    list("0x0000000000000000000000001", 1L)
  )
  for (case in cases) {
    expect_identical(parse_yaml(case[[1]]), case[[2]], info = case[[1]])
  }
})

test_that("text that is not an integer of the tag's form stays a string", {
  for (text in c("0x", "-", "+", "12abc", "1.5", "0b101", "1_000", "0o8", "--1", "+-1", "0x-5")) {
    expect_identical(parse_yaml(paste0("!!int '", text, "'")), text, info = text)
  }
})

test_that("big integers follow the big_integers choice", {
  text <- "123456789012345678901234567890"
  expect_identical(parse_yaml(text), bigint(text))
  expect_identical(parse_yaml(text, big_integers = "double"), 1.2345678901234568e29)
  expect_identical(parse_yaml("0xFFFFFFFFFFFFFFFFF", big_integers = "double"), 2^68)
  expect_identical(parse_yaml("9007199254740993", big_integers = "double"), 2^53)
  e <- catch_kelvor(parse_yaml(paste("a:", text), big_integers = "error"))
  expect_identical(e$code, "precision")
  expect_identical(
    e$message,
    paste0("Integer ", text, " cannot be represented exactly by an R numeric type; ",
           "set big_integers to \"bigint\" or \"double\".")
  )
  expect_identical(c(e$line, e$column), c(1L, 4L))
})

test_that("hexadecimal and octal literals convert up to 4096 digits", {
  hex <- parse_yaml(paste0("0x1", strrep("0", 4095)))
  expect_s3_class(hex, "kelvor_bigint")
  expect_identical(as.numeric(hex), Inf)
  octal <- parse_yaml(paste0("0o1", strrep("0", 20)))
  expect_identical(octal, bigint("1152921504606846976"))
  e <- catch_kelvor(parse_yaml(paste0("0x", strrep("F", 4097))))
  expect_identical(e$code, "limit_size")
  expect_identical(
    e$message,
    "A base-16 integer literal of 4097 digits is longer than kelvor converts (4096)."
  )
  expect_identical(catch_kelvor(parse_yaml(paste0("0o", strrep("7", 4097))))$code,
                   "limit_size")
})

test_that("floats are read exactly, words and overflow included", {
  cases <- list(
    list(".NaN", NaN), list(".INF", Inf), list("+.Inf", Inf), list("-.inf", -Inf),
    list("1e400", Inf), list("-1e400", -Inf), list("1e-400", 0), list(".5", 0.5),
    list("+.5", 0.5), list("1.", 1), list("0.1", 0.1), list("1.5E+3", 1500),
    list("9007199254740993.0", 9007199254740992)
  )
  for (case in cases) {
    expect_identical(parse_yaml(case[[1]]), case[[2]], info = case[[1]])
  }
  expect_identical(1 / parse_yaml("-0.0"), -Inf)
  for (text in c("1.5e", "1_000.0", "inf", "nan", "0x1p3", "1.2.3")) {
    expect_identical(parse_yaml(paste0("!!float '", text, "'")), text, info = text)
  }
  expect_identical(parse_yaml("!!float 1"), 1)
  expect_identical(parse_yaml("!!float +12"), 12)
})
