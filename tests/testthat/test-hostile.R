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
    e <- catch_kelvor(parse_yaml(text))
    expect_identical(e$code, "limit_nodes", info = shape)
    expect_gte(e$line, 2L)
    # lifting the limit shares one value per anchor instead of copying it
    value <- parse_yaml(text, max_nodes = Inf, max_depth = 0)
    expect_identical(shapes[[shape]][[2]](value$l12), value$l11, info = shape)
  }

  # a chain of 100000 anchors, each holding an alias of the one before
  i <- seq_len(100000)
  chain <- c("a0: &a0 [x]", sprintf("a%d: &a%d [*a%d]", i, i, i - 1L))
  e <- catch_kelvor(parse_yaml(chain))
  expect_identical(c(e$code, e$line), c("limit_depth", "1000"))
  expect_identical(catch_kelvor(parse_yaml(chain, max_depth = 0))$code, "limit_nodes")
  value <- parse_yaml(chain, max_nodes = Inf, max_depth = 0)
  expect_identical(value$a100000[[1]], value$a99999)

  # a million aliases of one anchor, nested 999 deep
  many <- paste0("- &s s\n- ", strrep("[", 999), strrep("*s, ", 1e6), strrep("]", 999))
  value <- parse_yaml(many)
  inner <- value[[2]]
  for (k in 1:998) inner <- inner[[1]]
  # aliases are never simplified into a vector
  expect_identical(inner, as.list(rep("s", 1e6)))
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
    expect_identical(catch_kelvor(parse_yaml(cases[[name]]))$code, "limit_depth", info = name)
  }
  # without limits the reader keeps its state on the heap: a broken text is
  # still a syntax error, found at its end
  for (text in c(strrep("[", n), strrep("{a: ", n), paste0(strrep("- ", n), "[x"))) {
    e <- catch_kelvor(parse_yaml(text, max_depth = 0))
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
  e <- catch_kelvor(parse_yaml(paste0(key, ": 1\n", key, ": 2")))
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
      e <- catch_kelvor(parse_yaml(input))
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
    e <- catch_kelvor(parse_yaml(text, big_integers = "error"))
    expect_identical(e$code, "precision")
    expect_lte(nchar(e$message, type = "bytes"), 511L)
    for (base in c("0x", "0o")) {
      e <- catch_kelvor(parse_yaml(paste0(sign, base, strrep("7", 10000))))
      expect_identical(e$code, "limit_size")
      expect_identical(
        e$message,
        sprintf("A base-%d integer literal of 10000 digits is longer than kelvor converts (4096).",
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
  # R would translate the byte FF into the four characters "<ff>"
  bad <- "a\xffb"
  for (x in list(bad, c("ok", bad), list(k = bad), setNames(list(1), bad))) {
    e <- catch_kelvor(format_yaml(x))
    expect_identical(e$code, "invalid_input")
    expect_match(e$message, "not valid UTF-8")
  }
  latin1 <- "caf\xe9"
  Encoding(latin1) <- "latin1"
  expect_identical(format_yaml(latin1), "caf\u00e9\n")

  # read: the reader refuses the byte where it stands
  for (text in list(paste0("k: ", bad), c("a: 1", paste0("k: ", bad)))) {
    e <- catch_kelvor(parse_yaml(text))
    expect_identical(e$code, "syntax")
    expect_identical(c(e$line, e$column), c(length(text), 5L))
    expect_match(e$message, "Invalid UTF-8 sequence$")
  }
  expect_identical(parse_yaml(c("a: caf\u00e9", "b: 1")), list(a = "caf\u00e9", b = 1L))
  # other lines are still translated when one is refused
  e <- catch_kelvor(parse_yaml(c(paste0("k: ", latin1, " \u00e9"), paste0("j: ", bad))))
  expect_identical(c(e$line, e$column), c(2L, 5L))
  expect_identical(parse_yaml(c(paste0("k: ", latin1), "j: 1")), list(k = "caf\u00e9", j = 1L))
})

test_that("deeply nested R values are written, or refused with a condition", {
  nest <- function(depth) {
    x <- "leaf"
    for (i in seq_len(depth)) x <- list(x)
    x
  }
  # each level is indented one step deeper: the text grows with the square
  # of the depth, and past a bound the writer gives up instead
  text <- format_yaml(nest(3000))
  expect_identical(nchar(text, type = "bytes"), 3000L * 3001L + 5L)
  expect_identical(catch_kelvor(format_yaml(nest(20000)))$code, "emit")
  # deeper than the conversion's stack allows: R's own error, caught
  outcome <- tryCatch(format_yaml(nest(100000)), error = function(e) "error")
  expect_identical(outcome, "error")
  expect_identical(format_yaml(list(1L)), "- 1\n")
})
