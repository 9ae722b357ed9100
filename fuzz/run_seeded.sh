#!/bin/sh
# A short, repeatable pass of one fuzz target, for CTest: the committed corpus, then a fixed number
# of mutations from a fixed seed. New inputs and any crash go to a scratch folder in the build
# tree, never into the repository's corpus.
#   run_seeded.sh FUZZER CORPUS WORK RUNS
set -eu
fuzzer=$1 corpus=$2 work=$3 runs=$4
rm -rf "$work"
mkdir -p "$work"
exec "$fuzzer" -runs="$runs" -seed=1 -print_final_stats=1 -artifact_prefix="$work/" "$work" "$corpus"
