#!/bin/sh
# Runs the benchmarks and gives the speed targets' verdicts.
#
# Every benchmark runs pinned to one core (taskset, where it exists): BENCH_CORE, or the core
# that was idlest over a second. The Google Benchmark suites of the native build run once, for
# their tables (JSON in out/bench/). The timing drivers of the x86-64, x86 and win32 (under Wine)
# builds then run BENCH_REPEATS times (default 5), the builds taking turns, and bench_verdicts
# prints each target with its figure, spread and MET or NOT MET, also written to
# out/bench/summary.json. The figures are in out/bench/figures.txt, every driver's table in
# out/bench/drivers.log. BENCH_SUITES=0 skips the Google Benchmark suites; BENCH_QUICK=1 runs
# fewer rounds. The exit status is non-zero if a benchmark failed to run.
set -u
cd "$(dirname "$0")/.."
out=out/bench
mkdir -p "$out"
status=0

# The idlest core over one second, from /proc/stat (idle time gained per core).
idlest_core() {
  [ -r /proc/stat ] || { echo 0; return; }
  a=$(grep '^cpu[0-9]' /proc/stat)
  sleep 1
  b=$(grep '^cpu[0-9]' /proc/stat)
  printf '%s\n%s\n' "$a" "$b" | awk '
    { core = substr($1, 4); idle = $5 + $6 }
    seen[core]++ == 0 { first[core] = idle; next }
    { gain = idle - first[core]; if (best == "" || gain > bestGain) { best = core; bestGain = gain } }
    END { print (best == "" ? 0 : best) }'
}

pin=""
if command -v taskset >/dev/null 2>&1; then
  core=${BENCH_CORE:-$(idlest_core)}
  pin="taskset -c $core"
  echo "Benchmarks pinned to core $core; load average before: $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null)"
else
  echo "taskset not found: benchmarks are not pinned"
fi
quick=""
[ "${BENCH_QUICK:-0}" = 1 ] && quick="--quick"

if [ "${BENCH_SUITES:-1}" != 0 ]; then
  for bench in build/linux-x64/bin/bench_*; do
    [ -x "$bench" ] || continue
    name=$(basename "$bench")
    [ "$name" = bench_verdicts ] && continue
    echo "=== $name (linux-x64)"
    $pin "$bench" --benchmark_out="$out/$name.json" --benchmark_out_format=json || status=1
  done
fi

figures="$out/figures.txt"
log="$out/drivers.log"
: > "$figures"
: > "$log"
# run PLATFORM DRIVER ARGS...: one timing driver of one build, its table to the log.
run() {
  platform=$1
  shift
  case $platform in
    x64) exe=build/linux-x64/bin/$1 ;;
    x86) exe=build/linux-x86/bin/$1 ;;
    win32) exe=build/win32/bin/$1.exe ;;
  esac
  shift
  [ -f "$exe" ] || { echo "missing $exe (build the $platform preset)"; status=1; return; }
  echo "--- $(basename "$exe") $* ($platform)" >> "$log"
  if [ "$platform" = win32 ]; then
    $pin scripts/wine-run "$exe" --figures "$figures" $quick "$@" >> "$log" 2>&1 || { echo "$exe failed"; status=1; }
  else
    $pin "$exe" --figures "$figures" $quick "$@" >> "$log" 2>&1 || { echo "$exe failed"; status=1; }
  fi
}

[ -f build/win32/bin/timing_filter.exe ] && scripts/wine-run wineboot --init >/dev/null 2>&1
# Five, because on these machines now and then a whole process runs a loop two to four times
# slower than the same program's next run (same code, same addresses): a median of five
# processes stands two of those.
repeats=${BENCH_REPEATS:-5}
r=1
while [ "$r" -le "$repeats" ]; do
  echo "=== timing drivers, repeat $r of $repeats"
  echo "# repeat $r" >> "$figures"
  for platform in x64 win32 x86; do
    for driver in timing_filter timing_panner timing_osc; do
      [ "$platform" = x86 ] && [ "$driver" != timing_filter ] && continue  # x86: for information
      run $platform $driver
    done
  done
  # The bystanders: each module with a wide path, then the same without wide code (the method's
  # noise) and with upper halves left dirty on purpose (what that costs on this processor).
  for platform in win32 x86; do
    for module in filter panner; do run $platform timing_bystander --module $module; done
    run $platform timing_bystander --module filter --control
    run $platform timing_bystander --module panner --provoke-dirty
  done
  r=$((r + 1))
done
echo "=== driver tables: $log (last repeat below)"
awk 'BEGIN { n = 0 } /^--- timing_filter .*\(x64\)/ { n++ } { lines[n] = lines[n] $0 "\n" } END { printf "%s", lines[n] }' "$log"

if [ -x build/linux-x64/bin/bench_verdicts ]; then
  build/linux-x64/bin/bench_verdicts "$figures" "$out/summary.json" || status=1
  echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null)"
  echo "Verdicts: $out/summary.json; figures: $figures; Google Benchmark JSON: $out/"
else
  echo "build/linux-x64/bin/bench_verdicts missing: no verdicts"
  status=1
fi
exit $status
