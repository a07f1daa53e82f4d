# make play: install what is missing, build, play the embedded song.
# make test: install what is missing, build (normal and sanitizer builds), run every test.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
WIN32_BUILD ?= build-win32
WIN64_BUILD ?= build-win64
I686_BUILD ?= build-i686
CMAKE_FLAGS ?=
FUZZ_BUILD ?= build-fuzz
ABI_BUILD ?= build-abi
FUZZ_SECONDS ?= 600
BENCH_BUILD ?= build-bench
LIB_BUILD ?= build-lib
PREFIX ?= /usr/local
BUILD_SHARED_LIBS ?= OFF
WEB_BUILD ?= build-web

.PHONY: abi-check abi-baseline all deps test-deps build build-asan build-tsan windows i686 e2e test play bench fuzz fuzz-smoke install consumers clean web web-test

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)

build-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DXMSOLO_SANITIZE=address,undefined $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(ASAN_BUILD) -j$(JOBS)

# Playback's threads under ThreadSanitizer: start, stop and free cycles with position queries.
build-tsan: deps
	@cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DXMSOLO_SANITIZE=thread $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(TSAN_BUILD) -j$(JOBS) --target playback_tests

# The 32-bit Windows console program (warning-free, system DLLs only) and the 64-bit one Wine runs.
windows:
	@bash scripts/windows-build.sh $(WIN32_BUILD) $(WIN64_BUILD)

# The 32-bit x86 Linux build (SSE2, static) under qemu-i386: its unit tests, and the same bytes as the
# 64-bit xmrender for the embedded song and the corpus songs.
i686: build
	@JOBS=$(JOBS) bash scripts/i686-check.sh $(BUILD) $(I686_BUILD)

# The real programs through a private PulseAudio server, on Linux and under Wine: whole song, in real time.
e2e: build windows
	@bash scripts/e2e.sh $(BUILD) $(WIN64_BUILD)

# The cross-checks compare with established players from Debian's packages.
test-deps:
	@bash scripts/install-deps.sh peers

test: test-deps build build-asan build-tsan windows
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j$(JOBS)
	@JOBS=$(JOBS) bash scripts/consumer-check.sh $(BUILD)/tools/xmrender/xmrender
	@$(MAKE) --no-print-directory abi-check
	@$(MAKE) --no-print-directory i686
	@$(MAKE) --no-print-directory fuzz-smoke
	./$(TSAN_BUILD)/tests/playback/playback_tests
	@bash scripts/e2e.sh $(BUILD) $(WIN64_BUILD)
	@$(MAKE) --no-print-directory web-test

# Only the player: the tests and fuzz targets are built by make test.
play: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j$(JOBS) --target xmsolo
	@./$(BUILD)/xmsolo

# The library alone, its header, its CMake package and pkg-config file, under PREFIX (default /usr/local);
# BUILD_SHARED_LIBS=ON installs the shared library instead of the static one.
install: deps
	@cmake -S . -B $(LIB_BUILD) -DCMAKE_BUILD_TYPE=Release -DXMSOLO_PLAYER=OFF -DXMSOLO_TOOLS=OFF -DXMSOLO_TESTS=OFF \
	  -DBUILD_SHARED_LIBS=$(BUILD_SHARED_LIBS) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(LIB_BUILD) -j$(JOBS)
	@cmake --install $(LIB_BUILD)

# C programs that use the installed library (pkg-config, find_package) and build it (add_subdirectory).
consumers: build
	@JOBS=$(JOBS) bash scripts/consumer-check.sh $(BUILD)/tools/xmrender/xmrender

# The shared library's ABI against the baseline in api/abi (libabigail's abidiff): 1.x only adds.
abi-check:
	@bash scripts/install-deps.sh abi
	@JOBS=$(JOBS) bash scripts/abi-check.sh $(ABI_BUILD)

# Writes that baseline anew from the library as it is now: after a release adds to the header.
abi-baseline:
	@bash scripts/install-deps.sh abi
	@JOBS=$(JOBS) bash scripts/abi-check.sh $(ABI_BUILD) --update

# Optimised release: render speed against libopenmpt and libxmp, mixer micro-benchmarks, load time,
# executable sizes and the player's own cost while playing (bench/run_bench.sh).
bench: deps
	@JOBS=$(JOBS) bash bench/run_bench.sh $(BENCH_BUILD)

# libFuzzer targets (clang, ASan + UBSan): each runs FUZZ_SECONDS, half on each kernel set; new crashes stay in fuzz/findings/.
fuzz: deps
	@FUZZ_BUILD=$(FUZZ_BUILD) FUZZ_JOBS=$(JOBS) bash scripts/fuzz.sh $(FUZZ_SECONDS)

# A short run of both fuzz targets side by side from their seeds (30 s, half on each kernel set); part of make test.
fuzz-smoke: deps
	@FUZZ_BUILD=$(FUZZ_BUILD) FUZZ_JOBS=$(JOBS) bash scripts/fuzz.sh --smoke 30

# The player page and xmrender for Node in WebAssembly (emscripten): $(WEB_BUILD)/index.html.
web:
	@bash scripts/install-deps.sh web
	@JOBS=$(JOBS) bash scripts/web-build.sh $(WEB_BUILD)

# xmrender under Node against the native one, byte for byte, and the page in headless Chromium.
web-test: build web
	@bash scripts/web-test.sh $(BUILD) $(WEB_BUILD)

clean:
	rm -rf $(WEB_BUILD) $(BENCH_BUILD)-web
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(WIN32_BUILD) $(WIN64_BUILD) $(I686_BUILD) $(FUZZ_BUILD) $(LIB_BUILD) $(ABI_BUILD)
	rm -rf $(BENCH_BUILD) $(BENCH_BUILD)-tiny $(BENCH_BUILD)-win32 $(BENCH_BUILD)-win32-tiny
