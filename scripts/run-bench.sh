#!/bin/sh
# Runs the benchmarks and gives the speed targets' verdicts.
#
# Every benchmark runs pinned to one core (taskset, where it exists): BENCH_CORE, or else the core
# where a plain scalar loop runs fastest right now (bench_probe), chosen again for every repeat. On
# a virtual machine a core that looks idle from inside can be shared with work outside it, which
# slows plain scalar code two or three times and vector code less; the probe finds a core free of
# that, and the table shows each repeat's core and probe figure. The Google Benchmark suites of
# the native build run once, for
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

probe=build/linux-x64/bin/bench_probe
# choose_core: sets pin (and core) to BENCH_CORE, or to the core where the probe runs fastest now.
choose_core() {
  pin=""
  command -v taskset >/dev/null 2>&1 || return
  if [ -n "${BENCH_CORE:-}" ]; then
    core=$BENCH_CORE
  elif [ -x "$probe" ]; then
    core=$(for c in $(taskset -pc $$ 2>/dev/null | sed 's/.*: //' | tr ',' '\n' |
                      awk -F- '{ if (NF == 2) for (i = $1; i <= $2; i++) print i; else print $1 }'); do
             printf '%s %s\n' "$c" "$(taskset -c "$c" "$probe")"
           done | sort -k2 -g | awk 'NR == 1 { print $1 }')
  else
    core=0
  fi
  pin="taskset -c $core"
  [ -x "$probe" ] && probeFigure=$($pin "$probe") || probeFigure="-"
}

echo "Load average before: $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null)"
choose_core
if [ -n "$pin" ]; then
  echo "Google Benchmark suites pinned to core $core (probe: a plain scalar loop at $probeFigure ns/sample)"
else
  echo "taskset not found: benchmarks are not pinned"
fi
quick=""
[ "${BENCH_QUICK:-0}" = 1 ] && quick="--quick"

if [ "${BENCH_SUITES:-1}" != 0 ]; then
  for bench in build/linux-x64/bin/bench_*; do
    [ -x "$bench" ] || continue
    name=$(basename "$bench")
    case $name in bench_verdicts | bench_probe) continue ;; esac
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
  choose_core
  echo "=== timing drivers, repeat $r of $repeats${pin:+, core $core (probe: a plain scalar loop at $probeFigure ns/sample)}"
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
