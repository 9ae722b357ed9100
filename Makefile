# The README's commands. Each installs the Debian packages it needs first (as root; otherwise it
# prints the apt-get line), then configures and builds through the CMake presets.
JOBS ?= $(shell nproc)
export JOBS
# Seconds each plug-in is fuzzed by `make fuzz`.
FUZZ_SECONDS ?= 600
export FUZZ_SECONDS

.PHONY: all deps build test demo bench fuzz install clean

all: build

deps:
	@scripts/install-deps.sh all

# Every target: linux-x64, linux-x64-asan, linux-x64-tsan (threaded tests only), linux-x86, win32,
# linux-x64-fuzz (fuzz targets only).
build: deps
	@for p in linux-x64 linux-x64-asan linux-x64-tsan linux-x86 win32 linux-x64-fuzz; do \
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

# Benchmarks: Google Benchmark natively, then the timing drivers of the x86-64, x86 and Windows
# builds (under Wine), pinned and repeated, and each speed target's verdict (out/bench/summary.json).
bench:
	@scripts/install-deps.sh bench
	@for p in linux-x64 linux-x86 win32; do \
	  cmake --preset $$p >/dev/null && cmake --build --preset $$p -j $(JOBS) || exit 1; \
	done
	@scripts/run-bench.sh

# libFuzzer over the binary interface: each plug-in for FUZZ_SECONDS (clang, ASan + UBSan).
fuzz: deps
	@scripts/run-fuzz.sh

# Without PREFIX: sehost into ~/.local/bin, the plug-ins into ~/.local/lib/se-modules (where sehost
# finds bare plug-in names), the LV2 bundles into ~/.lv2. With PREFIX=DIR all of it under DIR
# (bin, lib/se-modules, lib/lv2, share/se-modules/examples), as cmake --install --prefix DIR does.
install: deps
	@cmake --preset linux-x64 >/dev/null && cmake --build --preset linux-x64 -j $(JOBS)
	@if [ -n "$(PREFIX)" ]; then \
	  cmake --install build/linux-x64 --prefix "$(PREFIX)"; \
	else \
	  cmake --install build/linux-x64 --prefix "$(HOME)/.local" --component Unspecified && \
	  mkdir -p "$(HOME)/.lv2" && for b in build/linux-x64/lv2/*.lv2; do \
	    [ -d "$$b" ] || continue; \
	    d="$(HOME)/.lv2/$$(basename $$b)"; \
	    if [ -e "$$d" ] && [ ! -f "$$d/se_lv2.so" ]; then echo "$$d exists and is not one of ours: left alone"; exit 1; fi; \
	    rm -rf "$$d" && cp -R "$$b" "$$d" && echo "installed $$d"; \
	  done; \
	fi

clean:
	rm -rf build out
