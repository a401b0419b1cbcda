write_bytes <- function(bytes) {
  path <- tempfile(fileext = ".yml")
  writeBin(bytes, path)
  path
}

test_that("read_yaml reads the bytes of a file, with parse_yaml's options", {
  # parse_yaml's options, then the query and text in place of a file
  read_options <- formals(read_yaml)[-1]
  n <- length(read_options)
  expect_identical(read_options[-c(n - 1L, n)], formals(parse_yaml)[-1])
  expect_identical(names(read_options)[c(n - 1L, n)], c("query", "text"))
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

test_that("pipes, FIFOs and /proc files are read to their end", {
  skip_on_os("windows")
  expect_gt(length(read_yaml("/proc/self/status")), 5L)
  fifo <- tempfile()
  skip_if_not(system2("mkfifo", fifo) == 0L, "mkfifo failed")
  on.exit(unlink(fifo))
  system(sprintf("printf 'a: 1\\nb: [x, y]\\n' > %s &", shQuote(fifo)))
  expect_identical(read_yaml(fifo), list(a = 1L, b = c("x", "y")))
  con <- pipe("printf 'k: v\\n'")
  expect_identical(read_yaml(con), list(k = "v"))
})

test_that("gzip, bzip2 and xz files are decompressed, from paths and connections", {
  text <- "a: 1\nb: |+\n  kept\n\n"
  expected <- list(a = 1L, b = "kept\n\n")
  for (make in list(gzfile, bzfile, xzfile)) {
    path <- tempfile(fileext = ".yml")
    con <- make(path, "wb")
    writeBin(charToRaw(text), con)
    close(con)
    expect_identical(read_yaml(path), expected)
    expect_identical(read_yaml(file(path)), expected)
    expect_identical(read_yaml(gzfile(path)), expected)
    unlink(path)
  }
  # text that merely starts like a compressed stream is text
  expect_identical(read_yaml(write_bytes(charToRaw("BZh9: x\n"))), list(BZh9 = "x"))
  corrupt <- write_bytes(as.raw(c(0x1f, 0x8b, 1, 2, 3)))
  e <- expect_error(read_yaml(corrupt), class = "kelvor_error")
  expect_identical(c(e$code, e$path), c("io", corrupt))
})

test_that("text-mode connections keep final line feeds and refuse NUL bytes", {
  path <- write_bytes(charToRaw("a: |+\n  x\n\nb: 1\nc: |+\n  y\n\n"))
  con <- file(path, "r")
  value <- read_yaml(con)
  close(con)
  expect_identical(value, list(a = "x\n\n", b = 1L, c = "y\n\n"))
  expect_identical(read_yaml(textConnection(c("k: |+", "  v", ""))), list(k = "v\n\n"))
  writeBin(as.raw(c(0x61, 0x3a, 0x0a, 0x62, 0x3a, 0x20, 0x78, 0x00, 0x79, 0x0a)), path)
  con <- file(path, "r")
  e <- expect_error(suppressWarnings(read_yaml(con)), class = "kelvor_error")
  close(con)
  expect_identical(list(e$code, e$line), list("embedded_nul", 2L))
  e <- expect_error(read_yaml(path), class = "kelvor_error")
  expect_identical(e$code, "embedded_nul")
})

test_that("text can stand in place of a file", {
  expect_identical(read_yaml(text = "a: [1, 2]"), list(a = 1:2))
  expect_identical(read_yaml(text = c("- x", "- y")), c("x", "y"))
  e <- expect_error(read_yaml("x.yml", text = "a"), class = "kelvor_error")
  expect_identical(e$code, "invalid_input")
})

test_that("a CI file with merged defaults reads as its jobs are meant", {
  ci <- read_yaml(test_path("fixtures", "gitlab-ci.yml"))
  expect_identical(ci$build, list(image = "r-base:4.3", tags = "docker", retry = 2L,
                                  interruptible = TRUE,
                                  cache = list(key = "r-packages", paths = ".cache/R"),
                                  stage = "build", script = "R CMD build ."))
  # written keys win over merged ones; the earlier merge wins over the later
  expect_identical(ci$test$retry, 1L)
  expect_identical(ci$test$cache$key, "r-packages")
  expect_identical(ci$deploy[c("image", "interruptible", "retry", "only")],
                   list(image = "alpine:3.19", interruptible = FALSE, retry = 2L, only = "main"))
  expect_false(any(vapply(ci[-1], function(job) "<<" %in% names(job), logical(1))))
  literal <- read_yaml(test_path("fixtures", "gitlab-ci.yml"), merge_keys = FALSE,
                       duplicate_keys = TRUE)
  expect_identical(names(literal$test)[1:2], c("<<", "<<"))
})

test_that("a compose file merges its x- extension blocks into the services", {
  compose <- read_yaml(test_path("fixtures", "docker-compose.yml"))
  web <- compose$services$web
  expect_identical(web$restart, "unless-stopped")
  expect_identical(web$logging$options, list("max-size" = "10m", "max-file" = "3"))
  expect_identical(web$ports, c("80:80", "443:443"))
  api <- compose$services$api
  expect_identical(api$environment, list(TZ = "UTC", LOG_LEVEL = "debug",
                                         DATABASE_URL = "postgres://db/app"))
  expect_identical(api$logging$driver, "json-file")
  expect_identical(compose$services$db$restart, "always")
  expect_identical(query_yaml(readLines(test_path("fixtures", "docker-compose.yml")),
                              "/services/*/image"),
                   c("nginx:1.25", "example/api:2.1", "postgres:16"))
})

test_that("a %YAML 1.1 file reads by YAML 1.1 types", {
  path <- test_path("fixtures", "yaml11.yml")
  settings <- read_yaml(path)
  expect_identical(settings, list(
    enabled = TRUE, debug = FALSE, verbose = FALSE, cache = TRUE, confirm = TRUE,
    legacy = FALSE, quoted = "yes", mode = 493L, umask = 18L, timeout = 90L,
    size = 1048576L, mask = 240L, ratio = 1500, version = 3.1, plain = "1e3",
    nothing = NULL, when = "2001-12-14"
  ))
  as_12 <- read_yaml(path, version = "1.2")
  expect_identical(as_12[c("enabled", "mode", "timeout", "plain")],
                   list(enabled = "yes", mode = 755L, timeout = "1:30", plain = 1000))
})

test_that("a config file's !expr values run only through a handler", {
  path <- test_path("fixtures", "config.yml")
  raw <- read_yaml(path)
  expect_identical(raw$default$workers, structure("2L * 4L", tag = "!expr"))
  handlers <- list("!expr" = function(x) eval(str2lang(x), envir = new.env()),
                   "tag:yaml.org,2002:timestamp" = as.Date)
  config <- read_yaml(path, handlers = handlers)
  expect_identical(config$default, list(app_name = "kelvor-demo", workers = 8L,
                                        data_dir = file.path("data", "raw"), debug = FALSE))
  expect_identical(config$production, list(workers = 16L, debug = FALSE,
                                           started = as.Date("2024-05-01")))
})
