#!/bin/bash
# The last step of a run split over a job array (kalvor-test-array.sbatch):
# checks that the parts make one whole run and writes its summary (to this
# job's output file) and the files the run names, byte for byte as one
# process would have written them. Run it in the folder the tasks ran in.
#SBATCH --job-name=kalvor-test-merge
#SBATCH --output=kalvor-test-merge-%j.out
#SBATCH --error=kalvor-test-merge-%j.err
set -euo pipefail
PARTS=${PARTS:-parts}
exec kalvor-test merge "$PARTS"/part-*.ktp
