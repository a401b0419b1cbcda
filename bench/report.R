# Prints the results of the native and the R benchmark as one Markdown
# table, followed by the performance targets and whether they are met.
#
#   Rscript bench/report.R RESULTS.tsv...
#
# Input rows (tab-separated, with a header): suite task impl input bytes
# median_s runs peak_bytes alloc_bytes note, as written by plinx_bench and
# r_bench.R.

main <- function(files) {
  if (!length(files)) stop("usage: report.R RESULTS.tsv...", call. = FALSE)
  rows <- do.call(rbind, lapply(files, read_results))
  rows$ours <- is_ours(rows$impl)
  rows$speedup <- ours_speedup(rows)
  writeLines(results_table(rows))
  writeLines(c("", targets_text(rows)))
}

read_results <- function(file) {
  utils::read.delim(file, stringsAsFactors = FALSE, na.strings = "NA", quote = "",
                    colClasses = c(note = "character"))
}

is_ours <- function(impl) grepl("^(plinx_|kelvor::)", impl)

# For a peer's row: how many times longer the peer took than ours on the
# same task and input.
ours_speedup <- function(rows) {
  key <- paste(rows$suite, rows$task, rows$input)
  own <- rows[rows$ours & !is.na(rows$median_s), ]
  own_time <- own$median_s[match(key, paste(own$suite, own$task, own$input))]
  ifelse(rows$ours, NA_real_, rows$median_s / own_time)
}

fmt_time <- function(s) {
  ifelse(is.na(s), "–",
    ifelse(s < 1e-3, sprintf("%.1f µs", s * 1e6),
      ifelse(s < 1, sprintf("%.2f ms", s * 1e3), sprintf("%.2f s", s))))
}

fmt_num <- function(x, digits = 1) ifelse(is.na(x), "–", formatC(x, format = "f", digits = digits, big.mark = ","))

fmt_mb <- function(bytes) {
  mb <- bytes / 1e6
  ifelse(is.na(mb), "–", ifelse(mb < 10, sprintf("%.2f", mb), sprintf("%.1f", mb)))
}

results_table <- function(rows) {
  mbs <- rows$bytes / 1e6 / rows$median_s
  cells <- data.frame(
    suite = rows$suite,
    task = rows$task,
    implementation = rows$impl,
    input = rows$input,
    `input MB` = fmt_mb(rows$bytes),
    median = fmt_time(rows$median_s),
    `MB/s` = fmt_num(mbs, 1),
    `peak MB` = fmt_mb(rows$peak_bytes),
    `peak × input` = fmt_num(rows$peak_bytes / rows$bytes, 1),
    `R alloc MB` = fmt_mb(rows$alloc_bytes),
    `ours faster` = ifelse(is.na(rows$speedup), "", sprintf("%.1f×", rows$speedup)),
    note = ifelse(is.na(rows$note), "", gsub("|", "\\|", rows$note, fixed = TRUE)),
    check.names = FALSE, stringsAsFactors = FALSE
  )
  header <- paste0("| ", paste(names(cells), collapse = " | "), " |")
  rule <- paste0("|", paste(rep("---", ncol(cells)), collapse = "|"), "|")
  body <- apply(cells, 1, function(r) paste0("| ", paste(r, collapse = " | "), " |"))
  c(header, rule, body)
}

# ------------------------------------------------------------- targets

pick <- function(rows, suite, task, impl, input) {
  hit <- rows[rows$suite == suite & rows$task == task & rows$impl == impl & rows$input == input, ]
  if (nrow(hit)) hit[1, ] else NULL
}

ratio_line <- function(label, ours, peer, goal) {
  if (is.null(ours) || is.null(peer) || is.na(ours$median_s) || is.na(peer$median_s)) {
    return(sprintf("- %s: not measured", label))
  }
  r <- peer$median_s / ours$median_s
  sprintf("- %s: %.1f× (goal %g×) %s", label, r, goal, if (r >= goal) "met" else "NOT met")
}

targets_text <- function(rows) {
  out <- "Targets (ratios from this run):"
  for (input in c("config.yaml", "records.yaml")) {
    ours <- pick(rows, "native", "parse", "plinx_parse_stream", input)
    out <- c(out,
      ratio_line(sprintf("plinx parse vs libyaml on %s", input), ours,
                 pick(rows, "native", "parse", "libyaml yaml_parser_load", input), 4),
      ratio_line(sprintf("plinx parse vs yaml-cpp on %s", input), ours,
                 pick(rows, "native", "parse", "yaml-cpp YAML::LoadAll", input), 20))
    out <- c(out,
      ratio_line(sprintf("plinx_stream_dump vs plinx_stream_emit on %s", input),
                 pick(rows, "native", "dump", "plinx_stream_dump", input),
                 pick(rows, "native", "emit", "plinx_stream_emit", input), 1))
    if (!is.null(ours) && !is.na(ours$peak_bytes)) {
      x <- ours$peak_bytes / ours$bytes
      out <- c(out, sprintf("- plinx parse peak memory on %s: %.1f× the input (goal at most 8×) %s",
                            input, x, if (x <= 8) "met" else "NOT met"))
    }
  }
  out <- c(out, ratio_line("parse_yaml vs yaml::yaml.load on ci.yaml",
                           pick(rows, "R", "parse", "kelvor::parse_yaml", "ci.yaml"),
                           pick(rows, "R", "parse", "yaml::yaml.load", "ci.yaml"), 10))
  small <- pick(rows, "R", "parse", "kelvor::parse_yaml", "records_20000.yaml")
  large <- pick(rows, "R", "parse", "kelvor::parse_yaml", "records.yaml")
  if (!is.null(small) && !is.null(large) && !is.na(small$median_s) && !is.na(large$median_s)) {
    g <- large$median_s / small$median_s
    out <- c(out, sprintf("- parse_yaml growth, records.yaml over records_20000.yaml: %.1f× the time for %.1f× the input (goal at most 10×) %s",
                          g, large$bytes / small$bytes, if (g <= 10) "met" else "NOT met"))
  } else {
    out <- c(out, "- parse_yaml growth, records.yaml over records_20000.yaml: not measured")
  }
  for (input in c("ci.yaml", "config.yaml", "records.yaml")) {
    out <- c(out, ratio_line(sprintf("format_yaml vs yaml::as.yaml on %s", input),
                             pick(rows, "R", "format", "kelvor::format_yaml", input),
                             pick(rows, "R", "format", "yaml::as.yaml", input), 5))
  }
  out
}

if (!interactive()) main(commandArgs(trailingOnly = TRUE))
