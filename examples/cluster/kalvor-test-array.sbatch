#!/bin/bash
# One slice of the simulations of a kalvor-test run per task of a Slurm job
# array. Every task runs the same test and writes its part; when all have
# ended, `kalvor-test merge` writes what one process would have written.
#
#   mkdir -p parts
#   jobid=$(sbatch --parsable --array=1-16 kalvor-test-array.sbatch)
#   sbatch --dependency=afterok:$jobid kalvor-test-merge.sbatch
#
# The task numbers must run from 1 to the number of tasks. The test is set
# by MAP and OPTIONS (from the environment of sbatch, or edit the defaults
# below); PARTS names the folder of the parts. Each task uses the cores
# Slurm gives it.
#SBATCH --job-name=kalvor-test
#SBATCH --cpus-per-task=4
#SBATCH --output=kalvor-test-%A_%a.out
set -euo pipefail

MAP=${MAP:-forest.csv}
OPTIONS=${OPTIONS:---radius 1 --max 20 --step 1 --null csr --nsim 999 --seed 1 -o forest-test.csv}
PARTS=${PARTS:-parts}

# OPTIONS is split into words on purpose: one option or value per word.
# shellcheck disable=SC2086
exec kalvor-test "$MAP" $OPTIONS --threads "${SLURM_CPUS_PER_TASK:-1}" \
  --shard "${SLURM_ARRAY_TASK_ID}/${SLURM_ARRAY_TASK_COUNT}" \
  --save "$PARTS/part-${SLURM_ARRAY_TASK_ID}.ktp"
