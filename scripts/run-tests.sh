#!/bin/sh
# Configures and builds every preset, then runs each preset's CTest suite (the Windows one under
# Wine). Every preset runs even when an earlier one fails; the exit status is non-zero if any did.
set -u
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
PRESETS=${PRESETS:-"win32 linux-x64 linux-x64-asan linux-x64-tsan linux-x86 linux-x64-fuzz"}
failed=""

for preset in $PRESETS; do
  echo "=== build $preset"
  if ! { cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$JOBS"; }; then
    failed="$failed $preset(build)"
  fi
done

# Wine sets up its prefix on first use; do it once before tests start in parallel.
case "$PRESETS" in
  *win32*) scripts/wine-run wineboot --init >/dev/null 2>&1 || true ;;
esac

for preset in $PRESETS; do
  case "$failed" in *"$preset(build)"*) continue ;; esac
  echo "=== test $preset"
  if ! ctest --preset "$preset"; then
    failed="$failed $preset(test)"
  fi
done

if [ -n "$failed" ]; then
  echo "FAILED:$failed"
  exit 1
fi
echo "All presets built and passed: $PRESETS"
