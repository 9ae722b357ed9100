#!/bin/sh
# The README's examples, exactly as written there, after what `make demo` does: in a folder that
# looks like the repository (build/linux-x64, examples, out) so that nothing lands in the source tree.
set -eu
source_dir=$1
binary_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/build" "$work/out"
ln -s "$binary_dir" "$work/build/linux-x64"
ln -s "$source_dir/examples" "$work/examples"
cd "$work"
build/linux-x64/bin/sehost render examples/demo.toml -o out/demo.wav --plot out/demo.png --force -q
sed -n '/readme-examples: begin/,/readme-examples: end/p' "$source_dir/README.md" | grep '^    ' > examples.sh
count=$(wc -l < examples.sh)
[ "$count" -gt 0 ] || { echo "no examples found in README.md"; exit 1; }
while IFS= read -r line; do
  echo "+ $line"
  sh -c "$line" > last.txt 2>&1 || { cat last.txt; echo "README example failed: $line"; exit 1; }
done < examples.sh
echo "all $count README examples ran"
