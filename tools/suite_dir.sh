# Sourced by the tools that read the YAML test suite, so that all of them
# and CMake (its cache variable PLINX_SUITE_DIR) look in the same place:
# the environment variable PLINX_SUITE_DIR when set, otherwise the suite
# beside the checkout. Sets `suite_dir` to an absolute path.
#   . "$(dirname "$0")/suite_dir.sh"   # from the repository root
suite_dir="${PLINX_SUITE_DIR:-$(pwd)/../shared/yaml-test-suite}"
case "$suite_dir" in
  /*) ;;
  *) suite_dir="$(pwd)/$suite_dir" ;;
esac
