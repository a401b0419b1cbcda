test_that("kelvor_bigint prints as its number and converts to double or text", {
  big <- parse_yaml("123456789012345678901234567890")
  expect_identical(format(big), "123456789012345678901234567890")
  expect_output(print(big), "<kelvor_bigint> 123456789012345678901234567890", fixed = TRUE)
  expect_identical(as.character(big), "123456789012345678901234567890")
  expect_identical(as.numeric(big), 1.2345678901234568e29)
  expect_identical(as.double(parse_yaml("-9007199254740993")), -2^53)
  # correctly rounded, where a naive conversion of the digits can be off
  expect_identical(as.numeric(parse_yaml("0xFFFFFFFFFFFFFFFFF")), 2^68)
  odd <- structure("12abc", class = "kelvor_bigint")
  expect_identical(as.numeric(odd), NA_real_)
})

test_that("kelvor_map prints one pair per line", {
  m <- parse_yaml("? [1, 2]\n: x\n? {k: v}\n: [a, b]\n~: 3")
  expect_identical(format(m), c("1:2 => \"x\"", "list(k = \"v\") => c(\"a\", \"b\")",
                                "NULL => 3L"))
  expect_output(print(m), "<kelvor_map> 3 pairs", fixed = TRUE)
  expect_output(print(m), "  1:2 => \"x\"", fixed = TRUE)
  long <- parse_yaml(paste0("? [", strrep("a", 200), "]\n: 1"))
  expect_lte(nchar(format(long, width = 30)), 30 + 8L)
  expect_output(print(structure(list(keys = list(), values = list()), class = "kelvor_map")),
                "<kelvor_map> 0 pairs", fixed = TRUE)
})
