test_that("every failure is a classed condition with the eight fields", {
  e <- catch_kelvor(parse_yaml("a: [1"))
  expect_identical(class(e), c("kelvor_parse_error", "kelvor_error", "error", "condition"))
  expect_named(e, c("message", "call", "code", "line", "column", "end_line",
                    "end_column", "path"))
  expect_null(e$call)
  expect_null(e$path)
  expect_identical(e$code, "syntax")
  expect_match(e$message, "^YAML parse error at line [0-9]+, column [0-9]+: ")
  expect_type(e$line, "integer")
  # R's own handlers see the class and the message
  expect_error(parse_yaml("a: [1"), class = "kelvor_parse_error")
  expect_error(parse_yaml("a: [1"), "YAML parse error")
})

test_that("conversion failures carry their code, message and position", {
  cases <- list(
    list("{a: 1, a: 2}", list(), "duplicate_key", 1L, 8L,
         "Duplicate mapping key 'a'; set duplicate_keys = TRUE to allow duplicates."),
    list("{b: 1, a: 2, b: 3, a: 4}", list(), "duplicate_key", 1L, 20L,
         "Duplicate mapping key 'a'; set duplicate_keys = TRUE to allow duplicates."),
    list("x:\n  k: 1\n  j: 2\n  k: 3", list(), "duplicate_key", 4L, 3L,
         "Duplicate mapping key 'k'; set duplicate_keys = TRUE to allow duplicates."),
    list("a: *nope", list(), "alias", 1L, 4L,
         "YAML alias does not resolve to a known anchor."),
    list("a: &x 1\nb: *x", list(aliases = "error"), "alias", 2L, 4L,
         "Document contains a YAML alias and aliases = \"error\"."),
    list("&a [1, *a]", list(), "alias_cycle", 1L, 8L,
         "YAML alias cycle detected at line 1, column 8."),
    list("!custom 1", list(unsupported_tags = "error"), "unsupported_tag", 1L, 1L,
         "Unsupported YAML tag '!custom' at line 1, column 1."),
    list("a: !local [1]", list(unsupported_tags = "error"), "unsupported_tag", 1L, 4L,
         "Unsupported YAML tag '!local' at line 1, column 4."),
    list("? !foo k\n: v", list(unsupported_tags = "error"), "unsupported_tag", 1L, 3L,
         "Unsupported YAML tag '!foo' at line 1, column 3."),
    list("- - x", list(max_depth = 1), "limit_depth", 1L, 5L,
         "YAML nesting exceeds max_depth (1)."),
    list("[1, 2, 3]", list(max_nodes = 3), "limit_nodes", 1L, 8L,
         "Document exceeds the node limit (3); see max_nodes."),
    list("a: \"x\\0y\"", list(), "embedded_nul", 1L, 4L,
         "YAML scalar at line 1, column 4 contains an embedded NUL byte, which cannot be represented as an R string."),
    list("a: [1, 2, 3, 4", list(), "syntax", NULL, NULL, NULL)
  )
  for (case in cases) {
    e <- catch_kelvor(do.call(parse_yaml, c(list(case[[1]]), case[[2]])))
    expect_identical(e$code, case[[3]], info = case[[1]])
    if (!is.null(case[[4]])) {
      expect_identical(c(e$line, e$column), c(case[[4]], case[[5]]), info = case[[1]])
      expect_identical(e$message, case[[6]], info = case[[1]])
    }
  }
})

test_that("escapes that decode to NUL are refused, other backslashes are not", {
  for (text in c("\"\\0\"", "\"\\x00\"", "\"\\u0000\"", "\"\\u00001\"", "\"\\U00000000\"",
                 "\"a\\\n  \\0\"")) {
    expect_identical(catch_kelvor(parse_yaml(text))$code, "embedded_nul", info = text)
  }
  expect_identical(parse_yaml("'\\0'"), "\\0")
  expect_identical(parse_yaml("\"\\\\0\""), "\\0")
  expect_identical(parse_yaml("\"\\x41\""), "A")
})

test_that("input checks: type, NUL bytes, size", {
  for (x in list(NA_character_, c("a", NA), 1, list("a"), TRUE, NULL)) {
    e <- catch_kelvor(parse_yaml(x))
    expect_identical(e$code, "invalid_input")
    expect_identical(e$message, "`x` must be a single string or a raw vector.")
  }
  bytes <- "caf\xe9"
  Encoding(bytes) <- "bytes"
  expect_identical(catch_kelvor(parse_yaml(bytes))$code, "invalid_input")
  expect_identical(catch_kelvor(parse_yaml(c("a", bytes)))$code, "invalid_input")

  e <- catch_kelvor(parse_yaml(as.raw(c(0x61, 0x3a, 0x20, 0x31, 0x0a, 0x00))))
  expect_identical(e$code, "embedded_nul")
  expect_identical(list(e$line, e$column, e$end_line, e$end_column), list(2L, 1L, 2L, 2L))
  expect_identical(
    e$message,
    "Input contains a NUL byte at line 2, column 1, which cannot appear in a YAML document."
  )

  e <- catch_kelvor(parse_yaml("abcde", max_size = 4))
  expect_identical(e$code, "limit_size")
  expect_identical(e$message, "Input is 5 bytes, which exceeds max_size (4).")
  expect_null(e$line)
  expect_identical(parse_yaml("abcd", max_size = 4), "abcd")
  expect_identical(parse_yaml(strrep("x", 1e5), max_size = 0), strrep("x", 1e5))

  # invalid UTF-8 is a syntax error of the reader
  expect_identical(catch_kelvor(parse_yaml(as.raw(c(0x61, 0xff))))$code, "syntax")
})

test_that("limit and flag arguments are checked by the routine", {
  bad_numbers <- list(-1, NA, 4294967296, c(1, 2), "5", list(1), Inf, numeric(0))
  for (value in bad_numbers) {
    e <- catch_kelvor(parse_yaml("a", max_depth = value))
    expect_identical(e$code, "invalid_input")
    expect_match(e$message, "^`max_depth` must be ", info = deparse(value))
  }
  expect_identical(catch_kelvor(parse_yaml("a", max_size = -1))$message,
                   "`max_size` must be between 0 and 4294967295.")
  expect_identical(catch_kelvor(parse_yaml("a", max_size = c(1, 2)))$message,
                   "`max_size` must be a single number.")
  # a fraction is cut toward zero; TRUE counts as 1
  expect_identical(catch_kelvor(parse_yaml("- - - x", max_depth = 2.9))$message,
                   "YAML nesting exceeds max_depth (2).")
  expect_identical(parse_yaml("- x", max_depth = TRUE), "x")
  for (value in list(NA_real_, c(1, 2), "10")) {
    expect_identical(catch_kelvor(parse_yaml("a", max_nodes = value))$message,
                     "`max_nodes` must be a single number.")
  }
  expect_identical(catch_kelvor(parse_yaml("a", simplify = NA))$message,
                   "`simplify` must be TRUE or FALSE.")
  expect_identical(catch_kelvor(parse_yaml("a", duplicate_keys = "yes"))$message,
                   "`duplicate_keys` must be TRUE or FALSE.")
  expect_identical(catch_kelvor(parse_yaml("a", multi = NA))$message,
                   "`multi` must be TRUE or FALSE.")
  expect_error(parse_yaml("a", aliases = "sometimes"))
})

test_that("choice arguments are checked by the routine too", {
  parse_routine <- function(aliases = "expand", big_integers = "bigint",
                            unsupported_tags = "ignore") {
    .Call(kelvor:::kelvor_parse_, "a: 1", TRUE, aliases, big_integers,
          unsupported_tags, FALSE, 1000, 0, 0, NULL, NULL)
  }
  expect_identical(parse_routine(), list(list(a = 1L)))
  expect_identical(catch_kelvor(parse_routine(aliases = character(0)))$message,
                   "`aliases` must be a character string.")
  expect_identical(catch_kelvor(parse_routine(big_integers = NA_character_))$code,
                   "invalid_input")
  expect_identical(catch_kelvor(parse_routine(unsupported_tags = 1))$code,
                   "invalid_input")
})

test_that("the reader's own failures map to codes, and the flow depth limit applies", {
  e <- catch_kelvor(parse_yaml("a: [[[1]]]", max_depth = 2))
  expect_identical(e$code, "limit_depth")
  expect_match(e$message, "^YAML parse error at line 1, column [0-9]+: ")
  expect_identical(catch_kelvor(parse_yaml("a: 'open"))$code, "syntax")
})

test_that("hostile input fails on a limit, never by exhausting the machine", {
  # "billion laughs": nine levels of nine aliases each
  lines <- "a: &a [lol, lol, lol, lol, lol, lol, lol, lol, lol]"
  for (i in 2:9) {
    prev <- letters[i - 1]
    lines <- c(lines, sprintf("%s: &%s [%s]", letters[i], letters[i],
                              paste(rep(paste0("*", prev), 9), collapse = ", ")))
  }
  e <- catch_kelvor(parse_yaml(lines))
  expect_identical(e$code, "limit_nodes")
  expect_true(e$line >= 2L)

  # the same expansion is refused at any depth by a tight limit
  expect_identical(catch_kelvor(parse_yaml(lines[1:3], max_nodes = 50))$code, "limit_nodes")
  expect_length(parse_yaml(lines[1:3])$c, 9L)

  # deep nesting, block and flow
  block <- paste0(strrep("- ", 100000), "x")
  expect_identical(catch_kelvor(parse_yaml(block))$code, "limit_depth")
  flow <- paste0(strrep("[", 100000), strrep("]", 100000))
  expect_identical(catch_kelvor(parse_yaml(flow))$code, "limit_depth")
  flow_map <- paste0(strrep("{a: ", 100000), "1", strrep("}", 100000))
  expect_identical(catch_kelvor(parse_yaml(flow_map))$code, "limit_depth")
  # without a depth limit the conversion stops on R's own stack checks
  # (caught by an exiting handler: calling handlers would run on top of
  # the nearly full stack)
  outcome <- tryCatch(parse_yaml(block, max_depth = 0), error = function(e) "error")
  expect_identical(outcome, "error")
})

test_that("aliased values are counted and depth-checked at every use", {
  # a: 1 node; b: alias + target (2); c: alias + whole sequence (1 + 3)
  text <- "a: &x [1, 2]\nb: *x\nc: *x"
  expect_identical(parse_yaml(text, max_nodes = 1 + 3 + 4 + 4), 
                   list(a = 1:2, b = 1:2, c = 1:2))
  expect_identical(catch_kelvor(parse_yaml(text, max_nodes = 1 + 3 + 4 + 3))$code,
                   "limit_nodes")
  # the alias nests its target one level deeper than the anchor did
  e <- catch_kelvor(parse_yaml("a: &x [1]\nb:\n  c: *x", max_depth = 2))
  expect_identical(e$code, "limit_depth")
  expect_identical(e$line, 3L)
  expect_identical(parse_yaml("a: &x [1]\nb:\n  c: *x", max_depth = 3)$b$c, 1L)
  # the count runs over all documents
  expect_identical(catch_kelvor(parse_yaml("[a]\n---\n[b]", max_nodes = 3))$code,
                   "limit_nodes")
  expect_length(parse_yaml("[a]\n---\n[b]", max_nodes = 4, multi = TRUE), 2L)
})

test_that("a default node limit never stops a document without aliases", {
  # the densest forms: empty keys and values implied by one indicator each;
  # large enough that the limit's per-byte part, not its floor, decides
  n <- 100000L
  dense <- c(
    paste0("[", paste(rep(":", n), collapse = ","), "]"),
    paste0("{", paste(rep(":", n), collapse = ","), "}"),
    strrep("? :\n", n),
    strrep("-\n", n)
  )
  for (text in dense) {
    expect_no_error(parse_yaml(text, duplicate_keys = TRUE))
  }
})

test_that("messages are UTF-8 and cut at a character boundary", {
  key <- strrep("\u00e9", 600)
  e <- catch_kelvor(parse_yaml(sprintf("%s: 1\n%s: 2", key, key)))
  expect_identical(e$code, "duplicate_key")
  expect_identical(Encoding(e$message), "UTF-8")
  expect_true(validUTF8(e$message))
  expect_lte(nchar(e$message, type = "bytes"), 511L)
  expect_gte(nchar(e$message, type = "bytes"), 509L)
})

test_that("conversions survive garbage collection at every allocation", {
  docs <- c(
    "a: [1, 2.5, x, true, ~]\nb: {c: &v [1, 2], d: *v}\n",
    "? [k]\n: v\n---\n- 123456789012345678901234567890\n- !!str null\n",
    "- \"multi\\tline\n  text\"\n- |\n  block\n- 0x1F\n"
  )
  expected <- lapply(docs, parse_yaml, multi = TRUE)
  gctorture(TRUE)
  results <- lapply(docs, parse_yaml, multi = TRUE)
  failed <- tryCatch(parse_yaml("{a: 1, a: 2}"), kelvor_error = function(e) e$code)
  gctorture(FALSE)
  expect_identical(results, expected)
  expect_identical(failed, "duplicate_key")
})

test_that("a scalar longer than an R string can hold is a limit_size condition", {
  # needs over 2 GiB of memory for the input alone
  skip_if_not(identical(Sys.getenv("KELVOR_TEST_LARGE"), "true"), "KELVOR_TEST_LARGE is not set")
  e <- catch_kelvor(parse_yaml(rep(as.raw(0x78), 2^31 + 5)))
  expect_identical(e$code, "limit_size")
  expect_identical(
    e$message,
    "YAML scalar at line 1, column 1 is 2147483653 bytes, more than an R string can hold (2147483647)."
  )
})
