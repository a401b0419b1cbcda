compose <- "
services:
  - {name: web, image: nginx, replicas: 3, ports: [80, 443]}
  - {name: db, image: postgres, replicas: 1}
  - {name: cache, image: redis, replicas: 2}
jobs:
  build: {runs-on: ubuntu-latest}
  test: {runs-on: macos-latest}
"

test_that("queries select, in document order, the values of the matched nodes", {
  cases <- list(
    list("/jobs/*/runs-on", c("ubuntu-latest", "macos-latest")),
    list("**/image", c("nginx", "postgres", "redis")),
    list("/services[?@.replicas > 1]/name", c("web", "cache")),
    list("services[?@.name == 'db']/replicas", 1L),
    list("services[-1]/name", "cache"),
    list("services[::-1]/name", c("cache", "db", "web")),
    list("services[1:]/replicas", c(1L, 2L)),
    list("services[0]/ports/*", c(80L, 443L)),
    list("services[0]/ports/..", list(list(name = "web", image = "nginx", replicas = 3L,
                                           ports = c(80L, 443L)))),
    list("nothing/here", list())
  )
  for (case in cases) {
    expect_identical(query_yaml(compose, case[[1]]), case[[2]], info = case[[1]])
  }
})

test_that("matches simplify like a sequence, and keep their form when not asked to", {
  expect_identical(query_yaml(compose, "**/replicas", simplify = FALSE), list(3L, 1L, 2L))
  expect_identical(query_yaml(compose, "services[0]/*"),
                   list("web", "nginx", 3L, c(80L, 443L)))
  expect_identical(query_yaml("[1, 2.5, x]", "*"), list(1L, 2.5, "x"))
})

test_that("query_yaml() takes the options of parse_yaml()", {
  expect_identical(formals(query_yaml)[-(1:2)], formals(parse_yaml)[-1])
})

test_that("every document, or the first, is queried", {
  text <- "id: 1\n---\nid: 2\n---\nname: none\n"
  expect_identical(query_yaml(text, "id"), 1L)
  expect_identical(query_yaml(text, "id", multi = TRUE), list(1L, 2L, list()))
  expect_identical(query_yaml("", "id"), list())
  expect_identical(query_yaml("", "id", multi = TRUE), list())
  expect_identical(query_yaml("--- \n...\n", "id", multi = TRUE), list(list()))
})

test_that("options of the conversion apply to the matches", {
  text <- "a: &x {k: 1}\nb: *x\nbig: 123456789012345678901\n"
  expect_identical(query_yaml(text, "b"), list(list(k = 1L)))
  expect_error(query_yaml(text, "b", aliases = "error"), class = "kelvor_parse_error")
  expect_identical(query_yaml(text, "big", big_integers = "double"), 123456789012345678901)
  expect_error(query_yaml(text, "big", big_integers = "error"), class = "kelvor_parse_error")
  # the limit holds for the matched value, which nests three levels
  deep <- "a: [[[1]]]"
  expect_identical(query_yaml(deep, "a", max_depth = 3), list(list(list(1L))))
  expect_error(query_yaml(deep, "a", max_depth = 2), class = "kelvor_parse_error")
  # only the matched nodes count against max_nodes
  many <- paste0("big: [", paste(1:5000, collapse = ", "), "]\nsmall: 1\n")
  expect_identical(query_yaml(many, "small", max_nodes = 10), 1L)
  expect_error(query_yaml(many, "big", max_nodes = 10), class = "kelvor_parse_error")
})

test_that("invalid expressions are query errors with the offset of the problem", {
  cases <- list(
    list("x.y", "unexpected token", 1),
    list("a/", "expected step", 2),
    list("[?@.a = 1]", "expected ==", 6),
    list("[?(@.a > 1]", "unclosed parenthesis", 10),
    list("a[x]", "expected index, slice, or filter", 2)
  )
  for (case in cases) {
    e <- tryCatch(query_yaml(compose, case[[1]]), kelvor_query_error = identity)
    expect_s3_class(e, "kelvor_error")
    expect_identical(e$code, "query", info = case[[1]])
    expect_identical(e$offset, case[[3]], info = case[[1]])
    expect_match(conditionMessage(e), case[[2]], fixed = TRUE, info = case[[1]])
    expect_match(conditionMessage(e), paste0("\n  ", strrep(" ", case[[3]]), "\\^$"),
                 info = case[[1]])
  }
  # the expression is checked before the text is read
  expect_error(query_yaml("a: [", "x.y"), class = "kelvor_query_error")
  expect_error(query_yaml(compose, NA_character_), class = "kelvor_parse_error")
  expect_error(query_yaml(compose, c("a", "b")), class = "kelvor_parse_error")
  expect_error(query_yaml(compose), class = "kelvor_parse_error")
  # the routine checks the query too
  e <- tryCatch(.Call(kelvor:::kelvor_parse_, "a: 1", TRUE, TRUE, "expand", "bigint", "ignore",
                      FALSE, 1000, 0, 0, NULL, 1, TRUE, "1.2", NULL), kelvor_error = identity)
  expect_identical(e$code, "invalid_input")
})

test_that("read_yaml() takes a query and names the file in its errors", {
  path <- tempfile(fileext = ".yml")
  on.exit(unlink(path))
  writeLines(compose, path)
  expect_identical(read_yaml(path, query = "**/image"), c("nginx", "postgres", "redis"))
  expect_identical(read_yaml(path, query = "/jobs/*", multi = TRUE),
                   list(list(list(`runs-on` = "ubuntu-latest"), list(`runs-on` = "macos-latest"))))
  e <- tryCatch(read_yaml(path, query = "a b"), kelvor_query_error = identity)
  expect_identical(e$path, path)
  expect_identical(read_yaml(path)$jobs$test$`runs-on`, "macos-latest")
})

test_that("a query on a large document converts only what it selects", {
  rows <- sprintf("  - {id: %d, name: n%d, tags: [a, b, c]}", 1:20000, 1:20000)
  text <- paste(c("rows:", rows), collapse = "\n")
  ids <- query_yaml(text, "rows/*/id")
  expect_identical(ids, 1:20000)
  expect_identical(query_yaml(text, "rows[?@.id > 19998]/name"), c("n19999", "n20000"))
})
