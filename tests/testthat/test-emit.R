# Values as parse_yaml() gives them back, so that writing and reading must
# be the identity on each.
round_trip_values <- list(
  numbers = c(NaN, Inf, -Inf, 1 / 3, 0.1, 100, 1e21, 1e-300, 5e-324,
                 .Machine$double.xmax, 2^53, -2.5e-7, 123456789012345678),
  integers = c(0L, -1L, .Machine$integer.max, -.Machine$integer.max),
  doubles_near_int_limits = c(2147483648, -2147483648, 4294967296),
  logicals = c(TRUE, FALSE),
  typed_looking = c("true", "TRUE", "False", "null", "Null", "~", "1", "012",
                    "-7", "+3", "1e5", "0x1F", "0o17", ".inf", "-.Inf",
                    "+.NaN", ".5", "1.", "1_000", "yes", "on", "12abc", "-",
                    "+", ".", "?", ":"),
  awkward = c("", " lead", "trail ", "\ttab", "tab\t", "a\tb", "'single'",
              "\"double\"", "back\\slash", "line\nbreak", "two\n\nbreaks\n",
              "cr\r\nlf", "ctrl\001\037", "del\177", "- item", "key: value",
              "# comment", "a #b", "[x]", "{y}", "a, b", "&anchor", "*alias",
              "!tag", "|", ">", "%", "@at", "`tick", "---", "...", "last:"),
  unicode = c("\u00e9t\u00e9", "\u65e5\u672c\u8a9e", "emoji \U0001F600",
              "\ufeffbom", "x\u2028y", "nel\u0085", "nbsp\u00a0"),
  vectors = list(c(1.5, 2), 1:3, c(TRUE, FALSE), c("a", "b")),
  nested = list(
    a = list(b = list(c = "d", e = list(1L, "x", TRUE))),
    seqs = list(list(1L, 2:3), list()),
    maps = list(list(k = 1, l = list(m = "n")), list(o = "p"))
  ),
  empties = list(list(), structure(list(), names = character(0)),
                 list(inner = list(), named = structure(list(), names = character(0)))),
  typed_names = stats::setNames(as.list(1:8), c("true", "1", "null", " ", "a: b",
                                                "-", "x\ny", "\u00e9")),
  bigint = bigint("123456789012345678901234567890"),
  negative_bigint = bigint("-98765432109876543210")
)

test_that("values read back identical at every indentation", {
  for (indent in c(1L, 2L, 4L, 9L)) {
    for (name in names(round_trip_values)) {
      x <- round_trip_values[[name]]
      text <- format_yaml(x, indent = indent)
      expect_identical(parse_yaml(text), x,
                       label = sprintf("%s at indent %d:\n%s", name, indent, text))
    }
    for (s in c(round_trip_values$typed_looking, round_trip_values$awkward,
                round_trip_values$unicode)) {
      expect_identical(parse_yaml(format_yaml(s, indent = indent)), s)
      expect_identical(parse_yaml(format_yaml(list(s), indent = indent)), s)
    }
  }
  expect_identical(1 / parse_yaml(format_yaml(-0)), -Inf)
})

test_that("numbers are written exactly and always read back as their type", {
  cases <- list(
    list(1, "1.0"), list(1L, "1"), list(0.1, "0.1"),
    list(1 / 3, "0.3333333333333333"), list(1e21, "1.0e+21"), list(-0, "-0.0"),
    list(1e15, "1000000000000000.0"), list(1e16, "1.0e+16"), list(1e-5, "1.0e-5"),
    list(5e-324, "5.0e-324"),
    list(123456789012345678, "1.2345678901234568e+17"), list(NaN, ".nan"),
    list(Inf, ".inf"), list(-Inf, "-.inf"), list(NA, "null"),
    list(NA_integer_, "null"), list(NA_real_, "null"),
    list(NA_character_, "null"), list(NULL, "null"), list(TRUE, "true")
  )
  for (case in cases) {
    expect_identical(format_yaml(case[[1]]), paste0(case[[2]], "\n"))
  }
})

test_that("strings that would read back as another type are quoted", {
  quoted <- c("TRUE", "Null", "012", "1e5", "0x1F", "+.NaN", "", " a", "a ",
              "-", "?",
              # what YAML 1.1 readers type
              "yes", "No", "ON", "off", "y", "N", "yEs", "nULL", "1_000", "0755",
              "0b101", "1:30", "-1:30.5", ".iNf", "-.nAn", "2026-12-16",
              "2001-12-14t21:59:43.10-05:00", "2001-12-14 21:59:43.10 -5", "<<", "=")
  for (s in quoted) {
    expect_identical(format_yaml(s), paste0("\"", s, "\"\n"), label = s)
  }
  for (s in c("a\tb", "12abc", "+", ".", "Yesterday", "nonsense", "1:60", "2026-12")) {
    expect_identical(format_yaml(s), paste0(s, "\n"), label = s)
  }
})

test_that("vectors, lists and names give sequences and mappings", {
  expect_identical(format_yaml(c(a = 1, b = 2)), "a: 1.0\nb: 2.0\n")
  expect_identical(format_yaml(c(1, 2)), "- 1.0\n- 2.0\n")
  expect_identical(format_yaml(list(1)), "- 1.0\n")
  expect_identical(format_yaml(list()), "[]\n")
  expect_identical(format_yaml(character(0)), "[]\n")
  expect_identical(format_yaml(structure(list(), names = character(0))), "{}\n")
  expect_identical(format_yaml(list(`true` = 1L, `1` = 2L)), "\"true\": 1\n\"1\": 2\n")
  expect_identical(format_yaml(matrix(1:4, 2)), "- 1\n- 2\n- 3\n- 4\n")
  expect_identical(format_yaml(factor(c("x", "z", NA))), "- x\n- z\n- null\n")
  expect_identical(format_yaml(factor(c(a = "x", b = "z"))), "a: x\nb: z\n")
  expect_identical(format_yaml(list(s = list(list(a = 1L, b = 2L))), indent = 4),
                   "s:\n-   a: 1\n    b: 2\n")
})

test_that("the options shape the text and bad values are refused", {
  expect_identical(format_yaml(1L, explicit_start = TRUE, explicit_end = TRUE),
                   "---\n1\n...\n")
  for (bad in list(0, 10, 256, NA, 2.5, "2", c(2, 3), NULL)) {
    e <- expect_error(format_yaml(1, indent = bad), class = "kelvor_error")
    expect_identical(e$code, "invalid_input")
    expect_match(conditionMessage(e), "`indent` must be a whole number from 1 to 9")
  }
  expect_identical(expect_error(format_yaml(1, explicit_start = NA), class = "kelvor_error")$code,
                   "invalid_input")
  expect_identical(expect_error(format_yaml(1, explicit_end = "yes"), class = "kelvor_error")$code,
                   "invalid_input")
})

test_that("values YAML cannot carry are refused with classed conditions", {
  kmap <- structure(list(keys = list(list(1))), class = "kelvor_map")
  cases <- list(
    list(function(x) x, "unsupported_type", "type 'closure'."),
    list(new.env(), "unsupported_type", "type 'environment'."),
    list(quote(a + b), "unsupported_type", "type 'language'."),
    list(structure(new.env(), class = "R6"), "unsupported_type",
         "type 'environment' (class 'R6')."),
    list(kmap, "invalid_input", "A kelvor_map must be a list of two lists"),
    list(list(a = 1, 2), "partial_names", "element 2 has no name"),
    list(c(a = 1, 2), "partial_names", "element 2 has no name"),
    list(list(b = 1, a = 2, a = 3, b = 4), "duplicate_key", "names ('b')."),
    list(list(ok = list(x = 1, x = 2)), "duplicate_key", "names ('x') at x$ok."),
    list(bigint("1.5"), "invalid_input", "got '1.5'"),
    list(bigint(c("1", "2")), "invalid_input", "single non-NA string"),
    list(bigint(NA_character_), "invalid_input", "single non-NA string")
  )
  for (case in cases) {
    e <- expect_error(format_yaml(case[[1]]), class = "kelvor_error")
    expect_identical(e$code, case[[2]])
    expect_match(conditionMessage(e), case[[3]], fixed = TRUE)
    expect_s3_class(e, c("kelvor_emit_error", "kelvor_error", "error", "condition"),
                    exact = TRUE)
    expect_null(e$call)
    expect_null(e$path)
    expect_null(e$line)
  }
  e <- expect_error(format_yaml(1, data_frames = "wide"), class = "kelvor_emit_error")
  expect_identical(e$code, "invalid_input")
})

test_that("a value that cannot be written is reported where it is in x", {
  jobs <- list(jobs = list(build = list(steps = list("make", list(run = "ls")),
                                        when = new.env())))
  cases <- list(
    list(jobs, "type 'environment' at x$jobs$build$when."),
    list(list(list(1, list(f = sum))), "type 'builtin' at x[[1]][[2]]$f."),
    list(list(`a b` = list(`if` = quote(z))), "type 'symbol' at x$`a b`$`if`."),
    list(list(cfg = list(1, k = 2)), "partially named list or vector at x$cfg:"),
    list(structure(list(keys = list("k", list(1, sum)), values = list(1, 2)),
                   class = "kelvor_map"), "at x$keys[[2]][[2]]."),
    list(data.frame(a = 1:2, f = I(list(1, mean))), "at x$f[[2]]."),
    list(list(deep = rep(list(list(a = list(b = list(c = 1)))), 1)), NA)
  )
  for (case in cases[-length(cases)]) {
    e <- expect_error(format_yaml(case[[1]]), class = "kelvor_emit_error")
    expect_match(conditionMessage(e), case[[2]], fixed = TRUE)
  }
  # a path too long for the message keeps its innermost steps
  long <- list(f = sum)
  for (i in 1:200) long <- list(level_with_a_long_name = long)
  e <- expect_error(format_yaml(long), class = "kelvor_emit_error")
  expect_match(conditionMessage(e), "at x[.]{3}([$]level_with_a_long_name)+[$]f[.]$")
  expect_lt(nchar(conditionMessage(e)), 512)
})

test_that("NA is null in every vector type, named or not", {
  x <- list(l = NA, i = NA_integer_, d = NA_real_, s = NA_character_,
            f = factor(NA), date = as.Date(NA), time = as.POSIXct(NA),
            v = c(1L, NA), named = c(a = NA, b = TRUE))
  expect_identical(
    format_yaml(x),
    paste0("l: null\ni: null\nd: null\ns: null\nf: null\ndate: null\n",
           "time: null\nv:\n- 1\n- null\nnamed:\n  a: null\n  b: true\n"))
})

test_that("dates, times and durations are written as YAML timestamps and numbers", {
  cases <- list(
    list(as.Date("2026-12-16"), "2026-12-16"),
    list(as.Date("1969-07-20"), "1969-07-20"),
    list(as.POSIXct("2026-12-16 10:15:00", tz = "UTC"), "2026-12-16T10:15:00Z"),
    list(as.POSIXct("2026-12-16 10:15:00.25", tz = "UTC"), "2026-12-16T10:15:00.25Z"),
    list(as.POSIXct("2026-12-16 10:15:00", tz = "Europe/Oslo"),
         "2026-12-16T10:15:00+01:00"),
    list(as.POSIXct("2026-06-16 10:15:00", tz = "America/St_Johns"),
         "2026-06-16T10:15:00-02:30"),
    list(as.POSIXlt("2026-06-16 10:15:00.5", tz = "Europe/Oslo"),
         "2026-06-16T10:15:00.5+02:00"),
    list(.POSIXct(-0.5, tz = "UTC"), "1969-12-31T23:59:59.5Z"),
    list(.POSIXct(1.9999999, tz = "UTC"), "1970-01-01T00:00:02Z"),
    list(as.difftime(5, units = "mins"), "300.0"),
    list(as.difftime(1.5, units = "secs"), "1.5")
  )
  for (case in cases) {
    expect_identical(format_yaml(case[[1]]), paste0(case[[2]], "\n"),
                     label = format(case[[1]]))
  }
  days <- as.Date(c(a = "2026-12-16", b = NA))
  expect_identical(format_yaml(days), "a: 2026-12-16\nb: null\n")
  # the same text in a character vector stays a quoted string
  expect_identical(format_yaml(list(as.Date("2026-12-16"), "2026-12-16")),
                   "- 2026-12-16\n- \"2026-12-16\"\n")
  # Sys.time() keeps its microseconds and reads back as the same instant
  now <- Sys.time()
  text <- parse_yaml(format_yaml(now))
  back <- as.POSIXct(sub("Z$", "", sub("T", " ", text)), tz = "UTC",
                     format = "%Y-%m-%d %H:%M:%OS")
  expect_lt(abs(as.double(back) - as.double(now)), 1e-6)
})

test_that("other classed vectors and lists give their underlying values", {
  expect_identical(format_yaml(structure(c(a = 1.5, b = 2), class = "units",
                                         units = "m")), "a: 1.5\nb: 2.0\n")
  expect_identical(format_yaml(I(c("x", "z"))), "- x\n- z\n")
  expect_identical(format_yaml(structure(list(m = 1L), class = "config")), "m: 1\n")
  expect_identical(format_yaml(table(c("a", "b", "a"))), "a: 2\nb: 1\n")
})

test_that("a kelvor_map is written back as the mapping it was read from", {
  texts <- c("? [a, b]\n: 1\nc: 2\n? null\n: 3\n",
             "? {k: v}\n: [1, 2]\n",
             "- ? [x, y]\n  : deep\n")
  for (text in texts) {
    value <- parse_yaml(text)
    expect_identical(parse_yaml(format_yaml(value)), value, label = text)
  }
  empty <- structure(list(keys = list(), values = list()), class = "kelvor_map")
  expect_identical(format_yaml(empty), "{}\n")
})

test_that("strings that are not UTF-8 are refused, never written raw", {
  bytes <- "caf\xe9"
  Encoding(bytes) <- "bytes"
  broken <- "caf\xe9"
  Encoding(broken) <- "UTF-8"
  for (x in list(bytes, broken, list(a = broken), structure(list(1), names = broken))) {
    e <- expect_error(format_yaml(x), class = "kelvor_error")
    expect_identical(e$code, "invalid_input")
    expect_match(conditionMessage(e), "UTF-8")
  }
  latin1 <- "caf\xe9"
  Encoding(latin1) <- "latin1"
  text <- format_yaml(latin1)
  expect_identical(Encoding(text), "UTF-8")
  expect_identical(parse_yaml(text), "caf\u00e9")
})

test_that("unmarked strings of a UTF-8 session are written as the UTF-8 they hold", {
  skip_if_not(l10n_info()[["UTF-8"]], "the session is not UTF-8")
  marked <- list("caf\u00e9" = c("\u00e9t\u00e9", "na\u00efve: yes"), plain = "x")
  native <- marked
  names(native) <- `Encoding<-`(names(native), "unknown")
  native[[1]] <- `Encoding<-`(native[[1]], "unknown")
  expect_identical(Encoding(native[[1]]), c("unknown", "unknown"))
  text <- format_yaml(native)
  expect_identical(text, format_yaml(marked))
  expect_identical(parse_yaml(text), marked)
})

test_that("long named lists with a late duplicate report it", {
  keys <- sprintf("k%05d", 1:20000)
  x <- as.list(seq_along(keys))
  names(x) <- keys
  expect_identical(parse_yaml(format_yaml(x)), x)
  names(x)[20000] <- "k00007"
  e <- expect_error(format_yaml(x), class = "kelvor_error")
  expect_match(conditionMessage(e), "('k00007')", fixed = TRUE)
})

test_that("write_yaml writes UTF-8 bytes to paths and connections", {
  x <- list(name = "\u00e9t\u00e9", n = 1:2)
  path <- tempfile(fileext = ".yml")
  on.exit(unlink(path))
  expect_identical(write_yaml(x, path), x)
  expect_identical(readBin(path, "raw", 100), charToRaw(enc2utf8(format_yaml(x))))
  expect_identical(read_yaml(path), x)

  write_yaml(x, file(path), indent = 4, explicit_start = TRUE)
  expect_identical(readLines(path, encoding = "UTF-8")[1:2],
                   c("---", "name: \u00e9t\u00e9"))

  con <- rawConnection(raw(0), "wb")
  write_yaml(list(a = 1L), con)
  expect_identical(rawToChar(rawConnectionValue(con)), "a: 1\n")
  close(con)

  expect_identical(expect_error(write_yaml(1, c("a", "b")), class = "kelvor_error")$code, "invalid_input")
  expect_identical(expect_error(write_yaml(1, 42), class = "kelvor_error")$code, "invalid_input")
  missing_dir <- file.path(tempfile(), "no", "such.yml")
  e <- expect_error(write_yaml(1, missing_dir), class = "kelvor_error")
  expect_identical(e$code, "io")
  expect_identical(e$path, missing_dir)
  expect_identical(expect_error(write_yaml(sum, path), class = "kelvor_error")$code, "unsupported_type")
})

test_that("native strings that are not UTF-8 are refused, never escaped", {
  skip_if_not(l10n_info()[["UTF-8"]], "the session is not UTF-8")
  # R would translate the byte FF into the four characters "<ff>"
  bad <- "a\xffb"
  for (x in list(bad, c("ok", bad), list(k = bad), setNames(list(1), bad))) {
    e <- expect_error(format_yaml(x), class = "kelvor_error")
    expect_identical(e$code, "invalid_input")
    expect_match(e$message, "not valid UTF-8")
  }
  latin1 <- "caf\xe9"
  Encoding(latin1) <- "latin1"
  expect_identical(format_yaml(latin1), "caf\u00e9\n")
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
  expect_identical(expect_error(format_yaml(nest(20000)), class = "kelvor_error")$code, "emit")
  # deeper than the conversion's stack allows: R's own error, caught
  outcome <- tryCatch(format_yaml(nest(100000)), error = function(e) "error")
  expect_identical(outcome, "error")
  expect_identical(format_yaml(list(1L)), "- 1\n")
})

test_that("writes survive garbage collection at every allocation", {
  values <- list(
    list(a = 1:3, b = list(c = "x", d = c(TRUE, NA)), e = NULL),
    c(x = 1.5, y = 1e300), factor(c("u", "v")), bigint("123456789012345678901234567890"),
    list("true", "caf\u00e9", character(0), setNames(list(), character())),
    list(day = as.Date("2026-12-16"), frame = data.frame(a = 1:2, row.names = c("p", "q")),
         map = structure(list(keys = list(list(1, 2)), values = list("v")),
                         class = "kelvor_map"))
  )
  expected <- lapply(values, format_yaml)
  gctorture(TRUE)
  results <- lapply(values, format_yaml)
  failed <- tryCatch(format_yaml(list(a = 1, a = 2)), kelvor_error = function(e) e$code)
  where <- tryCatch(format_yaml(list(a = list(`b c` = sum))),
                    kelvor_error = function(e) conditionMessage(e))
  gctorture(FALSE)
  expect_identical(results, expected)
  expect_identical(failed, "duplicate_key")
  expect_match(where, "at x$a$`b c`.", fixed = TRUE)
})

test_that("a failed write frees its native memory at once, not at the next collection", {
  # the document holds 300000 strings when the function at the end is met
  x <- c(as.list(as.character(seq_len(3e5))), list(function() 1))
  expect_identical(expect_error(format_yaml(x), class = "kelvor_error")$code, "unsupported_type")
  # kept until a collection, twenty such failures grow by about 700 MB
  expect_lt(growth_over_failures(function() format_yaml(x)), 100)
})

test_that("a long write stops at a time limit, without a result", {
  # building the document alone takes longer than the limit
  x <- as.list(seq_len(3e6))
  result <- "unset"
  setTimeLimit(elapsed = 0.25, transient = TRUE)
  error <- tryCatch(result <- format_yaml(x), error = identity)
  setTimeLimit()
  expect_identical(conditionMessage(error), "reached elapsed time limit")
  expect_identical(result, "unset")
})

test_that("in a session that is not UTF-8, UTF-8 bytes are written as UTF-8, never as escapes", {
  code <- c(
    "cafe <- 'caf\\xc3\\xa9'",
    "cat(l10n_info()[['UTF-8']], Encoding(cafe), hex(format_yaml(list(k = cafe))), '\\n')",
    "cat(hex(format_yaml(setNames(list(1L), cafe))), '\\n')",
    "cat(code(format_yaml('caf\\xe9')), '\\n')"
  )
  out <- run_child(code, env = "LC_ALL=C")
  expect_identical(out, c("FALSE unknown 6b 3a 20 63 61 66 c3 a9 0a ",
                          "63 61 66 c3 a9 3a 20 31 0a ",
                          "invalid_input "))
})

test_that("data frames are written by columns or by rows and read back", {
  restore <- function(d) {
    rownames(d) <- d$rowname
    d$rowname <- NULL
    d
  }
  by_columns <- as.data.frame(parse_yaml(format_yaml(mtcars)))
  expect_identical(restore(by_columns), mtcars)
  rows <- parse_yaml(format_yaml(mtcars, data_frames = "rows"))
  expect_length(rows, nrow(mtcars))
  by_rows <- do.call(rbind, lapply(rows, as.data.frame))
  expect_identical(restore(by_rows), mtcars)

  # automatic row names are not written; others are, first
  expect_identical(format_yaml(data.frame(a = 1:2, b = c("x", NA))),
                   "a:\n- 1\n- 2\nb:\n- x\n- null\n")
  expect_identical(format_yaml(data.frame(a = 1:2, b = c("x", NA)), data_frames = "rows"),
                   "- a: 1\n  b: x\n- a: 2\n  b: null\n")
  expect_identical(format_yaml(data.frame(a = 3:2)[2, , drop = FALSE]),
                   "rowname: \"2\"\na: 2\n")
  # list columns hold nested values; factor and date columns their text
  d <- data.frame(id = 1:2, when = as.Date(c("2026-12-16", NA)),
                  kind = factor(c("a", "b")))
  d$extra <- list(1:2, list(k = "v"))
  expect_identical(
    format_yaml(d),
    paste0("id:\n- 1\n- 2\nwhen:\n- 2026-12-16\n- null\nkind:\n- a\n- b\n",
           "extra:\n-\n  - 1\n  - 2\n- k: v\n"))
  expect_identical(
    format_yaml(d, data_frames = "rows"),
    paste0("- id: 1\n  when: 2026-12-16\n  kind: a\n  extra:\n  - 1\n  - 2\n",
           "- id: 2\n  when: null\n  kind: b\n  extra:\n    k: v\n"))
  # empty frames
  expect_identical(format_yaml(data.frame()), "{}\n")
  expect_identical(format_yaml(data.frame(a = integer())), "a: []\n")
  expect_identical(format_yaml(data.frame(a = integer()), data_frames = "rows"), "[]\n")
  # a column that takes the row names' place is not overwritten
  clash <- data.frame(rowname = 1:2, row.names = c("p", "q"))
  expect_identical(expect_error(format_yaml(clash), class = "kelvor_emit_error")$code,
                   "duplicate_key")
})

test_that("what is written reads back alike in YAML 1.1 readers", {
  skip_if_not_installed("yaml")
  strings <- c("NO", "yes", "On", "off", "y", "n", "~", "null", "True", "1_000",
               "0755", "0o17", "0x1F", "1:30", "1.0", "1e3", ".inf", "-.Inf",
               ".NaN", "2026-12-16", "2001-12-14 21:59:43.10 -5", "<<", "=",
               "+1", "-.5", "12abc", "", " pad", "a: b", "- x", "#")
  # (the yaml package reads no subnormal doubles such as 5e-324)
  numbers <- c(1e-300, 1e20, 1e21, 0.1, 1 / 3, 1, 100, -2.5e-7,
               .Machine$double.xmax, 123456789012345678)
  value <- list(strings = strings, numbers = numbers, specials = c(Inf, -Inf, NaN),
                ints = c(0L, -7L, 2147483647L), flags = c(TRUE, FALSE),
                keys = stats::setNames(as.list(1:6), c("yes", "no", "on", "1_000", "<<",
                                                       "2026-12-16")))
  text <- format_yaml(value)
  expect_identical(parse_yaml(text), value)
  expect_identical(yaml::yaml.load(text), value)
})
