#!/bin/sh
# Installs the Debian packages a purpose needs:
#   demo   the native build of the plug-ins and sehost (make demo, make install)
#   test   everything make test builds and runs: the 32-bit, Windows and fuzz targets, Wine, the
#          LV2 hosts and the oracles (make fuzz too)
#   bench  the benchmarks (make bench)
#   all    all of them (the default)
# As root it installs what is missing (adding the i386 architecture for wine32); otherwise it
# prints the apt-get line and fails. With --check it only says, by its exit status, whether
# everything is there. The LV2 hosts run with jackd1: jackd2 would remove libstk-dev, which the
# benchmarks need.
set -eu

check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
purpose=${1:-all}

DEMO="cmake make g++ pkg-config libsndfile1-dev libcli11-dev nlohmann-json3-dev libtomlplusplus-dev
  libcairo2-dev libfftw3-dev"
WINDOWS="g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine wine32:i386"
LV2="lv2-dev liblilv-dev"
LV2_HOSTS="lilv-utils lv2file jalv jackd1 libjack-dev sordi"
FUZZ="clang libclang-rt-14-dev"
TEST="$DEMO binutils libgtest-dev g++-multilib libtsan2 $WINDOWS $LV2 $LV2_HOSTS $FUZZ sox libxml2-utils"
BENCH="$DEMO libgtest-dev libbenchmark-dev libstk-dev g++-multilib $WINDOWS $LV2"

case "$purpose" in
  demo) PACKAGES=$DEMO ;;
  test) PACKAGES=$TEST ;;
  bench) PACKAGES=$BENCH ;;
  all) PACKAGES="$TEST $BENCH" ;;
  *) echo "usage: $0 [--check] [demo|test|bench|all]" >&2; exit 2 ;;
esac

missing=""
for p in $PACKAGES; do
  case " $missing " in *" $p "*) continue ;; esac
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0
[ "$check" -eq 1 ] && exit 1

echo "Missing packages ($purpose):$missing"
if [ "$(id -u)" -ne 0 ]; then
  echo "Run as root, or install them yourself:"
  case "$missing" in
    *:i386*) echo "  sudo dpkg --add-architecture i386 && sudo apt-get update && sudo apt-get install -y$missing" ;;
    *) echo "  sudo apt-get update && sudo apt-get install -y$missing" ;;
  esac
  exit 1
fi
case "$missing" in
  *:i386*) dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386 ;;
esac
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends $missing
