#!/usr/bin/env bash
# Runs every test of kelvor: the native GoogleTest suite, the YAML test
# suite runners and the install check under CTest (plain and with
# sanitizers), the R tests against the installed package, then R CMD build
# and R CMD check of the package tarball.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/suite_dir.sh
jobs=2
started=$SECONDS

echo "== native build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLINX_SUITE_DIR="$suite_dir" >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DPLINX_SANITIZE=ON -DPLINX_SUITE_DIR="$suite_dir" >/dev/null
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan --output-on-failure -j"$jobs"

echo "== R package tests"
# The package under test goes into a library of this checkout's own, so that
# several checkouts can be tested at once without replacing each other's copy.
# --preclean: R's make does not track headers, so objects left by an
# earlier in-tree build could be linked against a changed plinx.h.
rlib="$PWD/build-r/lib"
mkdir -p "$rlib"
export R_LIBS="$rlib${R_LIBS:+:$R_LIBS}"
log=$(mktemp)
R CMD INSTALL --preclean --no-multiarch -l "$rlib" . >"$log" 2>&1 || { cat "$log"; exit 1; }
Rscript --vanilla -e '
  res <- testthat::test_dir("tests/testthat", package = "kelvor",
                            load_package = "installed", stop_on_failure = TRUE,
                            reporter = "summary")
  df <- as.data.frame(res)
  cat(sprintf("R tests: %d passed, %d failed, %d skipped\n",
              sum(df$passed), sum(df$failed), sum(df$skipped)))
'

echo "== R CMD build and R CMD check"
bash tools/rcheck.sh

echo "== all tests passed in $((SECONDS - started)) s"
