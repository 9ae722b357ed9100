#!/bin/sh
# Runs every benchmark: the Google Benchmark suites of the native build (console table, JSON in
# out/bench/) and the timing drivers of the Windows build under Wine.
set -u
cd "$(dirname "$0")/.."
mkdir -p out/bench
status=0
found=0
for bench in build/linux-x64/bin/bench_*; do
  [ -x "$bench" ] || continue
  found=1
  name=$(basename "$bench")
  echo "=== $name (linux-x64)"
  "$bench" --benchmark_out="out/bench/$name.json" --benchmark_out_format=json || status=1
done
for driver in build/win32/bin/bench_*_win32.exe; do
  [ -f "$driver" ] || continue
  found=1
  echo "=== $(basename "$driver") (win32 under Wine)"
  scripts/wine-run "$driver" || status=1
done
[ "$found" -eq 1 ] || { echo "no benchmarks built"; exit 1; }
echo "JSON results: out/bench/"
exit $status
