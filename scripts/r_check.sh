#!/usr/bin/env bash
# R CMD check of the package that scripts/r_package.py built in OUT. Fails on
# any error or warning (notes are shown, not fatal).
#   scripts/r_check.sh OUT [JOBS]
set -euo pipefail
out=$1
jobs=${2:-2}
cd "$out"
tarball=$(ls kalvor_*.tar.gz)
# The check of cyclic dependencies reads the index of the package
# repositories: an empty local one, so the check needs no network.
mkdir -p offline-repository/src/contrib
: > offline-repository/src/contrib/PACKAGES
echo "options(repos = c(LOCAL = 'file://$PWD/offline-repository'))" > offline.Rprofile
status=0
R_PROFILE_USER="$PWD/offline.Rprofile" MAKEFLAGS="-j$jobs" _R_CHECK_TESTS_NLINES_=0 \
  R CMD check --no-manual "$tarball" || status=$?
log=kalvor.Rcheck/00check.log
if [ "$status" -ne 0 ] || grep -q -E '(WARNING|ERROR)$' "$log"; then
  echo "r-check: R CMD check found problems (see $out/$log)"
  exit 1
fi
echo "r-check: R CMD check passed"
