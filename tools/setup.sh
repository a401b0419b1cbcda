#!/usr/bin/env bash
# Installs every system and R dependency of kelvor, then the package itself.
# Safe to run again: it installs only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

apt_packages=(
  r-base-dev cmake g++ make pkg-config
  libgtest-dev libbenchmark-dev
  valgrind clang-14 llvm-14 libclang-rt-14-dev
  libyaml-dev libyaml-cpp-dev nlohmann-json3-dev libfast-float-dev
)
missing=()
for p in "${apt_packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  $SUDO apt-get update
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The site profile holds the repository R is configured with, so no --vanilla.
Rscript -e '
  need <- c("RcppFastFloat", "testthat", "roxygen2", "bench", "yaml", "knitr", "markdown", "bit64")
  have <- rownames(installed.packages())
  todo <- setdiff(need, have)
  if (length(todo)) install.packages(todo, Ncpus = 2)
  stopifnot(all(need %in% rownames(installed.packages())))
'

R CMD INSTALL --preclean --no-multiarch .
