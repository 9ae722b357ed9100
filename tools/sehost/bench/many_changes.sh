#!/bin/sh
# The cost of many timed changes: a patch of one oscillator with N [[changes]] spread over an hour
# at 44.1 kHz, rendered whole, and parsed and built alone (the same patch rendered for 10 ms, where
# every change falls after the end). The cost should grow no faster than n log n.
#   tools/sehost/bench/many_changes.sh [build/linux-x64] [10000 50000 100000]
set -eu
build=${1:-build/linux-x64}
shift || true
counts=${*:-0 10000 50000 100000}
sehost=$build/bin/sehost
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Wall time of a command, its output dropped.
seconds() {
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$start $end" | awk '{ printf "%.2f", $2 - $1 }'
}
for n in $counts; do
  patch=$work/changes$n.toml
  {
    printf '[render]\nseconds = 3600\nrate = 44100\nblock = 256\n\n'
    printf '[modules.osc]\nplugin = "audio_osc_a"\nset = { Active = "ON", "Waveform A" = "Saw" }\n'
    awk -v n="$n" 'BEGIN { for (i = 0; i < n; i++) printf "[[changes]]\nat = %.6f\nmodule = \"osc\"\nset = { \"Pitch\" = %.3f }\n", 3600 * i / n, 3 + (i % 40) / 10 }'
  } > "$patch"
  whole=$(seconds "$sehost" render "$patch" -o "$work/out.wav" --plugin-dir "$build/bin" --force -q)
  alone=$(seconds "$sehost" render "$patch" -o "$work/out.wav" --plugin-dir "$build/bin" --force -q --seconds 0.01)
  printf '%7d changes: an hour rendered in %6s s; parsed and built in %6s s\n' "$n" "$whole" "$alone"
done
