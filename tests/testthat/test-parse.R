# parse_yaml(): conversion of values and numbers, conditions and limits,
# and input written to hurt the reader.

test_that("scalars are typed by the core schema and by their tags", {
  cases <- list(
    list("~", NULL), list("null", NULL), list("NuLl", NULL),
    list("true", TRUE), list("False", FALSE), list("yes", "yes"),
    list("12", 12L), list("1.5", 1.5), list(".inf", Inf), list("-.Inf", -Inf),
    list("'12'", "12"), list("\"true\"", "true"), list("1_000", "1_000"),
    list("!!str 123", "123"), list("!!int 12", 12L), list("!!int '0x1F'", 31L),
    list("!!float 12", 12), list("!!bool yes", "yes"), list("!!bool TRUE", TRUE),
    list("!!null abc", NULL), list("!<tag:yaml.org,2002:int> 7", 7L),
    list("! 12", "12"), list("!custom 1", structure(1L, tag = "!custom")), list("!!seq 5", 5L),
    list("%TAG !e! tag:yaml.org,2002:\n---\n!e!int 5", 5L),
    list("%TAG !e! tag:example.com,2000:\n---\n!e!int 5", structure(5L, tag = "tag:example.com,2000:int")),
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
                   c("null", "", NA))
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
  # mixed types, collections and classed values stay lists
  # the type may change first, in the middle or last, with more items after
  expect_identical(parse_yaml("[a, b, 3, c, true]"), list("a", "b", 3L, "c", TRUE))
  # an alias of a scalar counts as that scalar; of a null or a collection,
  # it does not
  expect_identical(parse_yaml("[&x a, *x]"), c("a", "a"))
  expect_identical(parse_yaml("- &a x\n- *a\n- y"), c("x", "x", "y"))
  expect_identical(parse_yaml("- &n 1\n- 2\n- *n"), c(1L, 2L, 1L))
  expect_identical(parse_yaml("[&n ~, *n]"), list(NULL, NULL))
  expect_identical(parse_yaml("[&c [1], *c]"), list(1L, 1L))
  expect_identical(parse_yaml("[&x a, *x]", simplify = FALSE), list("a", "a"))
  expect_identical(parse_yaml("[[1, 2], [3]]"), list(1:2, 3L))
  big <- parse_yaml("[1, 123456789012345678901234567890]")
  expect_type(big, "list")
  expect_s3_class(big[[2]], "kelvor_bigint")
  expect_identical(parse_yaml("[]"), list())
  expect_identical(parse_yaml("- a\n- - b\n  - c\n"), list("a", c("b", "c")))
})

test_that("nulls among scalars of one type simplify to NA; integers join doubles", {
  cases <- list(
    list("[1.5, null]", c(1.5, NA)), list("[a, ~, b]", c("a", NA, "b")),
    list("[~, 1, 2]", c(NA, 1L, 2L)), list("[true, ~]", c(TRUE, NA)),
    list("[1, 2.5]", c(1, 2.5)), list("[1, ~, 2.5, 3]", c(1, NA, 2.5, 3)),
    list("[.inf, 2]", c(Inf, 2)), list("[&n ~, *n, 1]", c(NA, NA, 1L)),
    list("[!!null x, 1]", c(NA, 1L)), list("- 1\n-\n- 2", c(1L, NA, 2L)),
    # no type to tell: a list of NULLs
    list("[~, null]", list(NULL, NULL)), list("[&n ~, *n]", list(NULL, NULL)),
    # other mixes stay lists
    list("[1, true]", list(1L, TRUE)), list("[1, a, ~]", list(1L, "a", NULL)),
    list("[[1], ~]", list(1L, NULL)), list("[{a: 1}, ~]", list(list(a = 1L), NULL)),
    list("[1, 123456789012345678901234567890, ~]",
         list(1L, bigint("123456789012345678901234567890"), NULL))
  )
  for (case in cases) {
    expect_identical(parse_yaml(case[[1]]), case[[2]], info = case[[1]])
  }
  expect_identical(parse_yaml("[1.5, null]", simplify = FALSE), list(1.5, NULL))
  expect_identical(query_yaml("[{a: 1}, {a: ~}, {a: 2.5}]", "*/a"), c(1, NA, 2.5))
  for (x in list(c(1.5, NA), c("a", NA), c(NA, 2L), c(TRUE, NA))) {
    expect_identical(parse_yaml(format_yaml(x)), x)
  }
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
  e <- expect_error(parse_yaml(text), class = "kelvor_error")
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
  # shapes that share their first key and size, taking turns
  steps <- c("{name: a, run: x}", "{name: b, uses: y}", "{name: c, if: z}", "{name: d, run: w}")
  text <- paste0("- ", rep(steps, 3), collapse = "\n")
  for (round in 1:2) {
    expect_identical(lapply(parse_yaml(text), names),
                     rep(list(c("name", "run"), c("name", "uses"), c("name", "if"),
                              c("name", "run")), 3))
  }
})

test_that("a key written as the bytes of a known name still has its own value", {
  # the first record's names are reused for the next one's keys written
  # alike; quoted keys whose escapes decode to another text are not alike
  cases <- list(
    list(first = "a\\tb", then = "\"a\\tb\"", name = "a\tb"),
    list(first = "it''s", then = "'it''s'", name = "it's"),
    list(first = "q", then = "\"q\"", name = "q"),
    list(first = "q", then = "'q'", name = "q")
  )
  for (case in cases) {
    text <- sprintf("- {id: 1, %s: x}\n- {id: 2, %s: y}\n", case$first, case$then)
    value <- parse_yaml(text)
    expect_identical(names(value[[2]]), c("id", case$name), info = text)
    expect_identical(value[[2]][[2]], "y")
  }
})

test_that("one call's names and strings serve later calls unchanged", {
  # names allowed to repeat in one call are still refused in the next
  expect_identical(parse_yaml("{a: 1, a: 2}", duplicate_keys = TRUE), list(a = 1L, a = 2L))
  e <- expect_error(parse_yaml("{a: 1, a: 2}"), class = "kelvor_error")
  expect_identical(e$code, "duplicate_key")
  # changing what one call returned changes nothing that a later call reads
  text <- "- {id: 1, name: a}\n- {id: 2, name: b}\n"
  first <- parse_yaml(text)
  names(first[[1]])[2] <- "renamed"
  attr(first[[2]], "names")[1] <- "key"
  first[[2]]$name <- "changed"
  expect_identical(parse_yaml(text), list(list(id = 1L, name = "a"), list(id = 2L, name = "b")))
  # a string that recurs is one value in every place: changed in place in
  # one, it stays in the others
  for (round in 1:3) value <- parse_yaml("x: same\ny: [same, same]\nz: same")
  value$x[1] <- "changed"
  value$z <- paste0(value$z, "!")
  expect_identical(value, list(x = "changed", y = c("same", "same"), z = "same!"))
  expect_identical(parse_yaml("z: same"), list(z = "same"))
  # a parse inside a handler shares the strings with the parse around it
  handlers <- list("!inner" = function(x) parse_yaml(paste0("[", x, ", same, other, same]")))
  text <- "a: !inner same\nb: same\nc: [same, same]\nd: other\n"
  for (round in 1:3) {
    expect_identical(parse_yaml(text, handlers = handlers),
                     list(a = c("same", "same", "other", "same"), b = "same",
                          c = c("same", "same"), d = "other"))
  }
  # texts that share a hash slot, or differ only after a long prefix
  long <- strrep("k", 64)
  keys <- c(sprintf("key%04d", 1:5000), paste0(long, c("", "x")), "", "tru", "true1")
  text <- paste0('"', keys, '": ', seq_along(keys), collapse = "\n")
  for (round in 1:2) {
    value <- parse_yaml(text)
    expect_identical(names(value), keys)
    expect_identical(unlist(value, use.names = FALSE), seq_along(keys))
  }
  # short and long texts with tabs and other control bytes, in every flow
  # style, at the end of the input too
  for (text in c("x\ty", strrep("x\ty", 20), "x\vy", "tab\t")) {
    inner <- sub("\t$", "\tz", text)
    for (form in c("%s", "'%s'", "\"%s\"")) {
      written <- sprintf(form, inner)
      expect_identical(parse_yaml(paste0("k: ", written, "\nl: [", written, "]")),
                       list(k = inner, l = inner))
      expect_identical(parse_yaml(paste0(written, ": ", written)), setNames(list(inner), inner))
    }
  }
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
  expect_identical(expect_error(parse_yaml(bom[1:2]), class = "kelvor_error")$code, "syntax")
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
# Numbers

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
  e <- expect_error(parse_yaml(paste("a:", text), big_integers = "error"), class = "kelvor_error")
  expect_identical(e$code, "precision")
  expect_identical(
    e$message,
    paste0("Integer ", text, " at line 1, column 4 cannot be represented exactly by an R numeric type; ",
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
  e <- expect_error(parse_yaml(paste0("0x", strrep("F", 4097))), class = "kelvor_error")
  expect_identical(e$code, "limit_size")
  expect_identical(
    e$message,
    "A base-16 integer literal of 4097 digits at line 1, column 1 is longer than kelvor converts (4096)."
  )
  expect_identical(expect_error(parse_yaml(paste0("0o", strrep("7", 4097))), class = "kelvor_error")$code,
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
# Conditions and limits

test_that("every failure is a classed condition with the eight fields", {
  # the object as it is signalled (expect_error() adds a backtrace to it)
  e <- tryCatch(parse_yaml("a: [1"), kelvor_error = identity)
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
         "Duplicate mapping key 'a' at line 1, column 8; set duplicate_keys = TRUE to allow duplicates."),
    list("{b: 1, a: 2, b: 3, a: 4}", list(), "duplicate_key", 1L, 20L,
         "Duplicate mapping key 'a' at line 1, column 20; set duplicate_keys = TRUE to allow duplicates."),
    list("x:\n  k: 1\n  j: 2\n  k: 3", list(), "duplicate_key", 4L, 3L,
         "Duplicate mapping key 'k' at line 4, column 3; set duplicate_keys = TRUE to allow duplicates."),
    list("a: *nope", list(), "alias", 1L, 4L,
         "YAML alias at line 1, column 4 does not resolve to a known anchor."),
    list("a: &x 1\nb: *x", list(aliases = "error"), "alias", 2L, 4L,
         "Document contains a YAML alias at line 2, column 4 and aliases = \"error\"."),
    list("&a [1, *a]", list(), "alias_cycle", 1L, 8L,
         "YAML alias cycle detected at line 1, column 8."),
    list("!custom 1", list(unsupported_tags = "error"), "unsupported_tag", 1L, 1L,
         "Unsupported YAML tag '!custom' at line 1, column 1."),
    list("a: !local [1]", list(unsupported_tags = "error"), "unsupported_tag", 1L, 4L,
         "Unsupported YAML tag '!local' at line 1, column 4."),
    list("? !foo k\n: v", list(unsupported_tags = "error"), "unsupported_tag", 1L, 3L,
         "Unsupported YAML tag '!foo' at line 1, column 3."),
    list("- - x", list(max_depth = 1), "limit_depth", 1L, 5L,
         "YAML nesting exceeds max_depth (1) at line 1, column 5."),
    list("[1, 2, 3]", list(max_nodes = 3), "limit_nodes", 1L, 8L,
         "Document exceeds the node limit (3) at line 1, column 8; see max_nodes."),
    list("c:\n  <<: [{a: 1}, 3]", list(), "merge", 2L, 16L,
         "The value of the merge key '<<' at line 2, column 16 is not a mapping or a sequence of mappings."),
    list("a: \"abc\nb: 2\n", list(), "syntax", 1L, 4L,
         "YAML parse error at line 1, column 4: Unterminated double-quoted scalar starting at line 1, column 4"),
    list("- 'abc\n- x", list(), "syntax", 1L, 3L,
         "YAML parse error at line 1, column 3: Unterminated single-quoted scalar starting at line 1, column 3"),
    list("a: \"x\\0y\"", list(), "embedded_nul", 1L, 4L,
         "YAML scalar at line 1, column 4 contains an embedded NUL byte, which cannot be represented as an R string."),
    list("a: [1, 2, 3, 4", list(), "syntax", NULL, NULL, NULL)
  )
  for (case in cases) {
    e <- expect_error(do.call(parse_yaml, c(list(case[[1]]), case[[2]])), class = "kelvor_error")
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
    expect_identical(expect_error(parse_yaml(text), class = "kelvor_error")$code, "embedded_nul", info = text)
  }
  expect_identical(parse_yaml("'\\0'"), "\\0")
  expect_identical(parse_yaml("\"\\\\0\""), "\\0")
  expect_identical(parse_yaml("\"\\x41\""), "A")
})

test_that("input checks: type, NUL bytes, size", {
  for (x in list(NA_character_, c("a", NA), 1, list("a"), TRUE, NULL)) {
    e <- expect_error(parse_yaml(x), class = "kelvor_error")
    expect_identical(e$code, "invalid_input")
    expect_identical(e$message, "`text` must be a character vector without NA, or a raw vector.")
  }
  bytes <- "caf\xe9"
  Encoding(bytes) <- "bytes"
  expect_identical(expect_error(parse_yaml(bytes), class = "kelvor_error")$code, "invalid_input")
  expect_identical(expect_error(parse_yaml(c("a", bytes)), class = "kelvor_error")$code, "invalid_input")

  e <- expect_error(parse_yaml(as.raw(c(0x61, 0x3a, 0x20, 0x31, 0x0a, 0x00))), class = "kelvor_error")
  expect_identical(e$code, "embedded_nul")
  expect_identical(list(e$line, e$column, e$end_line, e$end_column), list(2L, 1L, 2L, 2L))
  expect_identical(
    e$message,
    "Input contains a NUL byte at line 2, column 1, which cannot appear in a YAML document."
  )

  e <- expect_error(parse_yaml("abcde", max_size = 4), class = "kelvor_error")
  expect_identical(e$code, "limit_size")
  expect_identical(e$message, "Input is 5 bytes, which exceeds max_size (4).")
  expect_null(e$line)
  expect_identical(parse_yaml("abcd", max_size = 4), "abcd")
  expect_identical(parse_yaml(strrep("x", 1e5), max_size = 0), strrep("x", 1e5))

  # invalid UTF-8 is a syntax error of the reader
  expect_identical(expect_error(parse_yaml(as.raw(c(0x61, 0xff))), class = "kelvor_error")$code, "syntax")
})

test_that("limit and flag arguments are checked by the routine", {
  bad_numbers <- list(-1, NA, 4294967296, c(1, 2), "5", list(1), Inf, numeric(0))
  for (value in bad_numbers) {
    e <- expect_error(parse_yaml("a", max_depth = value), class = "kelvor_error")
    expect_identical(e$code, "invalid_input")
    expect_match(e$message, "^`max_depth` must be ", info = deparse(value))
  }
  expect_identical(expect_error(parse_yaml("a", max_size = -1), class = "kelvor_error")$message,
                   "`max_size` must be between 0 and 4294967295.")
  expect_identical(expect_error(parse_yaml("a", max_size = c(1, 2)), class = "kelvor_error")$message,
                   "`max_size` must be a single number.")
  # a fraction is cut toward zero; TRUE counts as 1
  expect_identical(expect_error(parse_yaml("- - - x", max_depth = 2.9), class = "kelvor_error")$message,
                   "YAML nesting exceeds max_depth (2) at line 1, column 7.")
  expect_identical(parse_yaml("- x", max_depth = TRUE), "x")
  for (value in list(NA_real_, c(1, 2), "10")) {
    expect_identical(expect_error(parse_yaml("a", max_nodes = value), class = "kelvor_error")$message,
                     "`max_nodes` must be a single number.")
  }
  expect_identical(expect_error(parse_yaml("a", simplify = NA), class = "kelvor_error")$message,
                   "`simplify` must be TRUE or FALSE.")
  expect_identical(expect_error(parse_yaml("a", duplicate_keys = "yes"), class = "kelvor_error")$message,
                   "`duplicate_keys` must be TRUE or FALSE.")
  expect_identical(expect_error(parse_yaml("a", multi = NA), class = "kelvor_error")$message,
                   "`multi` must be TRUE or FALSE.")
})

test_that("choice arguments take a choice, a unique abbreviation or their default", {
  text <- "a: &x 123456789012345678901234567890\nb: *x"
  expect_s3_class(parse_yaml(text)$a, "kelvor_bigint")
  # the defaults are the vectors of choices, given or left out alike
  expect_identical(parse_yaml(text, big_integers = c("bigint", "double", "error")),
                   parse_yaml(text))
  for (choice in c("double", "dou", "d")) {
    expect_identical(parse_yaml(text, big_integers = choice)$a, 1.2345678901234568e29)
  }
  expect_identical(expect_error(parse_yaml(text, aliases = "err"), class = "kelvor_error")$code,
                   "alias")
  expect_identical(expect_error(parse_yaml("!x 1", unsupported_tags = "error"),
                                class = "kelvor_error")$code, "unsupported_tag")
  # "e" starts both choices of `aliases`; the whole default vector is the
  # first choice, any other vector is refused
  for (bad in list("sometimes", "e", "", NA_character_, character(0), 1, NULL,
                   c("error", "expand"), c("expand", "error", "expand"))) {
    e <- expect_error(parse_yaml("a", aliases = bad), class = "kelvor_error")
    expect_identical(e$code, "invalid_input")
    expect_identical(e$message, "`aliases` must be one of \"expand\" or \"error\".",
                     info = deparse(bad))
  }
  expect_identical(
    expect_error(parse_yaml("a", big_integers = "big "), class = "kelvor_error")$message,
    "`big_integers` must be one of \"bigint\", \"double\" or \"error\"."
  )
  expect_identical(
    expect_error(parse_yaml("a", unsupported_tags = TRUE), class = "kelvor_error")$message,
    "`unsupported_tags` must be one of \"ignore\" or \"error\"."
  )
})

test_that("the reader's own failures map to codes, and the flow depth limit applies", {
  e <- expect_error(parse_yaml("a: [[[1]]]", max_depth = 2), class = "kelvor_error")
  expect_identical(e$code, "limit_depth")
  expect_match(e$message, "^YAML parse error at line 1, column [0-9]+: ")
  expect_identical(expect_error(parse_yaml("a: 'open"), class = "kelvor_error")$code, "syntax")
})

test_that("hostile input fails on a limit, never by exhausting the machine", {
  # "billion laughs": nine levels of nine aliases each
  lines <- "a: &a [lol, lol, lol, lol, lol, lol, lol, lol, lol]"
  for (i in 2:9) {
    prev <- letters[i - 1]
    lines <- c(lines, sprintf("%s: &%s [%s]", letters[i], letters[i],
                              paste(rep(paste0("*", prev), 9), collapse = ", ")))
  }
  e <- expect_error(parse_yaml(lines), class = "kelvor_error")
  expect_identical(e$code, "limit_nodes")
  expect_true(e$line >= 2L)

  # the same expansion is refused at any depth by a tight limit
  expect_identical(expect_error(parse_yaml(lines[1:3], max_nodes = 50), class = "kelvor_error")$code, "limit_nodes")
  expect_length(parse_yaml(lines[1:3])$c, 9L)

  # deep nesting, block and flow
  block <- paste0(strrep("- ", 100000), "x")
  expect_identical(expect_error(parse_yaml(block), class = "kelvor_error")$code, "limit_depth")
  flow <- paste0(strrep("[", 100000), strrep("]", 100000))
  expect_identical(expect_error(parse_yaml(flow), class = "kelvor_error")$code, "limit_depth")
  flow_map <- paste0(strrep("{a: ", 100000), "1", strrep("}", 100000))
  expect_identical(expect_error(parse_yaml(flow_map), class = "kelvor_error")$code, "limit_depth")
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
  expect_identical(expect_error(parse_yaml(text, max_nodes = 1 + 3 + 4 + 3), class = "kelvor_error")$code,
                   "limit_nodes")
  # the alias nests its target one level deeper than the anchor did
  e <- expect_error(parse_yaml("a: &x [1]\nb:\n  c: *x", max_depth = 2), class = "kelvor_error")
  expect_identical(e$code, "limit_depth")
  expect_identical(e$line, 3L)
  expect_identical(parse_yaml("a: &x [1]\nb:\n  c: *x", max_depth = 3)$b$c, 1L)
  # the count runs over all documents
  expect_identical(expect_error(parse_yaml("[a]\n---\n[b]", max_nodes = 3), class = "kelvor_error")$code,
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
  e <- expect_error(parse_yaml(sprintf("%s: 1\n%s: 2", key, key)), class = "kelvor_error")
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
    "- \"multi\\tline\n  text\"\n- |\n  block\n- 0x1F\n",
    # enough anchors for the table of converted targets to grow
    "a: [&a1 1, &a2 x, &a3 [1], &a4 {k: v}, &a5 2.5]\nb: [*a1, *a2, *a3, *a4, *a5]\n"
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
  e <- expect_error(parse_yaml(rep(as.raw(0x78), 2^31 + 5)), class = "kelvor_error")
  expect_identical(e$code, "limit_size")
  expect_identical(
    e$message,
    "YAML scalar at line 1, column 1 is 2147483653 bytes, more than an R string can hold (2147483647)."
  )
})
# Input written to hurt the reader: every case ends in its documented value
# or in a classed condition, promptly and without exhausting the machine.

test_that("keys that are aliases of long scalars cost their text once", {
  # two 1 MB names sharing all but their last byte, used as keys 20000 times
  long <- strrep("x", 1e6)
  anchors <- sprintf("- &a %sa\n- &b %sb\n", long, long)
  keys <- paste(rep(c("*b : 1", "*a : 2"), 10000), collapse = ", ")
  text <- paste0(anchors, "- {", keys, "}\n")

  e <- expect_error(parse_yaml(text), class = "kelvor_error")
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

test_that("alias bombs of every shape stop on the node limit", {
  # nine references per level, through sequences, mappings and mapping keys
  level <- function(i, refs) sprintf("l%d: &l%d %s", i, i, refs)
  bomb <- function(make_refs, levels = 12) {
    lines <- "l1: &l1 [a, b, c, d, e, f, g, h, i]"
    for (i in 2:levels) lines <- c(lines, level(i, make_refs(sprintf("*l%d", i - 1))))
    lines
  }
  # each shape: how a level refers to the one before, and where the last
  # reference sits in the converted level
  shapes <- list(
    sequence = list(function(ref) sprintf("[%s]", paste(rep(ref, 9), collapse = ", ")),
                    function(v) v[[9]]),
    mapping = list(function(ref) sprintf("{%s}", paste0("k", 1:9, ": ", ref, collapse = ", ")),
                   function(v) v$k9),
    keys = list(function(ref) sprintf("{%s}", paste0("? ", ref, " : ", 1:9, collapse = ", ")),
                function(v) v$keys[[9]]),
    nested = list(function(ref) sprintf("[[[%s]]]", paste(rep(ref, 9), collapse = ", ")),
                  function(v) v[[1]][[1]][[9]])
  )
  for (shape in names(shapes)) {
    text <- bomb(shapes[[shape]][[1]])
    # keys that are aliases of one anchor are duplicates unless allowed
    duplicates <- shape == "keys"
    e <- expect_error(parse_yaml(text, duplicate_keys = duplicates), class = "kelvor_error")
    expect_identical(e$code, "limit_nodes", info = shape)
    expect_gte(e$line, 2L)
    # lifting the limit shares one value per anchor instead of copying it
    value <- parse_yaml(text, max_nodes = Inf, max_depth = 0, duplicate_keys = duplicates)
    expect_identical(shapes[[shape]][[2]](value$l12), value$l11, info = shape)
  }

  # a chain of 100000 anchors, each holding an alias of the one before
  i <- seq_len(100000)
  chain <- c("a0: &a0 [x]", sprintf("a%d: &a%d [*a%d]", i, i, i - 1L))
  e <- expect_error(parse_yaml(chain), class = "kelvor_error")
  expect_identical(c(e$code, e$line), c("limit_depth", "1000"))
  expect_identical(expect_error(parse_yaml(chain, max_depth = 0), class = "kelvor_error")$code, "limit_nodes")
  value <- parse_yaml(chain, max_nodes = Inf, max_depth = 0)
  expect_identical(value$a100000[[1]], value$a99999)

  # a million aliases of one anchor, nested 999 deep
  many <- paste0("- &s s\n- ", strrep("[", 999), strrep("*s, ", 1e6), strrep("]", 999))
  value <- parse_yaml(many)
  inner <- value[[2]]
  for (k in 1:998) inner <- inner[[1]]
  # an alias of a scalar counts as that scalar for simplification
  expect_identical(inner, rep("s", 1e6))
})

test_that("100000-deep nesting fails on the depth limit, block and flow alike", {
  n <- 100000
  cases <- list(
    "explicit keys" = paste0(strrep("? ", n), "x"),
    "sequence of keys" = paste0(strrep("- ? ", n / 2), "x"),
    "flow mixed" = paste0(strrep("[{a: ", n / 2), "1", strrep("}]", n / 2)),
    "unclosed flow" = strrep("[", n),
    "indented mappings" = paste0(strrep(" ", 0:2999), "a:", collapse = "\n")
  )
  for (name in names(cases)) {
    expect_identical(expect_error(parse_yaml(cases[[name]]), class = "kelvor_error")$code, "limit_depth", info = name)
  }
  # without limits the reader keeps its state on the heap: a broken text is
  # still a syntax error, found at its end
  for (text in c(strrep("[", n), strrep("{a: ", n), paste0(strrep("- ", n), "[x"))) {
    e <- expect_error(parse_yaml(text, max_depth = 0), class = "kelvor_error")
    expect_identical(c(e$code, e$line), c("syntax", "2"))
  }
  expect_length(parse_yaml(cases[["indented mappings"]], max_depth = 0), 1L)
  # and a well-formed one ends in R's own stack errors during conversion,
  # caught by an exiting handler; R goes on working after them
  for (text in cases[c("explicit keys", "flow mixed")]) {
    outcome <- tryCatch(parse_yaml(text, max_depth = 0), error = function(e) "error")
    expect_identical(outcome, "error")
  }
  expect_identical(parse_yaml("[[[1]]]"), list(list(1L)))
})

test_that("a 100 MB single-line scalar and a 1 MB key are read whole", {
  big <- strrep("y", 1e8)
  value <- parse_yaml(paste0("k: ", big, "\n"))
  expect_identical(names(value), "k")
  expect_identical(nchar(value$k, type = "bytes"), 1e8L)
  expect_identical(value$k, big)
  rm(big, value)

  # a 10 MB scalar through the decoder, each quoting style
  quoted <- strrep("ab ", 10 / 3 * 1e6)
  expect_identical(parse_yaml(paste0("\"", quoted, "\\t\"")), paste0(quoted, "\t"))
  expect_identical(parse_yaml(paste0("'", quoted, "'''")), paste0(quoted, "'"))

  key <- strrep("k", 1e6)
  expect_identical(parse_yaml(paste0(key, ": 1")), setNames(list(1L), key))
  expect_identical(parse_yaml(paste0("{\"", key, "\\u00e9\": [1]}")),
                   setNames(list(1L), paste0(key, "\u00e9")))
  expect_identical(names(parse_yaml(paste0("? |\n  ", key, "\n: 2"))), paste0(key, "\n"))
  e <- expect_error(parse_yaml(paste0(key, ": 1\n", key, ": 2")), class = "kelvor_error")
  expect_identical(e$code, "duplicate_key")
  expect_identical(c(e$line, e$column), c(2L, 1L))
  expect_lte(nchar(e$message, type = "bytes"), 511L)
})

test_that("invalid UTF-8 is refused at every position, except inside a comment", {
  text <- charToRaw("a: [b, \"c\", 'd', {e: f}] # g\nh: |\n  i\n? j\n: k\n")
  clean <- parse_yaml(text)
  comment <- seq(which(text == charToRaw("#")), which(text == as.raw(10))[1] - 1)
  bad <- list(as.raw(0xff), as.raw(0x80), as.raw(0xc3), as.raw(c(0xc0, 0xaf)),
              as.raw(c(0xe2, 0x82)), as.raw(c(0xed, 0xa0, 0x80)),
              as.raw(c(0xf4, 0x90, 0x80, 0x80)), as.raw(c(0xf8, 0x88, 0x80, 0x80, 0x80)))
  breaks <- which(text == as.raw(10))
  for (b in bad) {
    for (at in 0:length(text)) {
      input <- c(text[seq_len(at)], b, text[-seq_len(at)])
      info <- sprintf("%s at %d", paste(b, collapse = " "), at)
      if (at %in% comment) {
        # the comment holds the bytes; comments are skipped, not decoded
        expect_identical(parse_yaml(input), clean, info = info)
        next
      }
      e <- expect_error(parse_yaml(input), class = "kelvor_error")
      line <- 1L + sum(breaks <= at)
      column <- at - max(c(0, breaks[breaks <= at])) + 1L
      expect_identical(list(e$code, e$line, e$column), list("syntax", line, as.integer(column)),
                       info = info)
      # right after a block scalar's indicator any byte spoils the header
      expect_match(e$message, "(Invalid UTF-8 sequence|Invalid block scalar header)$", info = info)
    }
  }
})

test_that("every byte alone is a value or a classed condition", {
  expected <- list(
    "00" = "embedded_nul", "09" = NULL, "0a" = NULL, "0d" = NULL, "20" = NULL,
    "21" = "", "22" = "syntax", "23" = NULL, "25" = "syntax", "26" = "syntax",
    "27" = "syntax", "2a" = "syntax", "2c" = "syntax", "2d" = list(NULL),
    "3a" = structure(list(keys = list(NULL), values = list(NULL)), class = "kelvor_map"),
    "3e" = "",
    "3f" = structure(list(keys = list(NULL), values = list(NULL)), class = "kelvor_map"),
    "40" = "syntax", "5b" = "syntax", "5d" = "syntax", "60" = "syntax",
    "7b" = "syntax", "7c" = "", "7d" = "syntax", "7e" = NULL
  )
  for (byte in 0:255) {
    hex <- sprintf("%02x", byte)
    raw <- as.raw(byte)
    outcome <- tryCatch(parse_yaml(raw), kelvor_error = function(e) e$code)
    if (hex %in% names(expected)) {
      want <- expected[[hex]]
    } else if (byte >= 0x80) {
      want <- "syntax"
    } else if (byte >= 0x30 && byte <= 0x39) {
      want <- byte - 0x30L
    } else {
      # any other byte is a one-character plain scalar, controls included
      want <- rawToChar(raw)
    }
    expect_identical(outcome, want, info = hex)
  }
})

test_that("10000-digit integers in every base and sign", {
  nines <- strrep("9", 10000)
  for (sign in c("", "+", "-")) {
    text <- paste0(sign, nines)
    exact <- paste0(if (sign == "-") "-", nines)
    expect_identical(parse_yaml(text), structure(exact, class = "kelvor_bigint"))
    expect_identical(parse_yaml(text, big_integers = "double"), if (sign == "-") -Inf else Inf)
    e <- expect_error(parse_yaml(text, big_integers = "error"), class = "kelvor_error")
    expect_identical(e$code, "precision")
    expect_lte(nchar(e$message, type = "bytes"), 511L)
    for (base in c("0x", "0o")) {
      e <- expect_error(parse_yaml(paste0(sign, base, strrep("7", 10000))), class = "kelvor_error")
      expect_identical(e$code, "limit_size")
      expect_identical(
        e$message,
        sprintf(paste("A base-%d integer literal of 10000 digits at line 1, column 1 is longer",
                      "than kelvor converts (4096)."),
                if (base == "0x") 16L else 8L)
      )
      expect_identical(c(e$line, e$column), c(1L, 1L))
      # leading zeros do not count: the value is what the digits say
      small <- paste0(sign, base, strrep("0", 9998), "17")
      expect_identical(parse_yaml(small), (if (sign == "-") -1L else 1L) *
                         if (base == "0x") 23L else 15L)
    }
  }
  expect_identical(parse_yaml(paste0("-", strrep("0", 10000))), 0L)
  # as many digits after a decimal point round to the nearest double
  expect_identical(parse_yaml(paste0("0.", nines)), 1)
  expect_identical(parse_yaml(paste0("1", strrep("0", 10000), "e-10000")), 1)
})

test_that("a million empty mappings", {
  value <- parse_yaml(strrep("- {}\n", 1e6))
  expect_length(value, 1e6)
  expect_identical(value[[1e6]], setNames(list(), character()))
  expect_true(all(lengths(value) == 0L))
})

test_that("native strings that are not UTF-8 are refused, never escaped", {
  skip_if_not(l10n_info()[["UTF-8"]], "the session is not UTF-8")
  bad <- "a\xffb"
  latin1 <- "caf\xe9"
  Encoding(latin1) <- "latin1"
  # the reader refuses the byte where it stands
  for (text in list(paste0("k: ", bad), c("a: 1", paste0("k: ", bad)))) {
    e <- expect_error(parse_yaml(text), class = "kelvor_error")
    expect_identical(e$code, "syntax")
    expect_identical(c(e$line, e$column), c(length(text), 5L))
    expect_match(e$message, "Invalid UTF-8 sequence$")
  }
  expect_identical(parse_yaml(c("a: caf\u00e9", "b: 1")), list(a = "caf\u00e9", b = 1L))
  # other lines are still translated when one is refused
  e <- expect_error(parse_yaml(c(paste0("k: ", latin1, " \u00e9"), paste0("j: ", bad))), class = "kelvor_error")
  expect_identical(c(e$line, e$column), c(2L, 5L))
  expect_identical(parse_yaml(c(paste0("k: ", latin1), "j: 1")), list(k = "caf\u00e9", j = 1L))
})

# Native memory, interrupts and the session's encoding

test_that("a failed parse frees its native memory at once, not at the next collection", {
  # the reader keeps every document of this stream (tens of MB of nodes),
  # and the conversion fails on the first one at once
  text <- paste0("{a: 1, a: 2}\n---\n", strrep("- [a, b, c]\n", 1e5))
  expect_error(parse_yaml(text, multi = TRUE), class = "kelvor_error")
  # kept until a collection, twenty such failures grow by about a gigabyte
  expect_lt(growth_over_failures(function() parse_yaml(text, multi = TRUE)), 100)
  expect_lt(growth_over_failures(function() parse_yaml(text, max_nodes = 10)), 100)
})

test_that("small inputs reuse one reader, which every failure hands back", {
  small <- "a: [1, 2]\nb: {c: d}\n"
  expected <- list(a = c(1L, 2L), b = list(c = "d"))
  expect_identical(parse_yaml(small), expected)
  # failing in the conversion (a duplicate key) and in the reader
  expect_error(parse_yaml("{a: 1, a: 2}"), class = "kelvor_error")
  expect_identical(parse_yaml(small), expected)
  expect_error(parse_yaml("[unclosed"), class = "kelvor_parse_error")
  expect_identical(parse_yaml(small), expected)
  # a large input reads on its own, between small ones
  large <- strrep("- [a, b]\n", 2e5)
  expect_length(parse_yaml(large), 2e5)
  expect_identical(parse_yaml(c(small, "---", "x")[1], multi = TRUE), list(expected))
  # a failing small parse repeated leaves no memory behind
  expect_lt(growth_over_failures(function() parse_yaml("{a: 1, a: 2}"), times = 200), 5)
})

test_that("a long parse stops at a time limit, without a result or memory left behind", {
  # reading this alone takes longer than the limit: the limit is met inside
  # the call, which then ends with R's error and no value
  text <- strrep("- [a, b, c]\n", 2e6)
  stopped <- function() {
    result <- "unset"
    setTimeLimit(elapsed = 0.25, transient = TRUE)
    error <- tryCatch(result <- parse_yaml(text), error = identity)
    setTimeLimit()
    list(message = conditionMessage(error), result = result)
  }
  expect_identical(stopped(), list(message = "reached elapsed time limit", result = "unset"))
  # where the limit strikes varies from call to call, and the allocator
  # keeps what the furthest call took: resident size settles after a few
  # calls, while memory kept by each call would grow by hundreds of MB here
  expect_lt(growth_over_failures(stopped, times = 10, warmup = 6), 150)
})

test_that("in a session that is not UTF-8, UTF-8 bytes are read as UTF-8, never as escapes", {
  path <- tempfile(fileext = ".yml")
  on.exit(unlink(path))
  # "k: café" and "j: [café]" in UTF-8, then a line with the Latin-1 byte E9
  writeBin(as.raw(c(0x6b, 0x3a, 0x20, 0x63, 0x61, 0x66, 0xc3, 0xa9, 0x0a,
                    0x6a, 0x3a, 0x20, 0x5b, 0x63, 0x61, 0x66, 0xc3, 0xa9, 0x5d, 0x0a,
                    0x62, 0x3a, 0x20, 0xe9, 0x0a)), path)
  code <- c(
    sprintf("lines <- readLines('%s')", path),
    "one <- parse_yaml(paste(lines[1:2], collapse = '\\n'))",
    "many <- parse_yaml(lines[1:2])",
    "cat(l10n_info()[['UTF-8']], hex(one$k), hex(one$j), Encoding(one$k), '\\n')",
    "cat(identical(one, many), hex(names(parse_yaml(sub('k', 'caf\\xc3\\xa9', lines[1])))), '\\n')",
    "cat(code(parse_yaml(lines[3])), code(parse_yaml(lines)), '\\n')"
  )
  out <- run_child(code, env = "LC_ALL=C")
  expect_identical(out, c("FALSE 63 61 66 c3 a9 63 61 66 c3 a9 UTF-8 ",
                          "TRUE 63 61 66 c3 a9 ",
                          "invalid_input invalid_input "))
})

# The reader's strictness beyond the test suite, as R sees it.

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
    e <- expect_error(parse_yaml(case[[1]]), class = "kelvor_parse_error")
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
    e <- expect_error(parse_yaml(case[[1]]), class = "kelvor_parse_error")
    expect_identical(e$code, "syntax")
    expect_identical(c(e$line, e$column), c(case[[2]], case[[3]]))
    expect_match(e$message, case[[4]], fixed = TRUE)
  }
  # a NUL byte in UTF-8 input is still refused before the reader sees it
  e <- expect_error(parse_yaml(c(charToRaw("ab: 1\nc: x"), as.raw(0), charToRaw("y"))),
                    class = "kelvor_error")
  expect_identical(e$code, "embedded_nul")
  expect_identical(c(e$line, e$column), c(2L, 5L))
})

test_that("merge keys add the pairs of mappings; written keys and earlier merges win", {
  base <- "a: &a {x: 1, y: 1}\nb: &b {y: 2, z: 2}\n"
  cases <- list(
    # one mapping; the key written in place wins, wherever it stands
    list("c:\n  w: 0\n  <<: *a\n  x: 9", list(w = 0L, y = 1L, x = 9L)),
    # a sequence of mappings: the earlier one wins
    list("c:\n  <<: [*a, *b]", list(x = 1L, y = 1L, z = 2L)),
    list("c:\n  <<: [*b, *a]", list(y = 2L, z = 2L, x = 1L)),
    # two merge keys in one mapping are not duplicates; the first wins
    list("c:\n  <<: *b\n  <<: *a", list(y = 2L, z = 2L, x = 1L)),
    # a merged mapping written in place, and a merged mapping that merges
    list("c:\n  <<: {q: 1}", list(q = 1L)),
    list("c: &c\n  <<: *a\n  q: 3\nd:\n  <<: *c", list(x = 1L, y = 1L, q = 3L)),
    # "<<" quoted or tagged as a string is an ordinary key
    list("c:\n  '<<': 1", list("<<" = 1L)),
    list("c:\n  !!str <<: 1", list("<<" = 1L)),
    list("c:\n  !!merge x: {k: 1}", list(k = 1L)),
    list("c:\n  <<: []", setNames(list(), character()))
  )
  for (case in cases) {
    value <- parse_yaml(paste0(base, case[[1]]))
    result <- value[[length(value)]]
    expect_identical(result, case[[2]], info = case[[1]])
  }
  expect_identical(parse_yaml("d: &d {a: 1}\ne:\n  <<: *d", merge_keys = FALSE)$e,
                   list("<<" = list(a = 1L)))
  expect_identical(query_yaml("d: &d {a: 1}\ne:\n  <<: *d\n  b: 2", "/e"),
                   list(list(a = 1L, b = 2L)))
})

test_that("merged mappings with collection keys give a kelvor_map", {
  m <- parse_yaml("a: &a {x: 1}\nc:\n  <<: *a\n  <<: {x: 2, q: 3}\n  ? [1]\n  : v")$c
  expect_s3_class(m, "kelvor_map")
  expect_identical(unclass(m), list(keys = list("x", "q", 1L), values = list(1L, 3L, "v")))
  m <- parse_yaml("a: &a {? [1]: p, k: 1}\nc:\n  <<: *a\n  ? [1]\n  : q")$c
  expect_identical(unclass(m), list(keys = list("k", 1L), values = list(1L, "q")))
})

test_that("a merge key's value must be mappings, and explicit keys stay checked", {
  bad <- list(
    list("c:\n  <<: 5", 2L, 7L), list("c:\n  <<:", 2L, 3L),
    list("c:\n  <<: [{a: 1}, 3]", 2L, 16L), list("s: &s [1]\nc:\n  <<: *s", 3L, 7L)
  )
  for (case in bad) {
    e <- expect_error(parse_yaml(case[[1]]), class = "kelvor_error")
    expect_identical(e$code, "merge", info = case[[1]])
    expect_identical(c(e$line, e$column), c(case[[2]], case[[3]]), info = case[[1]])
  }
  e <- expect_error(parse_yaml("c:\n  a: 1\n  <<: {a: 2}\n  a: 3"), class = "kelvor_error")
  expect_identical(c(e$code, e$line, e$column), c("duplicate_key", "4", "3"))
  expect_identical(parse_yaml("c:\n  a: 1\n  <<: {a: 2, b: 2}\n  a: 3", duplicate_keys = TRUE)$c,
                   list(a = 1L, b = 2L, a = 3L))
  expect_error(parse_yaml("d: &d {a: 1}\ne:\n  <<: *d", aliases = "error"), class = "kelvor_error")
  e <- expect_error(parse_yaml("e: &e\n  <<: *e"), class = "kelvor_error")
  expect_identical(e$code, "alias_cycle")
})

test_that("merged aliases count toward max_nodes like any alias expansion", {
  # nine levels, each merging the one before twice: 2^9 copies
  lines <- "l0: &l0 {a: 1}"
  for (i in 1:9) {
    lines <- c(lines, sprintf("l%d: &l%d {<<: [*l%d, *l%d], k%d: 1}", i, i, i - 1, i - 1, i))
  }
  e <- expect_error(parse_yaml(lines, max_nodes = 500), class = "kelvor_error")
  expect_identical(e$code, "limit_nodes")
  expect_length(parse_yaml(lines)$l9, 10L)
  gctorture(TRUE)
  value <- parse_yaml("a: &a {x: 1, ? [k]: 2}\nb: {<<: [*a, {y: 3}], x: 0}")
  gctorture(FALSE)
  expect_identical(unclass(value$b), list(keys = list("k", "y", "x"),
                                          values = list(2L, 3L, 0L)))
})

test_that("YAML 1.1 typing: each form under version 1.1 and under 1.2", {
  # text, value by YAML 1.1, value by YAML 1.2
  cases <- list(
    list("y", TRUE, "y"), list("Y", TRUE, "Y"), list("yes", TRUE, "yes"),
    list("Yes", TRUE, "Yes"), list("YES", TRUE, "YES"), list("n", FALSE, "n"),
    list("N", FALSE, "N"), list("no", FALSE, "no"), list("No", FALSE, "No"),
    list("NO", FALSE, "NO"), list("on", TRUE, "on"), list("On", TRUE, "On"),
    list("ON", TRUE, "ON"), list("off", FALSE, "off"), list("Off", FALSE, "Off"),
    list("OFF", FALSE, "OFF"), list("true", TRUE, TRUE), list("True", TRUE, TRUE),
    list("FALSE", FALSE, FALSE), list("tRue", "tRue", TRUE), list("yEs", "yEs", "yEs"),
    list("0755", 493L, 755L), list("-0755", -493L, -755L), list("0", 0L, 0L),
    list("0o17", "0o17", 15L), list("0b1010", 10L, "0b1010"), list("0x_1F", 31L, "0x_1F"),
    list("1_000", 1000L, "1_000"), list("+12", 12L, 12L), list("0xFF", 255L, 255L),
    list("1:30", 90L, "1:30"), list("-1:00:00", -3600L, "-1:00:00"),
    list("1:30.5", 90.5, "1:30.5"), list("1_000.5", 1000.5, "1_000.5"),
    list("1.5", 1.5, 1.5), list(".5", 0.5, 0.5), list("1.", 1, 1),
    list("1e3", "1e3", 1000), list("1.0e+3", 1000, 1000), list("1.0e3", "1.0e3", 1000),
    list(".inf", Inf, Inf), list("-.Inf", -Inf, -Inf), list(".NaN", NaN, NaN),
    list(".NAN", NaN, NaN), list(".nAn", ".nAn", NaN),
    list("~", NULL, NULL), list("null", NULL, NULL), list("Null", NULL, NULL),
    list("NULL", NULL, NULL), list("nULL", "nULL", NULL),
    list("2001-12-14", "2001-12-14", "2001-12-14"), list("'yes'", "yes", "yes"),
    list("12e03", "12e03", 12000)
  )
  for (case in cases) {
    expect_identical(parse_yaml(case[[1]], version = "1.1"), case[[2]], info = case[[1]])
    expect_identical(parse_yaml(case[[1]]), case[[3]], info = case[[1]])
    expect_identical(parse_yaml(paste0("%YAML 1.1\n--- ", case[[1]])), case[[2]],
                     info = case[[1]])
    expect_identical(parse_yaml(paste0("%YAML 1.1\n--- ", case[[1]]), version = "1.2"),
                     case[[3]], info = case[[1]])
  }
})

test_that("the %YAML directive types its own document; tags follow the version", {
  docs <- "%YAML 1.1\n--- [yes, 010]\n...\n--- [yes, 010]\n...\n%YAML 1.2\n--- [yes, 010]\n"
  expect_identical(parse_yaml(docs, multi = TRUE),
                   list(list(TRUE, 8L), list("yes", 10L), list("yes", 10L)))
  expect_identical(parse_yaml(docs, multi = TRUE, version = "1.1"), rep(list(list(TRUE, 8L)), 3))
  expect_identical(parse_yaml("[!!bool yes, !!int 0755, !!float 1:30, !!int 0o17, !!str yes]",
                              version = "1.1"),
                   list(TRUE, 493L, 90, 15L, "yes"))
  expect_identical(parse_yaml("{yes: no, on: 1}", version = "1.1"), list(yes = FALSE, on = 1L))
  expect_identical(parse_yaml("[0755, 0644]", version = "1.1"), c(493L, 420L))
  expect_identical(query_yaml("%YAML 1.1\n---\nmode: 0755", "mode"), 493L)
  e <- expect_error(parse_yaml("a", version = "1.3"), class = "kelvor_error")
  expect_identical(e$code, "invalid_input")
  expect_match(conditionMessage(e), "`version`", fixed = TRUE)
})

test_that("duplicate keys are refused in every mapping, keys compared by value", {
  cases <- list(
    list("a: 1\na: 2\n? [k]\n: v", 2L, 1L, "'a'"),
    list("null: 1\n~: 2", 2L, 1L, "null"),
    list("? [k]\n: 1\n? [k]\n: 2", 3L, 3L, "(a sequence)"),
    list("? {a: [1]}\n: 1\nb: 2\n? {a: [1]}\n: 3", 4L, 3L, "(a mapping)"),
    list("x: 1\n? [1]\n: 2\n'x': 3", 4L, 1L, "'x'")
  )
  for (case in cases) {
    e <- expect_error(parse_yaml(case[[1]]), class = "kelvor_error")
    expect_identical(list(e$code, e$line, e$column), list("duplicate_key", case[[2]], case[[3]]),
                     info = case[[1]])
    expect_match(conditionMessage(e), case[[4]], fixed = TRUE)
  }
  # keys of different values are not duplicates
  distinct <- c("? [k]\n: 1\n? [k, l]\n: 2", "1: a\n'1': b\n? [x]\n: c", "~: 1\n'': 2\n? [x]\n: 3")
  for (text in distinct) expect_s3_class(parse_yaml(text), "kelvor_map")
  m <- parse_yaml("~: 1\n~: 2", duplicate_keys = TRUE)
  expect_identical(unclass(m), list(keys = list(NULL, NULL), values = list(1L, 2L)))
})

test_that("aliases = \"error\" refuses aliases in keys as well as in values", {
  for (text in c("- &k a\n- {*k : 1}", "- &k a\n- {*k : 1, ? [x]: 2}", "- &k a\n- {*k : 1, <<: {}}")) {
    e <- expect_error(parse_yaml(text, aliases = "error"), class = "kelvor_error")
    expect_identical(c(e$code, e$line, e$column), c("alias", "2", "4"), info = text)
  }
  expect_identical(parse_yaml("- &k a\n- {*k : 1}"), list("a", list(a = 1L)))
})

test_that("handlers turn tagged values into the values to use", {
  handlers <- list(
    "!expr" = function(x) eval(str2lang(x), baseenv()),
    "tag:yaml.org,2002:timestamp" = function(x) as.Date(x),
    "!upper" = function(x) toupper(unlist(x)),
    "!pair" = function(x) paste(names(x), unlist(x), sep = "=")
  )
  text <- paste("a: !expr 1 + 2", "b: !!timestamp 2001-12-14", "c: !upper [a, b]",
                "d: !pair {k: v}", "e: !expr '2 * 3'", "f: &n !expr 10L", "g: *n",
                "h: [!expr 1L, 2L]", "i: !<!expr> 0L", sep = "\n")
  value <- parse_yaml(text, handlers = handlers)
  expect_identical(value, list(a = 3, b = as.Date("2001-12-14"), c = c("A", "B"), d = "k=v",
                               e = 6, f = 10L, g = 10L, h = list(1L, "2L"), i = 0L))
  # a handler gets the text of a scalar, untyped
  expect_identical(parse_yaml("!id 010", handlers = list("!id" = identity)), "010")
  expect_identical(parse_yaml("!id", handlers = list("!id" = identity)), "")
  # handlers run for values found by a query and for tags of a %TAG handle
  expect_identical(query_yaml("a: !expr 1 + 1", "a", handlers = handlers), 2)
  expect_identical(parse_yaml("%TAG !r! tag:example.com,2000:r/\n--- !r!x 1",
                              handlers = list("tag:example.com,2000:r/x" = function(x) "ok")),
                   "ok")
  # nothing runs without a handler: the tag stays on the value
  expect_identical(parse_yaml("!expr stop('no')"), structure("stop('no')", tag = "!expr"))
  expect_identical(parse_yaml("[!t yes, !t {a: 1}, !!timestamp 2001-12-14, !t ~]"),
                   list(structure("yes", tag = "!t"), structure(list(a = 1L), tag = "!t"),
                        structure("2001-12-14", tag = "tag:yaml.org,2002:timestamp"), NULL))
  expect_identical(parse_yaml("[!t true, true]"), list(structure(TRUE, tag = "!t"), TRUE))
  e <- expect_error(parse_yaml("!expr 1", unsupported_tags = "error"), class = "kelvor_error")
  expect_identical(e$code, "unsupported_tag")
  expect_identical(parse_yaml("!expr 1", unsupported_tags = "error", handlers = handlers), 1)
  gctorture(TRUE)
  value <- parse_yaml("[!u a, !u [b], !k x, &v !u c, *v]",
                      handlers = list("!u" = function(x) toupper(unlist(x))))
  gctorture(FALSE)
  expect_identical(value, list("A", "B", structure("x", tag = "!k"), "C", "C"))
})

test_that("errors in handlers carry the node's place; bad handlers are refused", {
  handlers <- list("!expr" = function(x) eval(str2lang(x), baseenv()))
  e <- expect_error(parse_yaml("a: 1\nb: !expr stop('boom')", handlers = handlers),
                    class = "kelvor_error")
  expect_identical(list(e$code, e$line, e$column), list("handler", 2L, 4L))
  expect_identical(e$message, "Handler for tag '!expr' at line 2, column 4 failed: boom")
  path <- tempfile(fileext = ".yml")
  on.exit(unlink(path))
  writeLines(c("a: 1", "b: !expr stop('boom')"), path)
  e <- expect_error(read_yaml(path, handlers = handlers), class = "kelvor_error")
  expect_identical(e$message,
                   sprintf("%s:2:4: Handler for tag '!expr' at line 2, column 4 failed: boom", path))
  expect_identical(e$path, path)
  bad <- list(list(function(x) x), list(a = 1), list("!a" = identity, "!a" = identity),
              "!expr", list("!a" = identity, identity))
  for (handlers in bad) {
    e <- expect_error(parse_yaml("a", handlers = handlers), class = "kelvor_error")
    expect_identical(e$code, "invalid_input")
    expect_match(e$message, "`handlers`", fixed = TRUE)
  }
})
