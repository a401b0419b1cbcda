# R benchmark of kelvor against the CRAN package yaml, with bench::mark.
#
#   Rscript bench/r_bench.R [--lib DIR] [--budget SECONDS] [--tsv FILE]
#                           (--corpus DIR | FILE...)
#
# Pairs measured:   kelvor::parse_yaml  vs yaml::yaml.load   (text in memory)
#                   kelvor::read_yaml   vs yaml::read_yaml   (from the file)
#                   kelvor::format_yaml vs yaml::as.yaml     (the parsed value)
#
# With --corpus, parse_yaml runs on every corpus file, including the record
# sequences of growing length that show how the cost grows; read_yaml and
# format_yaml run on the three main files. Files given by path get all three.
#
# Every case runs in R processes of its own (this script with --case), so
# that one case's garbage, heap growth or crash cannot touch the next. One
# reports bench::mark's median time and the memory allocated by R
# (mem_alloc); another how far its resident size rose during one call. The
# resident peak also counts memory the packages take outside R's heap, and
# the many small R objects that mem_alloc, which sees only vectors R
# allocates one by one, leaves out; it is approximate, as R keeps freed
# pages for reuse.
#
# Budget: a case whose time would exceed it is skipped and says so. The time
# is estimated from the smaller inputs of the same family (records_5000 ..
# records_40000 and records) by the growth those showed; reading a file and
# parsing its text predict each other. A case still running after three
# times the budget (and half a minute to start) is stopped.

main <- function(args) {
  if (length(args) && args[[1]] == "--case") return(run_one_case(args[-1]))
  opts <- parse_args(args)
  use_lib(opts$lib)
  cases <- plan_cases(opts)
  rows <- run_cases(cases, opts)
  if (!is.null(opts$tsv)) {
    utils::write.table(rows, opts$tsv, sep = "\t", quote = FALSE, row.names = FALSE, na = "NA")
  }
  invisible(rows)
}

usage <- function() {
  stop("usage: r_bench.R [--lib DIR] [--budget SECONDS] [--tsv FILE] (--corpus DIR | FILE...)", call. = FALSE)
}

use_lib <- function(lib) {
  if (!is.null(lib) && nzchar(lib)) .libPaths(c(lib, .libPaths()))
  for (pkg in c("bench", "yaml", "kelvor")) {
    if (!requireNamespace(pkg, quietly = TRUE)) stop("package '", pkg, "' is not installed", call. = FALSE)
  }
}

parse_args <- function(args) {
  opts <- list(lib = NULL, budget = 60, tsv = NULL, corpus = NULL, files = character())
  i <- 1
  while (i <= length(args)) {
    a <- args[[i]]
    value <- if (i < length(args)) args[[i + 1]] else NA
    if (a %in% c("--lib", "--budget", "--tsv", "--corpus")) {
      if (is.na(value)) usage()
      opts[[sub("^--", "", a)]] <- value
      i <- i + 2
    } else if (startsWith(a, "--")) {
      usage()
    } else {
      opts$files <- c(opts$files, a)
      i <- i + 1
    }
  }
  opts$budget <- as.numeric(opts$budget)
  if (is.na(opts$budget) || opts$budget <= 0) usage()
  if (is.null(opts$corpus) && !length(opts$files)) usage()
  opts
}

# ------------------------------------------------------------------ plan

corpus_main <- c("ci.yaml", "config.yaml", "records.yaml")
corpus_growth <- c("records_5000.yaml", "records_10000.yaml", "records_20000.yaml", "records_40000.yaml")

# records_5000.yaml and records.yaml are one family: their times predict
# each other.
family_of <- function(path) sub("_[0-9]+$", "", tools::file_path_sans_ext(basename(path)))

plan_cases <- function(opts) {
  if (!is.null(opts$corpus)) {
    main_files <- file.path(opts$corpus, corpus_main)
    # The corpus generator writes only the record counts below its largest.
    growth_files <- Filter(file.exists, file.path(opts$corpus, corpus_growth))
    # Smaller inputs first, so that the larger ones can be estimated.
    parse_files <- c(main_files[1], growth_files, main_files[-1])
    other_files <- main_files
  } else {
    parse_files <- other_files <- opts$files
  }
  all_files <- unique(c(parse_files, other_files))
  missing <- all_files[!file.exists(all_files)]
  if (length(missing)) stop("missing input: ", paste(missing, collapse = ", "), call. = FALSE)
  c(
    lapply(parse_files, function(f) list(task = "parse", file = f)),
    lapply(other_files, function(f) list(task = "read", file = f)),
    lapply(other_files, function(f) list(task = "format", file = f))
  )
}

impls <- list(
  parse = c(ours = "kelvor::parse_yaml", peer = "yaml::yaml.load"),
  read = c(ours = "kelvor::read_yaml", peer = "yaml::read_yaml"),
  format = c(ours = "kelvor::format_yaml", peer = "yaml::as.yaml")
)

# ------------------------------------------------------- one case, alone

read_text <- function(file) {
  text <- readChar(file, file.size(file), useBytes = TRUE)
  Encoding(text) <- "UTF-8"
  text
}

# The input of a case, made before measuring so that it is not counted.
# Both writers get the same value: the one kelvor reads from the file.
prepare_input <- function(task, file) {
  switch(task,
    read = list(file = file),
    parse = list(text = read_text(file)),
    format = list(value = kelvor::parse_yaml(read_text(file)))
  )
}

make_call <- function(impl, input) {
  # Unforced, the argument would be prepared inside the first measured call.
  force(input)
  switch(impl,
    "kelvor::parse_yaml" = function() kelvor::parse_yaml(input$text),
    "yaml::yaml.load" = function() yaml::yaml.load(input$text),
    "kelvor::read_yaml" = function() kelvor::read_yaml(input$file),
    "yaml::read_yaml" = function() yaml::read_yaml(input$file),
    "kelvor::format_yaml" = function() kelvor::format_yaml(input$value),
    "yaml::as.yaml" = function() yaml::as.yaml(input$value),
    stop("unknown implementation ", impl)
  )
}

status_kb <- function(field) {
  lines <- tryCatch(readLines("/proc/self/status"), error = function(e) character())
  hit <- grep(paste0("^", field, ":"), lines, value = TRUE)
  if (!length(hit)) return(NA_real_)
  as.numeric(gsub("[^0-9]", "", hit[[1]]))
}

# Lowers the high-water mark of the resident size to the current size, so
# that the peak read later belongs to the measurement alone.
reset_peak <- function() {
  tryCatch(cat("5", file = "/proc/self/clear_refs"), error = function(e) NULL)
}

# Worker: --case MODE LIB TASK IMPL FILE, in a fresh R process. Prints one
# tab-separated line, "error message" on failure, else for MODE "mark"
# "ok median_s runs alloc_bytes" and for MODE "peak" "ok peak_bytes".
#
# The two modes need a process each: the peak must come from a first call,
# before anything has grown R's heap (later calls reuse resident pages),
# and bench::mark reports no allocations at all for an expression that the
# process has already run many times.
run_one_case <- function(args) {
  if (length(args) != 5) usage()
  mode <- args[[1]]
  lib <- args[[2]]
  task <- args[[3]]
  impl <- args[[4]]
  file <- args[[5]]
  out <- tryCatch(
    {
      use_lib(lib)
      input <- prepare_input(task, file)
      fun <- make_call(impl, input)
      if (mode == "peak") {
        invisible(gc())
        reset_peak()
        base <- status_kb("VmRSS")
        invisible(fun())
        sprintf("ok\t%.0f", (status_kb("VmHWM") - base) * 1024)
      } else {
        m <- bench::mark(fun(), min_iterations = 1, check = FALSE, memory = TRUE, filter_gc = FALSE)
        sprintf("ok\t%.9g\t%d\t%.0f", as.numeric(m$median), as.integer(m$n_itr), as.numeric(m$mem_alloc))
      }
    },
    error = function(e) paste0("error\t", gsub("[\t\n]", " ", conditionMessage(e)))
  )
  cat(out, "\n", sep = "")
}

this_script <- function() {
  arg <- grep("^--file=", commandArgs(trailingOnly = FALSE), value = TRUE)
  if (!length(arg)) stop("run this script with Rscript", call. = FALSE)
  normalizePath(sub("^--file=", "", arg[[1]]))
}

# Runs the worker in a new R process, stopped after `limit` seconds; the
# fields of its "ok" line, or a list with a note.
run_worker <- function(mode, task, impl, file, opts, limit) {
  rscript <- file.path(R.home("bin"), "Rscript")
  args <- c(
    "-k", "5", sprintf("%.0f", limit), rscript, "--vanilla", shQuote(this_script()), "--case", mode,
    shQuote(if (is.null(opts$lib)) "" else opts$lib), task, shQuote(impl), shQuote(file)
  )
  out <- suppressWarnings(system2("timeout", args, stdout = TRUE, stderr = FALSE))
  status <- attr(out, "status")
  line <- grep("^(ok|error)\t", out, value = TRUE)
  if (!is.null(status) && status %in% c(124, 137)) return(list(note = sprintf("stopped after %.0f s", limit)))
  if (!length(line)) {
    return(list(note = sprintf("failed: the R process ended without a result (status %s)", status %||% 0)))
  }
  parts <- strsplit(line[[1]], "\t", fixed = TRUE)[[1]]
  if (parts[[1]] == "error") return(list(note = paste("failed:", parts[[2]])))
  list(fields = as.numeric(parts[-1]))
}

# Measures one case: time and R allocations, then the resident peak.
measure <- function(task, impl, file, opts) {
  # bench::mark calls once more to profile memory, and the input is read
  # (for the writers also parsed) before that: allow for all of it.
  limit <- 3 * opts$budget + 30
  mark <- run_worker("mark", task, impl, file, opts, limit)
  if (!is.null(mark$note)) return(mark)
  peak <- run_worker("peak", task, impl, file, opts, limit)
  list(median = mark$fields[[1]], runs = as.integer(mark$fields[[2]]), alloc = mark$fields[[3]],
       peak = if (is.null(peak$note)) peak$fields[[1]] else NA_real_)
}

`%||%` <- function(a, b) if (is.null(a)) b else a

# ------------------------------------------------------------ the budget

# Reading a file and parsing its text cost about the same, so their results
# predict each other; writing is a road of its own.
road_of <- function(task) if (task == "format") "write" else "read"

# Earlier results of the same side (ours or the peer) on the same road and
# the same family of inputs, no larger than `file`.
same_line <- function(done, side, task, file) {
  done[done$side == side & done$road == road_of(task) & done$family == family_of(file) &
    done$bytes <= file.size(file), ]
}

# Time expected for `file` from the smaller inputs measured before: the
# growth between the two largest of them (never taken as better than
# linear) carried on to this size.
estimate_time <- function(done, side, task, file) {
  size <- file.size(file)
  fam <- same_line(done, side, task, file)
  fam <- fam[!is.na(fam$median_s) & fam$bytes < size, ]
  fam <- fam[order(fam$bytes), ]
  n <- nrow(fam)
  if (n == 0) return(NULL)
  last <- fam[n, ]
  k <- 1
  if (n >= 2 && fam$bytes[[n - 1]] < last$bytes) {
    k <- max(1, log(last$median_s / fam$median_s[[n - 1]]) / log(last$bytes / fam$bytes[[n - 1]]))
  }
  list(seconds = last$median_s * (size / last$bytes)^k, from = last$input, k = k)
}

# An earlier input of the same line that was stopped or skipped: this one,
# no smaller, would be too slow as well.
too_slow_before <- function(done, side, task, file) {
  prior <- same_line(done, side, task, file)
  prior <- prior[is.na(prior$median_s) & grepl("^(stopped|skipped)", prior$note), ]
  if (nrow(prior)) prior[1, ] else NULL
}

format_seconds <- function(s) {
  if (s >= 120) sprintf("%.0f min", s / 60) else sprintf("%.0f s", s)
}

# Why a case should not run, or NULL.
reason_to_skip <- function(done, side, case, budget) {
  if (case$task == "format") {
    # The writers need the value kelvor reads; where that was too slow or
    # failed there is nothing to write.
    read <- done[done$side == "ours" & done$task == "parse" & done$input == basename(case$file), ]
    if (nrow(read) && is.na(read$median_s[[1]])) return("not run: kelvor::parse_yaml gave no value")
  }
  slow <- too_slow_before(done, side, case$task, case$file)
  if (!is.null(slow)) {
    return(sprintf("skipped: already over the %.0f s budget on %s (%s)", budget, slow$input, slow$task))
  }
  est <- estimate_time(done, side, case$task, case$file)
  if (!is.null(est) && est$seconds > budget) {
    return(sprintf(
      "skipped: would take about %s, over the %.0f s budget (from %s, time growing as size^%.1f)",
      format_seconds(est$seconds), budget, est$from, est$k
    ))
  }
  NULL
}

run_cases <- function(cases, opts) {
  done <- data.frame(
    suite = character(), task = character(), impl = character(), input = character(),
    bytes = numeric(), median_s = numeric(), runs = integer(), peak_bytes = numeric(),
    alloc_bytes = numeric(), note = character(), side = character(), road = character(),
    family = character(), stringsAsFactors = FALSE
  )
  for (case in cases) {
    for (side in names(impls[[case$task]])) {
      impl <- impls[[case$task]][[side]]
      row <- list(
        suite = "R", task = case$task, impl = impl, input = basename(case$file),
        bytes = file.size(case$file), median_s = NA_real_, runs = NA_integer_,
        peak_bytes = NA_real_, alloc_bytes = NA_real_, note = "", side = side,
        road = road_of(case$task), family = family_of(case$file)
      )
      skip <- reason_to_skip(done, side, case, opts$budget)
      if (!is.null(skip)) {
        row$note <- skip
      } else {
        res <- measure(case$task, impl, case$file, opts)
        if (!is.null(res$note)) {
          row$note <- res$note
        } else {
          row[c("median_s", "runs", "peak_bytes", "alloc_bytes")] <- res[c("median", "runs", "peak", "alloc")]
        }
      }
      done[nrow(done) + 1, ] <- row
      message(sprintf(
        "%-7s %-20s %-20s %10s  %s", row$task, row$impl, row$input,
        if (is.na(row$median_s)) "-" else sprintf("%.4f s", row$median_s), row$note
      ))
    }
  }
  done[setdiff(names(done), c("side", "road", "family"))]
}

if (!interactive()) main(commandArgs(trailingOnly = TRUE))
