#!/usr/bin/env bash
# Memory checks with valgrind memcheck.
#   tools/valgrind.sh [native|r|all] [R test file ...]
# native: the GoogleTest suite and the YAML test suite runners (suite in
#   PLINX_SUITE_DIR, see tools/suite_dir.sh), built without sanitizers in
#   build-valgrind; any invalid access, use of
#   uninitialised memory or lost block fails the run.
# r: the R tests against a freshly installed copy of the package, R itself
#   running under valgrind. R and other packages keep memory until exit and
#   have findings of their own, so only records whose stacks pass through
#   kelvor's code (kelvor.so, plinx_*, kelvor_*) count; they fail the run.
#   Test failures are shown but do not fail it (see run_r).
#   Without file names a subset of tests/testthat runs (the whole suite
#   takes long under valgrind).
# Logs stay in build-valgrind/logs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
. tools/suite_dir.sh
what="${1:-all}"
shift || true
r_files=("$@")
[ "${#r_files[@]}" -gt 0 ] ||
  r_files=(test-parse.R test-read.R test-query.R test-emit.R)
# A file that is not there would be checked as having no findings.
for f in "${r_files[@]}"; do
  [ -f "tests/testthat/$f" ] || { echo "no such R test file: tests/testthat/$f" >&2; exit 1; }
done
logs="$root/build-valgrind/logs"
mkdir -p "$logs"
status=0

memcheck=(valgrind --quiet --leak-check=full --show-leak-kinds=definite,indirect,possible
          --errors-for-leak-kinds=definite,indirect,possible)

run_native() {
  echo "== native tests under valgrind"
  cmake -S . -B build-valgrind -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLINX_SANITIZE=OFF \
    -DPLINX_SUITE_DIR="$suite_dir" >/dev/null
  cmake --build build-valgrind -j2
  local suite="$suite_dir"
  local runs=("plinx_tests:build-valgrind/plinx_tests")
  if [ -d "$suite" ]; then
    for mode in events roundtrip json; do
      local bin="build-valgrind/tests/conformance/plinx_suite_$mode"
      local known="tests/conformance/${mode}_known_failures.txt"
      [ "$mode" = events ] && known="tests/conformance/known_failures.txt"
      [ -x "$bin" ] && runs+=("suite_$mode:$bin $suite $known")
    done
  else
    echo "(YAML test suite not found at $suite: its runners are skipped)"
  fi
  for run in "${runs[@]}"; do
    local name="${run%%:*}" command="${run#*:}"
    local log="$logs/$name.log"
    # shellcheck disable=SC2086
    if "${memcheck[@]}" --track-origins=yes --error-exitcode=99 --log-file="$log" $command \
        >"$logs/$name.out" 2>&1; then
      echo "$name: clean"
    else
      local rc=$?
      status=1
      if [ "$rc" -eq 99 ]; then
        echo "$name: memory errors or leaks, see $log"
        head -n 60 "$log"
      else
        echo "$name: failed with status $rc, see $logs/$name.out"
        tail -n 20 "$logs/$name.out"
      fi
    fi
  done
}

# Prints the error and leak records of a valgrind log whose stacks pass
# through kelvor's code; succeeds when there are none.
ours_only() {
  awk '
    function flush() {
      if (finding && hit) { print record "\n"; found = 1 }
      record = ""; finding = 0; hit = 0
    }
    { line = $0; sub(/^==[0-9]+== ?/, "", line) }
    line == "" { flush(); next }
    record == "" && line ~ /^(Invalid|Conditional jump|Use of uninitialised|Syscall param|Mismatched|Source and destination|Argument|Stack overflow)|are (definitely|indirectly|possibly) lost/ { finding = 1 }
    { record = record (record == "" ? "" : "\n") line }
    line ~ /^ +(at|by) / && line ~ /kelvor|plinx_/ { hit = 1 }
    END { flush(); exit found }
  ' "$1"
}

run_r() {
  echo "== R tests under valgrind: ${r_files[*]}"
  local work
  work=$(mktemp -d)
  trap 'rm -rf "$work"' RETURN
  mkdir -p "$work/pkg" "$work/lib"
  # install a copy: building in the tree would leave object files in src/
  git ls-files -co --exclude-standard | grep -v '^build' | while read -r f; do
    [ -e "$f" ] && printf '%s\n' "$f"
  done | tar cf - -T - | tar xf - -C "$work/pkg"
  R CMD INSTALL --no-multiarch -l "$work/lib" "$work/pkg" >"$logs/r-install.log" 2>&1 ||
    { cat "$logs/r-install.log"; return 1; }
  cat >"$work/run.R" <<'EOF'
args <- commandArgs(TRUE)
.libPaths(c(args[1], .libPaths()))
failed <- 0
for (f in args[-(1:2)]) {
  res <- testthat::test_file(file.path(args[2], f), package = "kelvor",
                             load_package = "installed", reporter = "silent")
  df <- as.data.frame(res)
  bad <- sum(df$failed) + sum(df$error)
  cat(sprintf("%s: %d passed, %d failed\n", f, sum(df$passed), bad))
  for (t in df$test[df$failed > 0 | df$error]) cat("  failed:", t, "\n")
  failed <- failed + bad
}
# what conditions left to finalizers is freed before valgrind looks
invisible(gc())
quit(status = if (failed > 0) 1 else 0)
EOF
  local log="$logs/r-tests.log"
  # Test failures are reported but do not fail this check: valgrind runs
  # long double arithmetic at double precision, and R reads numeric
  # literals through long double, so a test of exact numbers may see other
  # values than natively. Memory findings are what this check is for.
  if ! R -d "${memcheck[*]} --log-file=$log" --vanilla --no-echo -f "$work/run.R" \
      --args "$work/lib" "$root/tests/testthat" "${r_files[@]}"; then
    echo "(some R tests failed under valgrind; compare with a native run)"
  fi
  if ours_only "$log" >"$logs/r-ours.txt"; then
    echo "R: no invalid accesses or leaks in kelvor's code (full log: $log)"
  else
    echo "R: findings in kelvor's code:"
    cat "$logs/r-ours.txt"
    status=1
  fi
}

case "$what" in
  native) run_native ;;
  r) run_r ;;
  all) run_native; run_r ;;
  *) echo "usage: tools/valgrind.sh [native|r|all] [R test file ...]" >&2; exit 2 ;;
esac
exit "$status"
