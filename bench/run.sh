#!/usr/bin/env bash
# Runs the whole benchmark and prints one table.
#
#   bench/run.sh [--native-only | --r-only] [--budget SECONDS] [FILE...]
#   bench/run.sh --side-by-side [--rounds N] [--core N] [FILE...]
#
# Builds the library with benchmarks on in build-bench/, writes the corpus
# into bench/corpus/ (unless FILEs are given, which are then measured
# instead), runs the native benchmark and the R benchmark, and prints their
# results as one Markdown table, also kept in build-bench/results.md.
#
# --budget: R cases whose time would exceed it are skipped, saying so
# (default 60 s; the CRAN package yaml grows faster than linearly).
# --side-by-side: instead, the parse of plinx against rapidyaml, libyaml and
# yaml-cpp in interleaved rounds pinned to one core (bench/side_by_side.cpp),
# on ci, records_5000, config and records unless FILEs are given; its
# tables are kept in build-bench/side_by_side.md.
# Needs what tools/setup.sh installs. Never run by CI: it takes minutes.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-bench"
corpus="$root/bench/corpus"
run_native=1
run_r=1
budget=60
side_by_side=0
side_args=()
files=()

while [ $# -gt 0 ]; do
  case "$1" in
    --native-only) run_r=0 ;;
    --r-only) run_native=0 ;;
    --budget) budget="${2:?--budget needs a value}"; shift ;;
    --side-by-side) side_by_side=1 ;;
    --rounds|--core) side_args+=("$1" "${2:?$1 needs a value}"); shift ;;
    -h|--help) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "run.sh: unknown option $1" >&2; exit 2 ;;
    *) files+=("$(cd "$(dirname "$1")" && pwd)/$(basename "$1")") ;;
  esac
  shift
done

step() { printf '\n== %s\n' "$*" >&2; }

machine() {
  local cpu mem
  cpu="$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
  mem="$(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo)"
  echo "Machine: ${cpu:-unknown CPU}, $(nproc) cores, $mem; $(uname -sr); $(c++ --version | head -1)"
}

load_start="$(cut -d' ' -f1-3 /proc/loadavg)"

step "building in $build"
cmake -S "$root" -B "$build" -DPLINX_BENCHMARKS=ON -DPLINX_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target plinx_bench plinx_bench_corpus plinx_side_by_side >/dev/null

if [ ${#files[@]} -eq 0 ]; then
  step "writing the corpus into $corpus"
  "$build/bench/plinx_bench_corpus" "$corpus"
fi

if [ "$side_by_side" = 1 ]; then
  [ ${#files[@]} -gt 0 ] || files=("$corpus"/{ci,records_5000,config,records}.yaml)
  step "side by side"
  {
    echo "$(machine); commit $(git -C "$root" rev-parse --short HEAD)"
    echo
    "$build/bench/plinx_side_by_side" ${side_args[@]+"${side_args[@]}"} --tsv "$build/side_by_side.tsv" "${files[@]}"
  } | tee "$build/side_by_side.md"
  exit 0
fi

if [ ${#files[@]} -eq 0 ]; then
  native_files=(ci config records records_5000 records_10000 records_20000 records_40000)
  native_files=("${native_files[@]/#/$corpus/}")
  native_files=("${native_files[@]/%/.yaml}")
  r_inputs=(--corpus "$corpus")
else
  native_files=("${files[@]}")
  r_inputs=("${files[@]}")
fi

tables=()
if [ "$run_native" = 1 ]; then
  step "native benchmark"
  rm -f "$build/native.tsv"
  # A failing row is reported in the table; it does not stop the run.
  "$build/bench/plinx_bench" --tsv "$build/native.tsv" "${native_files[@]}" || true
  [ -f "$build/native.tsv" ] && tables+=("$build/native.tsv")
fi

if [ "$run_r" = 1 ]; then
  step "installing kelvor into $build/Rlib"
  # From a copy of the tracked files, so no object file lands in src/.
  rm -rf "$build/pkg" "$build/Rlib"
  mkdir -p "$build/pkg" "$build/Rlib"
  (cd "$root" && git ls-files -co --exclude-standard | grep -v '^build' | tar cf - -T -) | tar xf - -C "$build/pkg"
  R CMD INSTALL -l "$build/Rlib" "$build/pkg" >"$build/r-install.log" 2>&1 ||
    { echo "run.sh: R CMD INSTALL failed, see $build/r-install.log" >&2; exit 1; }

  step "R benchmark (budget ${budget} s a case)"
  rm -f "$build/r.tsv"
  Rscript --vanilla "$root/bench/r_bench.R" --lib "$build/Rlib" --budget "$budget" --tsv "$build/r.tsv" \
    "${r_inputs[@]}" || true
  [ -f "$build/r.tsv" ] && tables+=("$build/r.tsv")
fi

if [ ${#tables[@]} -eq 0 ]; then
  echo "run.sh: no results" >&2
  exit 1
fi

step "results"
{
  echo "$(machine); $(R --version | head -1); load average $load_start at the start," \
    "$(cut -d' ' -f1-3 /proc/loadavg) at the end"
  echo
  Rscript --vanilla "$root/bench/report.R" "${tables[@]}"
} | tee "$build/results.md"
