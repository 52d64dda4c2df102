#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own build folder and runs
# each for a fixed time.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# SECONDS per target (default 60); TARGETs default to all. FUZZ_JOBS=n runs n
# targets at once (default 1). Each target starts from its seed corpus in
# tests/fuzz/corpus/<target>/ and keeps what it learns in
# build-fuzz/corpus/<target>/; an input that fails is saved in
# build-fuzz/findings/<target>/ (copy it to tests/fuzz/crashes/<target>/ once
# mended, so that the ordinary test run keeps checking it). Exits non-zero
# when any target found a failure.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
seconds=${1:-60}
shift || true
# The targets, one per line of the list the build reads too.
mapfile -t all < tests/fuzz/targets.txt
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")
jobs=${FUZZ_JOBS:-1}
build=${FUZZ_BUILD:-build-fuzz}

scripts/deps.sh fuzz
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DSUITE_FUZZ=ON -DCMAKE_CXX_FLAGS="$flags" ${CMAKE_FLAGS:-} >/dev/null
cores=$(nproc 2>/dev/null || echo 2)
if ! cmake --build "$build" -j "$(( cores < 8 ? cores : 8 ))" --target fuzz_targets >"$build/build.log" 2>&1; then
  cat "$build/build.log"
  exit 1
fi

run_one() {
  local t=$1
  local corpus=$build/corpus/$t findings=$build/findings/$t log=$build/logs/$t.log
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  # A leak check at exit would only repeat what ASan reports during the run.
  if "$build/fuzz/${t}_fuzz" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 \
       -artifact_prefix="$findings/" -print_final_stats=1 "$corpus" "tests/fuzz/corpus/$t" \
       >"$log" 2>&1; then
    echo "fuzz: $t: $(grep -Eo '^stat::number_of_executed_units: *[0-9]+' "$log" | grep -Eo '[0-9]+$') runs, no finding"
  else
    echo "fuzz: $t: FAILED, see $log and $findings/"
    tail -n 30 "$log"
    return 1
  fi
}

status=0
pids=()
names=()
for t in "${targets[@]}"; do
  run_one "$t" &
  pids+=($!)
  names+=("$t")
  if [ ${#pids[@]} -ge "$jobs" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
    names=("${names[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || status=1; done
exit $status
