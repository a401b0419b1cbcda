#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs one or all of them.
#   tools/fuzz.sh [seconds per target] [target ...]
# Targets: fuzz_events fuzz_json fuzz_roundtrip fuzz_dump fuzz_cli fuzz_path fuzz_yaml11
# (default: all). fuzz_path takes expressions and queries the suite's
# documents with them.
# Each starts from the inputs of the YAML test suite (PLINX_SUITE_DIR, by
# default beside the project; see tools/suite_dir.sh), the hand-made seeds
# in tests/fuzz/seeds (corners of the reader and writers the suite does not
# reach) and its own growing corpus in build-fuzz/corpus/<target>.
# Crashers land in build-fuzz/artifacts/<target>/. Extra libFuzzer flags
# may be given in FUZZ_FLAGS (e.g. "-fork=1 -ignore_crashes=1" to go on
# after a crash).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/suite_dir.sh
seconds="${1:-60}"
shift || true
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(fuzz_events fuzz_json fuzz_roundtrip fuzz_dump fuzz_cli fuzz_path fuzz_yaml11)

cmake -S . -B build-fuzz -DPLINX_FUZZ=ON -DPLINX_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build build-fuzz -j2 --target "${targets[@]}"

for t in "${targets[@]}"; do
  corpus="build-fuzz/corpus/$t"
  seeds="build-fuzz/seeds"
  artifacts="build-fuzz/artifacts/$t/"
  mkdir -p "$corpus" "$seeds" "$artifacts"
  if [ -d "$suite_dir" ] && [ -z "$(ls -A "$seeds")" ]; then
    find "$suite_dir" -name in.yaml | while read -r f; do
      cp "$f" "$seeds/$(echo "$f" | tr '/' '_')"
    done
  fi
  dict=tests/fuzz/yaml.dict
  [ "$t" = fuzz_path ] && dict=tests/fuzz/path.dict
  echo "== $t for ${seconds}s"
  "build-fuzz/tests/fuzz/$t" -max_total_time="$seconds" -max_len=4096 \
    -dict="$dict" -artifact_prefix="$artifacts" -print_final_stats=1 ${FUZZ_FLAGS:-} \
    "$corpus" "$seeds" tests/fuzz/seeds 2>&1 | grep -E '^(#|==|stat::|INFO: (seed|A corpus))|ERROR|SUMMARY|Done' | tail -n 20
done
