#!/bin/sh
# What `make demo` runs: builds the plug-ins and sehost natively (linux-x64), renders the demo
# patch (oscillator, filter, panner) to out/demo.wav, draws it (waveform, spectrum, and the
# spectrogram that shows the phrase and the filter sweep) to out/demo.png, then says where they are.
# Only the demo's packages are needed: without GoogleTest or Google Benchmark the tests and the
# benchmarks are left out of the build.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
options=""
scripts/install-deps.sh --check test || options="$options -DSE_TESTS=OFF"
scripts/install-deps.sh --check bench || options="$options -DSE_BENCH=OFF"
# shellcheck disable=SC2086
cmake --preset linux-x64 $options >/dev/null
cmake --build --preset linux-x64 -j "${JOBS:-$(nproc)}" --target sehost panner2 audio_osc_a svar_filter_cascade
sehost=$root/build/linux-x64/bin/sehost
out=$root/out
mkdir -p "$out"
"$sehost" render "$root/examples/demo.toml" -o "$out/demo.wav" --plot "$out/demo.png" --force
echo "demo: listen to $out/demo.wav and look at $out/demo.png"
