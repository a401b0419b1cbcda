#!/usr/bin/env bash
# Times the plinx command-line tool's json command next to the library's
# own rows for the same work, and prints one Markdown table.
#
#   bench/cli_json.sh [--runs N] [FILE...]
#
# Without FILEs it measures config.yaml and records.yaml of the benchmark
# corpus (bench/corpus/, written when missing). Every figure is a median
# of N runs (default 5):
#   read         cat FILE >/dev/null: reading the file
#   plinx check  the tool: reading and parsing, no output
#   plinx json   the tool: reading, parsing, writing the JSON to a file
#   library      plinx_bench --only plinx_parse_stream,json: parse + json,
#                warm (its usual median, first run dropped) and cold (the
#                first run in a fresh process, which pays for touching
#                fresh memory as the tool does)
# The tool's columns are whole processes: they also hold starting, freeing
# the parsed documents (about ten times the input) and exiting, which the
# library's rows, timed around one call, leave out.
# Never run by CI.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-bench"
corpus="$root/bench/corpus"
runs=5
files=()
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="${2:?--runs needs a value}"; shift ;;
    -h|--help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "cli_json.sh: unknown option $1" >&2; exit 2 ;;
    *) files+=("$(cd "$(dirname "$1")" && pwd)/$(basename "$1")") ;;
  esac
  shift
done

cmake -S "$root" -B "$build" -DPLINX_BENCHMARKS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target plinx_bench plinx_bench_corpus plinx_cli >/dev/null
plinx="$build/cli/plinx"

if [ ${#files[@]} -eq 0 ]; then
  [ -f "$corpus/config.yaml" ] && [ -f "$corpus/records.yaml" ] || "$build/bench/plinx_bench_corpus" "$corpus"
  files=("$corpus/config.yaml" "$corpus/records.yaml")
fi

# Median wall time in milliseconds of `runs` runs of the command given.
median_ms() {
  local times=() i t0 t1
  for ((i = 0; i < runs; i++)); do
    t0=$(date +%s%N)
    "$@"
    t1=$(date +%s%N)
    times+=($(((t1 - t0) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END {
    m = NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2; printf "%.0f", m / 1000 }'
}

read_file() { cat "$1" >/dev/null; }
tool_check() { "$plinx" check "$1"; }
tool_json() { "$plinx" json "$1" >"$build/cli_json.out"; }

bench_ms() { # FILE TASK TSV...: median over the tables of one task's ms
  local name=$1 task=$2
  shift 2
  awk -F'\t' -v n="$name" -v t="$task" '$4 == n && $2 == t { print $6 * 1000 }' "$@" | sort -n |
    awk '{ a[NR] = $1 } END { printf "%.0f", NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'
}

load_start="$(cut -d' ' -f1-3 /proc/loadavg)"
lib="$build/bench/plinx_bench"
"$lib" --only plinx_parse_stream,json --tsv "$build/cli_warm.tsv" "${files[@]}" 2>/dev/null
cold=()
for ((i = 0; i < runs; i++)); do
  "$lib" --cold --only plinx_parse_stream,json --tsv "$build/cli_cold_$i.tsv" "${files[@]}" 2>/dev/null
  cold+=("$build/cli_cold_$i.tsv")
done

echo "| file | MB | read | plinx check | plinx json | library parse + json, warm | library parse + json, cold |"
echo "|---|---:|---:|---:|---:|---:|---:|"
for f in "${files[@]}"; do
  name=$(basename "$f")
  mb=$(awk -v b="$(stat -c %s "$f")" 'BEGIN { printf "%.1f", b / 1e6 }')
  t_read=$(median_ms read_file "$f")
  t_check=$(median_ms tool_check "$f")
  t_json=$(median_ms tool_json "$f")
  warm_p=$(bench_ms "$name" parse "$build/cli_warm.tsv")
  warm_j=$(bench_ms "$name" json "$build/cli_warm.tsv")
  cold_p=$(bench_ms "$name" parse "${cold[@]}")
  cold_j=$(bench_ms "$name" json "${cold[@]}")
  echo "| $name | $mb | $t_read ms | $t_check ms | $t_json ms |" \
    "$warm_p + $warm_j = $((warm_p + warm_j)) ms | $cold_p + $cold_j = $((cold_p + cold_j)) ms |"
done
echo
echo "Load average $load_start at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end; $(nproc) cores."
rm -f "$build/cli_json.out" "$build/cli_warm.tsv" "${cold[@]}"
