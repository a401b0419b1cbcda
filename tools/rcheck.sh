#!/usr/bin/env bash
# Builds the package tarball with R CMD build and checks it with
#   R CMD check --no-manual
# in a scratch folder, build-r/check. Fails on any ERROR or WARNING (or when
# the check itself fails); NOTEs are allowed and listed. The tarball and
# kelvor.Rcheck/ (with 00check.log) stay there for a look afterwards.
# Run by tools/test.sh; runs alone as well.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work="$root/build-r/check"
rm -rf "$work"
mkdir -p "$work"
cd "$work"

if ! R CMD build --no-manual "$root" >build.log 2>&1; then
  cat build.log
  echo "R CMD build failed"
  exit 1
fi
tarball=$(ls kelvor_*.tar.gz)
echo "built $tarball ($(du -k "$tarball" | cut -f1) KB)"

status=0
# Shows the whole output of a failing test file, not its last lines only.
_R_CHECK_TESTS_NLINES_=0 R CMD check --no-manual "$tarball" >check.log 2>&1 || status=$?
log=kelvor.Rcheck/00check.log
if [ ! -f "$log" ]; then
  cat check.log
  echo "R CMD check failed before writing its log (status $status)"
  exit 1
fi

# Prints each finding of the given kind with the lines that explain it.
findings() {
  awk -v kind="$1" '
    /^\* / { on = ($0 ~ ("\\.\\.\\. " kind "$")) }
    /^Status:/ { on = 0 }
    on { print "  " $0 }
  ' "$log"
}

grep '^Status:' "$log" || true
for kind in ERROR WARNING NOTE; do
  out=$(findings "$kind")
  [ -n "$out" ] || continue
  echo "$kind:"
  echo "$out"
  [ "$kind" = NOTE ] || status=1
done
if [ "$status" -ne 0 ]; then
  echo "R CMD check: errors or warnings (full log: $work/$log)"
  exit 1
fi
echo "R CMD check: no errors or warnings"
