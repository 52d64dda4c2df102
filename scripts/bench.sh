#!/usr/bin/env bash
# Benchmarks on the build folder given as the first argument (make bench
# passes the folder `make` builds, so the programs timed are the users'): kalvor's analysis (the plain algorithms against the
# engine, whole runs with and without stages, envelope runs on 1, 2, 4, 8
# and all cores), then kalvor-test's simulations and its Monte Carlo error
# against the spread over seeds, then kalvor-test on a
# synthetic forest plot of 250,000 stems. Further arguments go to kalvor's
# harness (--quick: a short smoke run, not a measurement, for all three).
# With --landscape only the landscape bench runs (make bench-landscape).
set -eu
build=${1:-build}
shift || true
top=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build=$top/$build ;; esac
quick=
landscape=
for a in "$@"; do
  [ "$a" = --quick ] && quick=--quick
  [ "$a" = --landscape ] && landscape=--landscape
done
type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build"/CMakeCache.txt 2>/dev/null || true)
echo "build: ${type:-unknown} ($build)"
[ "$type" = Release ] || echo "warning: not the Release build that make builds by default; figures are not comparable" >&2
# --landscape: only the landscape of 10,000,000 trees on every core.
if [ -n "$landscape" ]; then
  exec "$build"/dev/forest_bench --landscape $quick
fi
"$build"/dev/kalvor_bench --kalvor "$build"/bin/kalvor --kalvor-test "$build"/bin/kalvor-test "$@"
if [ -x "$build"/dev/kalvor_test_bench ]; then
  echo
  "$build"/dev/kalvor_test_bench $quick
fi
if [ -x "$build"/dev/monte_carlo_error_bench ]; then
  echo
  "$build"/dev/monte_carlo_error_bench $quick
fi
if [ -x "$build"/dev/forest_bench ]; then
  echo
  "$build"/dev/forest_bench $quick --kalvor-test "$build"/bin/kalvor-test
fi
