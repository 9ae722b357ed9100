# The README's commands. Each installs the Debian packages it needs first (as root; otherwise it
# prints the apt-get line), then configures and builds through the CMake presets.
JOBS ?= $(shell nproc)
export JOBS
PREFIX ?= /usr/local

.PHONY: all deps build test demo bench install clean

all: build

deps:
	@scripts/install-deps.sh all

# Every target: linux-x64, linux-x64-asan, linux-x86, win32.
build: deps
	@for p in linux-x64 linux-x64-asan linux-x86 win32; do \
	  cmake --preset $$p >/dev/null && cmake --build --preset $$p -j $(JOBS) || exit 1; \
	done

# Build every target and run every test, the Windows ones under Wine.
test: deps
	@scripts/run-tests.sh

# Only what the demo needs (no Wine, no MinGW): the native plug-ins and sehost, and the demo patch
# rendered to out/.
demo:
	@scripts/install-deps.sh demo
	@scripts/demo.sh

# sehost into PREFIX/bin, the plug-ins into PREFIX/lib/se-modules, the example patches into
# PREFIX/share/se-modules/examples.
install:
	@scripts/install-deps.sh demo
	@cmake --preset linux-x64 $$(scripts/install-deps.sh --check test || echo -DSE_TESTS=OFF) \
	  $$(scripts/install-deps.sh --check bench || echo -DSE_BENCH=OFF) >/dev/null
	@cmake --build --preset linux-x64 -j $(JOBS)
	@cmake --install build/linux-x64 --prefix "$(PREFIX)"

# Benchmarks: Google Benchmark natively, the timing drivers of the Windows build under Wine.
bench:
	@scripts/install-deps.sh bench
	@cmake --preset linux-x64 >/dev/null && cmake --build --preset linux-x64 -j $(JOBS)
	@cmake --preset win32 >/dev/null && cmake --build --preset win32 -j $(JOBS)
	@scripts/run-bench.sh

clean:
	rm -rf build out
