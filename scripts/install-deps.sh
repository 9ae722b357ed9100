#!/bin/sh
# Installs the Debian packages the build and the tests need. As root it installs what is missing
# (adding the i386 architecture for wine32); otherwise it prints the apt-get line and fails.
# The LV2 hosts run with jackd1: jackd2 would remove libstk-dev, which the benchmarks need.
set -eu

PACKAGES="cmake make g++ pkg-config binutils libgtest-dev libbenchmark-dev g++-multilib libtsan2
  g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine wine32:i386
  libsndfile1-dev libcli11-dev libtomlplusplus-dev libcairo2-dev libfftw3-dev libstk-dev
  lv2-dev liblilv-dev lilv-utils lv2file jalv jackd1 libjack-dev sordi sox
  clang libclang-rt-14-dev"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

echo "Missing packages:$missing"
if [ "$(id -u)" -ne 0 ]; then
  echo "Run as root, or install them yourself:"
  echo "  sudo dpkg --add-architecture i386 && sudo apt-get update && sudo apt-get install -y$missing"
  exit 1
fi
case "$missing" in
  *:i386*) dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386 ;;
esac
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends $missing
