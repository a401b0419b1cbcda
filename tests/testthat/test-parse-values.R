test_that("scalars are typed by the core schema and by their tags", {
  cases <- list(
    list("~", NULL), list("null", NULL), list("NuLl", NULL),
    list("true", TRUE), list("False", FALSE), list("yes", "yes"),
    list("12", 12L), list("1.5", 1.5), list(".inf", Inf), list("-.Inf", -Inf),
    list("'12'", "12"), list("\"true\"", "true"), list("1_000", "1_000"),
    list("!!str 123", "123"), list("!!int 12", 12L), list("!!int '0x1F'", 31L),
    list("!!float 12", 12), list("!!bool yes", "yes"), list("!!bool TRUE", TRUE),
    list("!!null abc", NULL), list("!<tag:yaml.org,2002:int> 7", 7L),
    list("! 12", "12"), list("!custom 1", 1L), list("!!seq 5", 5L),
    list("%TAG !e! tag:yaml.org,2002:\n---\n!e!int 5", 5L),
    list("%TAG !e! tag:example.com,2000:\n---\n!e!int 5", 5L),
    # escapes in a tag's suffix are decoded before it is recognised
    list("%TAG !e! tag:yaml.org,2002:\n--- !e!%73tr 12", "12"),
    list("%TAG !e! tag:yaml.org,2002:\n--- !e!%69nt 12", 12L),
    list("!!%73tr 12", "12"),
    list("|\n  a\n  b\n", "a\nb\n"), list(">\n  a\n  b\n", "a b\n"),
    list("\"a\\tb\"", "a\tb"), list("'it''s'", "it's"),
    list("plain\n  folded", "plain folded")
  )
  for (case in cases) {
    expect_identical(parse_yaml(case[[1]]), case[[2]], info = case[[1]])
  }
})

test_that("a null node tagged as a string keeps the text it was written as", {
  expect_identical(parse_yaml("!!str null"), "null")
  expect_identical(parse_yaml("!!str ~"), "~")
  expect_identical(parse_yaml("!!str NULL"), "NULL")
  expect_identical(parse_yaml("!!str"), "")
  expect_identical(parse_yaml("key: !!str"), list(key = ""))
  expect_identical(parse_yaml("[!!str null, !!str , !!null null]"),
                   list("null", "", NULL))
})

test_that("strings are UTF-8, from text, raw bytes and other encodings", {
  value <- parse_yaml("caf\u00e9: \"\\u00e9t\u00e9\"")
  expect_identical(value, list("caf\u00e9" = "\u00e9t\u00e9"))
  expect_identical(Encoding(names(value)), "UTF-8")
  expect_identical(Encoding(value[[1]]), "UTF-8")
  expect_identical(parse_yaml(charToRaw(enc2utf8("- \u00e9"))), "\u00e9")
  latin1 <- "caf\xe9"
  Encoding(latin1) <- "latin1"
  expect_identical(parse_yaml(latin1), "caf\u00e9")
})

test_that("unmarked text of a UTF-8 session is read as the UTF-8 it holds", {
  skip_if_not(l10n_info()[["UTF-8"]], "the session is not UTF-8")
  marked <- "caf\u00e9: [\u00e9t\u00e9, \"\u00fcber\"]\nn: 1"
  native <- marked
  Encoding(native) <- "unknown"
  expected <- list("caf\u00e9" = c("\u00e9t\u00e9", "\u00fcber"), n = 1L)
  expect_identical(parse_yaml(native), expected)
  expect_identical(parse_yaml(marked), expected)
  expect_identical(Encoding(names(parse_yaml(native))), c("UTF-8", "unknown"))
})

test_that("sequences become lists, or atomic vectors of one scalar type", {
  expect_identical(parse_yaml("[1, 2, 3]"), 1:3)
  expect_identical(parse_yaml("[1, 2, 3]", simplify = FALSE), list(1L, 2L, 3L))
  expect_identical(parse_yaml("[a, 'b']"), c("a", "b"))
  expect_identical(parse_yaml("[true, false]"), c(TRUE, FALSE))
  expect_identical(parse_yaml("[1.5, .inf]"), c(1.5, Inf))
  # mixed types, nulls, aliases, collections and classed values stay lists
  expect_identical(parse_yaml("[1, 2.5]"), list(1L, 2.5))
  expect_identical(parse_yaml("[1, ~]"), list(1L, NULL))
  # the type may change first, in the middle or last, with more items after
  expect_identical(parse_yaml("[~, 1, 2]"), list(NULL, 1L, 2L))
  expect_identical(parse_yaml("[a, b, 3, c, true]"), list("a", "b", 3L, "c", TRUE))
  expect_identical(parse_yaml("[&x a, *x]"), list("a", "a"))
  expect_identical(parse_yaml("[[1, 2], [3]]"), list(1:2, 3L))
  big <- parse_yaml("[1, 123456789012345678901234567890]")
  expect_type(big, "list")
  expect_s3_class(big[[2]], "kelvor_bigint")
  expect_identical(parse_yaml("[]"), list())
  expect_identical(parse_yaml("- a\n- - b\n  - c\n"), list("a", c("b", "c")))
})

test_that("mappings with scalar keys become named lists", {
  expect_identical(parse_yaml("{}"), structure(list(), names = character(0)))
  expect_identical(parse_yaml("a: 1\nb: x\nc:\n  - 1\n  - 2"),
                   list(a = 1L, b = "x", c = 1:2))
  expect_identical(parse_yaml("{a: 1, a: 2}", duplicate_keys = TRUE),
                   list(a = 1L, a = 2L))
  # keys keep their text whatever their tag or type
  expect_identical(parse_yaml("1: a\ntrue: b\n'x y': c\n!!int 2: d"),
                   list("1" = "a", "true" = "b", "x y" = "c", "2" = "d"))
  # a key reached through an alias is the anchored scalar's text
  expect_identical(parse_yaml("a: &k name\n*k : 2"), list(a = "name", name = 2L))
  expect_identical(parse_yaml("a: &x 1\nb: *x"), list(a = 1L, b = 1L))
})

test_that("records of one shape, of shapes that diverge late, and renamed ones", {
  text <- paste0(
    "- {id: 1, name: a, tags: {x: 1, y: 2}}\n",
    "- {id: 2, name: b, tags: {x: 3, y: 4}}\n",
    "- {id: 3, nom: c, tags: {x: 5}}\n",
    "- {id: 4, name: d, tags: {x: 6, y: 7}}\n",
    "- {id: 5, name: e, name: f}\n"
  )
  e <- catch_kelvor(parse_yaml(text))
  expect_identical(e$code, "duplicate_key")
  expect_identical(c(e$line, e$column), c(5L, 20L))
  value <- parse_yaml(sub("name: f", "extra: f", text))
  expect_identical(lapply(value, names), list(
    c("id", "name", "tags"), c("id", "name", "tags"), c("id", "nom", "tags"),
    c("id", "name", "tags"), c("id", "name", "extra")))
  expect_identical(lapply(value[1:4], function(r) names(r$tags)),
                   list(c("x", "y"), c("x", "y"), "x", c("x", "y")))
  # renaming one record leaves the others as they were read
  names(value[[1]])[2] <- "renamed"
  attr(value[[2]]$tags, "names")[1] <- "z"
  expect_identical(names(value[[1]]), c("id", "renamed", "tags"))
  expect_identical(names(value[[2]]), c("id", "name", "tags"))
  expect_identical(names(value[[4]]), c("id", "name", "tags"))
  expect_identical(names(value[[2]]$tags), c("z", "y"))
  expect_identical(names(value[[1]]$tags), c("x", "y"))
  expect_identical(names(value[[4]]$tags), c("x", "y"))
})

test_that("mappings with a null or collection key become kelvor_map objects", {
  m <- parse_yaml("? [1, 2]\n: x\n")
  expect_s3_class(m, "kelvor_map")
  expect_identical(unclass(m), list(keys = list(1:2), values = list("x")))
  m <- parse_yaml("~: 1\nb: 2")
  expect_identical(unclass(m), list(keys = list(NULL, "b"), values = list(1L, 2L)))
  m <- parse_yaml("? {a: 1}\n: [x]")
  expect_identical(unclass(m), list(keys = list(list(a = 1L)), values = list("x")))
})

test_that("documents: the first one, or all of them with multi", {
  expect_identical(parse_yaml("a\n---\nb"), "a")
  expect_identical(parse_yaml("a\n---\nb", multi = TRUE), list("a", "b"))
  expect_null(parse_yaml(""))
  expect_identical(parse_yaml("", multi = TRUE), list())
  expect_identical(parse_yaml("# only a comment\n", multi = TRUE), list())
  expect_identical(parse_yaml("---\n---\n", multi = TRUE), list(NULL, NULL))
  expect_null(parse_yaml("---\n...\n---\nb"))
})

test_that("text input: vectors are joined with newlines, a byte order mark is skipped", {
  expect_identical(parse_yaml(c("a: 1", "b: 2")), list(a = 1L, b = 2L))
  expect_null(parse_yaml(character(0)))
  bom <- as.raw(c(0xEF, 0xBB, 0xBF))
  expect_identical(parse_yaml(c(bom, charToRaw("a: 1"))), list(a = 1L))
  expect_identical(parse_yaml(paste0("\ufeff", "a: 1")), list(a = 1L))
  # two bytes of a mark are not a mark: the reader sees invalid UTF-8
  expect_identical(catch_kelvor(parse_yaml(bom[1:2]))$code, "syntax")
})

test_that("aliases expand to their anchored value, which is converted once", {
  expect_identical(
    parse_yaml("base: &b {x: 1, y: [2, 3]}\nother: *b\nmore: *b"),
    list(base = list(x = 1L, y = 2:3), other = list(x = 1L, y = 2:3),
         more = list(x = 1L, y = 2:3))
  )
  # a large scalar aliased many times: one conversion, many references
  n <- 100000L
  text <- paste0("- &s ", strrep("x", 1e6), "\n", strrep("- *s\n", n))
  value <- parse_yaml(text)
  expect_length(value, n + 1L)
  expect_identical(value[[n + 1L]], value[[1L]])
  expect_identical(nchar(value[[n]]), 1000000L)
  # values shared between places stay independent copies for the user
  value <- parse_yaml("a: &x [1, 2]\nb: *x")
  value$a[1] <- 9L
  expect_identical(value$b, 1:2)
})
