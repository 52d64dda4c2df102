#!/usr/bin/env bash
# Benchmarks on the Release build folder given as the first argument (make
# bench builds it): kalvor's analysis (the plain algorithms against the
# engine, whole runs with and without stages, envelope runs on 1, 2, 4, 8
# and all cores), then kalvor-test's simulations. Further arguments go to
# kalvor's harness (--quick: a short smoke run, not a measurement).
set -eu
build=${1:-build-bench}
shift || true
top=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build=$top/$build ;; esac
"$build"/bin/kalvor_bench --kalvor "$build"/bin/kalvor --kalvor-test "$build"/bin/kalvor-test "$@"
if [ -x "$build"/bin/kalvor_test_bench ]; then
  echo
  "$build"/bin/kalvor_test_bench
fi
