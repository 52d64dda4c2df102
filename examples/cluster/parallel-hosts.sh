#!/bin/bash
# The simulations of one kalvor-test run spread over the machines named in
# hosts.txt (one "cores/host" per line, see GNU parallel's --sshloginfile)
# that share this folder, then merged here.
set -euo pipefail
SLICES=${SLICES:-16}
mkdir -p parts
parallel --sshloginfile hosts.txt --workdir . \
  kalvor-test forest.csv --radius 1 --max 20 --step 1 --null csr --nsim 999 --seed 1 -o forest-test.csv \
  --threads 4 --shard {}/"$SLICES" --save parts/part-{}.ktp ::: $(seq "$SLICES")
kalvor-test merge parts/part-*.ktp
