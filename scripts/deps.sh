#!/usr/bin/env bash
# Checks the Debian packages the suite needs and installs only the missing ones.
# As root it runs apt-get; otherwise it prints the command to run and stops.
set -eu
packages=(
  cmake make g++ pkg-config python3
  libgtest-dev
  libncurses-dev tmux
  libcli11-dev libcsv-dev libcairo2-dev libfontconfig-dev libtinyxml2-dev fonts-dejavu-core man-db
)
# `deps.sh fuzz`: also clang with its libFuzzer runtime.
[ "${1:-}" = fuzz ] && packages+=(clang libclang-rt-dev)
# `deps.sh r`: R with Rcpp, spatstat and its data sets, and testthat, to build
# and check the R package, and roxygen2 for its help pages.
[ "${1:-}" = r ] && packages+=(r-base-dev r-cran-rcpp r-cran-spatstat r-cran-spatstat.data r-cran-testthat r-cran-roxygen2)
# `deps.sh slurm`: a single-node Slurm (munge, slurmctld, slurmd) for the job
# array test, and GNU parallel for the example that spreads a run over hosts.
[ "${1:-}" = slurm ] && packages+=(munge slurmctld slurmd slurm-client parallel)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "deps: missing Debian packages: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "deps: run as root:  apt-get update && apt-get install -y ${missing[*]}"
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}"
