#!/bin/sh
# Fuzzes each plug-in for FUZZ_SECONDS (default 600), the three targets at once, one core each.
# Each keeps its growing corpus in out/fuzz/corpus/<plug-in> (seeded from fuzz/corpus/<plug-in>),
# its log in out/fuzz/<plug-in>.log and any crashing input in out/fuzz/artifacts/<plug-in>/.
# Prints executions, coverage (cov: edges, ft: features) and crashes; fails if any target crashed.
set -u
cd "$(dirname "$0")/.."
SECONDS_EACH=${FUZZ_SECONDS:-600}
TARGETS=${FUZZ_TARGETS:-"audio_osc_a svar_filter_cascade panner2"}
OUT=out/fuzz

cmake --preset linux-x64-fuzz >/dev/null && cmake --build --preset linux-x64-fuzz -j "${JOBS:-4}" || exit 1

echo "=== fuzzing $TARGETS for $SECONDS_EACH s each"
for t in $TARGETS; do
  mkdir -p "$OUT/corpus/$t" "$OUT/artifacts/$t"
  build/linux-x64-fuzz/bin/fuzz_$t -max_total_time="$SECONDS_EACH" -print_final_stats=1 \
    -artifact_prefix="$OUT/artifacts/$t/" "$OUT/corpus/$t" "fuzz/corpus/$t" >"$OUT/$t.log" 2>&1 &
done
wait

failed=0
for t in $TARGETS; do
  last=$(grep -E '^#[0-9]+' "$OUT/$t.log" | tail -1)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$OUT/$t.log")
  crashes=$(find "$OUT/artifacts/$t" -type f | wc -l)
  echo "$t: ${runs:-?} executions; $last"
  if [ "$crashes" -gt 0 ] || grep -q "fuzz finding\|ERROR: \(AddressSanitizer\|libFuzzer\|LeakSanitizer\)\|runtime error" "$OUT/$t.log"; then
    echo "$t: FAILED, $crashes crashing input(s) in $OUT/artifacts/$t/ (log: $OUT/$t.log)"
    grep -m3 "fuzz finding\|SUMMARY\|runtime error" "$OUT/$t.log"
    failed=1
  fi
done
exit $failed
