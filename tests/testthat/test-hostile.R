# Input written to hurt the reader: every case ends in its documented value
# or in a classed condition, promptly and without exhausting the machine.

test_that("keys that are aliases of long scalars cost their text once", {
  # two 1 MB names sharing all but their last byte, used as keys 20000 times
  long <- strrep("x", 1e6)
  anchors <- sprintf("- &a %sa\n- &b %sb\n", long, long)
  keys <- paste(rep(c("*b : 1", "*a : 2"), 10000), collapse = ", ")
  text <- paste0(anchors, "- {", keys, "}\n")

  e <- catch_kelvor(parse_yaml(text))
  expect_identical(e$code, "duplicate_key")
  # the duplicated name that sorts first, at its second use
  expect_identical(substr(e$message, 1, 30), "Duplicate mapping key 'xxxxxxx")
  expect_identical(c(e$line, e$column), c(3L, 28L))

  value <- parse_yaml(text, duplicate_keys = TRUE)
  expect_length(value[[3]], 20000L)
  expect_identical(names(value[[3]])[1:2], paste0(long, c("b", "a")))
  # the same through the decoder: a double-quoted anchor with escapes
  quoted <- sprintf("- &q \"%s\\t\"\n- {%s}\n", long,
                    paste(rep("*q : 1", 20000), collapse = ", "))
  value <- parse_yaml(quoted, duplicate_keys = TRUE)
  expect_identical(unique(names(value[[2]])), paste0(long, "\t"))
})
