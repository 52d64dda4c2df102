#!/bin/bash
# A kalvor-test run split over a four-task Slurm job array on a scratch
# single-node cluster, merged, against the same run in one process: the
# summary and every file must be the same bytes. The map is a table of
# 20,000 plants of 150 species, beyond kalvor's limits, made here.
#
#   slurm_array_test.sh BIN EXAMPLES
#
# BIN holds kalvor-test, EXAMPLES the example scripts (examples/cluster).
# Exits 77 (skipped) when Slurm is not installed or the test does not run
# as root.
set -euo pipefail
bin=$1 examples=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/cluster/scratch_slurm.sh
. "$here"/scratch_slurm.sh

if missing=$(scratch_slurm_missing); then
  echo "skipped: $missing is not installed (scripts/deps.sh slurm installs Slurm)"
  exit 77
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: a scratch Slurm needs root"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kalvor-slurm-test.XXXXXX")
chmod 755 "$work"  # munged wants every folder above its socket open to all
cleanup() {
  status=$?
  stop_scratch_slurm
  if [ "$status" -eq 0 ]; then rm -rf "$work"; else echo "kept for a look: $work"; fi
}
trap cleanup EXIT
start_scratch_slurm "$work/cluster"

export PATH=$bin:$PATH
mkdir -p "$work"/one "$work"/array/parts
python3 - "$work"/one/forest.csv <<'PY'
import random, sys
random.seed(11)
with open(sys.argv[1], "w") as f:
    f.write("x,y,species\n")
    for i in range(20000):
        k = min(int(random.expovariate(1 / 25)), 149)
        f.write("%.2f,%.2f,sp%d\n" % (random.uniform(0, 400), random.uniform(0, 200), k))
PY
cp "$work"/one/forest.csv "$work"/array/forest.csv
# Positions drawn to 0.01 m: a few plants share one by chance.
options="--duplicates keep --window 0,400,0,200 --radius 1 --max 8 --step 1 --null torus --nsim 99 --seed 5 -o table.csv --graph envelope.txt"

# shellcheck disable=SC2086
(cd "$work"/one && kalvor-test forest.csv $options --threads 2 >summary.txt)

cd "$work"/array
MAP=forest.csv OPTIONS=$options PARTS=parts \
  timeout 300 sbatch --wait --quiet --array=1-4 --cpus-per-task=1 "$examples"/kalvor-test-array.sbatch
parts=(parts/part-*.ktp)
[ "${#parts[@]}" -eq 4 ] || { echo "expected 4 parts:"; ls parts; cat kalvor-test-*.out; exit 1; }
jobid=$(sbatch --parsable --wait "$examples"/kalvor-test-merge.sbatch)
cat kalvor-test-merge-"$jobid".out >summary.txt

for file in summary.txt table.csv envelope.txt; do
  cmp "$work"/one/$file "$work"/array/$file || { echo "$file differs"; diff "$work"/one/$file "$work"/array/$file | head; exit 1; }
done
echo "four tasks merged: the same bytes as one process ($(wc -l <"$work"/one/table.csv) table lines)"
