#!/bin/sh
# cmake --install puts sehost and the plug-ins where the installed sehost finds them: an installed
# example patch, whose plug-ins are bare names, renders with nothing from the build tree.
set -eu
binary_dir=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$binary_dir" --prefix "$prefix" > /dev/null
for f in bin/sehost lib/se-modules/panner2.so lib/se-modules/audio_osc_a.so lib/se-modules/svar_filter_cascade.so \
         share/se-modules/examples/demo.toml; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
cd "$prefix"
bin/sehost render share/se-modules/examples/demo.toml -o demo.wav --seconds 0.5 -q
[ -s demo.wav ] || { echo "the installed sehost wrote nothing"; exit 1; }
echo "installed and rendered from $prefix"
