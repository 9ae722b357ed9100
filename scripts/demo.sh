#!/bin/sh
# What `make demo` runs once linux-x64 is built: renders the demo patch (oscillator, filter,
# panner) to out/demo.wav and draws it to out/demo.png, then says where they are.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SEHOST_BUILD:-$root/build/linux-x64}
sehost=$build/bin/sehost
if [ ! -x "$sehost" ]; then
    echo "demo: $sehost is missing; build first: cmake --preset linux-x64 && cmake --build --preset linux-x64" >&2
    exit 1
fi
out=$root/out
mkdir -p "$out"
"$sehost" render "$root/examples/demo.toml" -o "$out/demo.wav" --plot "$out/demo.png" --force
echo "demo: listen to $out/demo.wav and look at $out/demo.png"
