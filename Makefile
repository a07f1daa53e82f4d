# make play: install what is missing, build, play the embedded song.
# make test: install what is missing, build (normal and sanitizer builds), run every test.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
WIN32_BUILD ?= build-win32
WIN64_BUILD ?= build-win64
I686_BUILD ?= build-i686
TINY_BUILD ?= build-tiny
TINY64_BUILD ?= build-tiny64
TINY_I686_BUILD ?= build-tiny-i686
AARCH64_BUILD ?= build-aarch64
CMAKE_FLAGS ?=
FUZZ_BUILD ?= build-fuzz
ABI_BUILD ?= build-abi
FUZZ_SECONDS ?= 600
BENCH_BUILD ?= build-bench
LIB_BUILD ?= build-lib
PREFIX ?= /usr/local
BUILD_SHARED_LIBS ?= OFF
WEB_BUILD ?= build-web
DEB_BUILD ?= build-deb

.PHONY: abi-check abi-baseline all deps test-deps amalgamate deb deb-test python-test build build-asan build-tsan windows tiny tiny-e2e i686 aarch64 e2e test play bench fuzz fuzz-smoke install consumers clean web web-test

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)

build-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DXMSOLO_SANITIZE=address,undefined $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(ASAN_BUILD) -j$(JOBS)

# The one-file drop-in: dist/xmsolo.cpp (engine and C API in one translation unit) and dist/xmsolo.h.
# The source list comes from the CMake configuration; make test regenerates it in $(BUILD) and checks it.
amalgamate: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	@python3 scripts/amalgamate.py --root . --sources $(BUILD)/amalgamate_sources.txt --output dist/xmsolo.cpp
	@cp include/xmsolo/xmsolo.h dist/xmsolo.h
	@echo "dist/xmsolo.cpp and dist/xmsolo.h written"

# The Debian packages libxmsolo1, libxmsolo-dev and xmsolo-tools (dpkg-buildpackage -us -uc -b from a copy
# of the tree in $(DEB_BUILD)/src; the .debs land in $(DEB_BUILD)), then lintian.
deb:
	@bash scripts/install-deps.sh pack
	@JOBS=$(JOBS) bash scripts/deb-build.sh $(DEB_BUILD)

# The packages installed with dpkg -i, used through pkg-config and find_package, and removed again.
deb-test: build
	@bash scripts/install-deps.sh pack
	@JOBS=$(JOBS) bash scripts/deb-check.sh $(BUILD)/tools/xmrender/xmrender $(DEB_BUILD)

# The Python module: pip install ./python into a fresh venv, then its tests against xmrender.
python-test: build
	@bash scripts/install-deps.sh pack
	@bash scripts/python-check.sh $(BUILD)

# Playback's threads under ThreadSanitizer: start, stop and free cycles with position queries.
build-tsan: deps
	@cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DXMSOLO_SANITIZE=thread $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(TSAN_BUILD) -j$(JOBS) --target playback_tests

# The 32-bit Windows console program (warning-free, system DLLs only) and the 64-bit one Wine runs.
windows:
	@bash scripts/windows-build.sh $(WIN32_BUILD) $(WIN64_BUILD)

# The size build of the 32-bit Windows program (no C runtime, KERNEL32 and WINMM only), and its 64-bit
# twin that Wine runs: $(TINY_BUILD)/xmsolo.exe, $(TINY64_BUILD)/xmsolo.exe.
# Its figures are written into README.md (scripts/tiny-readme.sh).
tiny: windows
	@JOBS=$(JOBS) bash scripts/tiny-build.sh $(TINY_BUILD) $(TINY64_BUILD)
	@bash scripts/tiny-readme.sh $(TINY_BUILD)/xmsolo.exe

# The 64-bit twin of the size build under Wine: the whole song in real time against xmrender, Escape,
# and the end after the last order (about 3 minutes); then the size build's engine in 32-bit x86
# arithmetic under qemu-i386 against xmrender (about a minute).
tiny-e2e: build tiny
	@bash scripts/e2e.sh $(BUILD) $(WIN64_BUILD) --tiny $(TINY64_BUILD)
	@JOBS=$(JOBS) bash scripts/tiny-i686-check.sh $(BUILD) $(TINY_I686_BUILD)

# The 32-bit x86 Linux build (SSE2, static) under qemu-i386: its unit tests, and the same bytes as the
# 64-bit xmrender for the embedded song and the corpus songs.
i686: build
	@JOBS=$(JOBS) bash scripts/i686-check.sh $(BUILD) $(I686_BUILD)

# The 64-bit ARM Linux build (Debian's cross compiler, static) under qemu-aarch64: its unit tests, and
# the same bytes as this machine's xmrender for the embedded song and corpus songs, both effect sets.
aarch64: build
	@JOBS=$(JOBS) bash scripts/cross-check.sh aarch64 $(BUILD) $(AARCH64_BUILD)

# The real programs through a private PulseAudio server, on Linux and under Wine: whole song, in real time.
e2e: build windows
	@bash scripts/e2e.sh $(BUILD) $(WIN64_BUILD)

# The cross-checks compare with established players from Debian's packages.
test-deps:
	@bash scripts/install-deps.sh peers pack

test: test-deps build build-asan build-tsan windows
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j$(JOBS)
	@JOBS=$(JOBS) bash scripts/consumer-check.sh $(BUILD)/tools/xmrender/xmrender
	@bash scripts/python-check.sh $(BUILD)
	@$(MAKE) --no-print-directory abi-check
	@$(MAKE) --no-print-directory i686
	@$(MAKE) --no-print-directory aarch64
	@$(MAKE) --no-print-directory fuzz-smoke
	./$(TSAN_BUILD)/tests/playback/playback_tests
	@bash scripts/e2e.sh $(BUILD) $(WIN64_BUILD)
	@$(MAKE) --no-print-directory web-test
	@$(MAKE) --no-print-directory deb-test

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

# libFuzzer targets (clang, ASan + UBSan): each runs FUZZ_SECONDS, split between the kernel sets; new crashes stay in fuzz/findings/.
fuzz: deps
	@FUZZ_BUILD=$(FUZZ_BUILD) FUZZ_JOBS=$(JOBS) bash scripts/fuzz.sh $(FUZZ_SECONDS)

# A short run of the fuzz targets side by side from their seeds (30 s, split between the kernel sets); part of make test.
fuzz-smoke: deps
	@FUZZ_BUILD=$(FUZZ_BUILD) FUZZ_JOBS=$(JOBS) bash scripts/fuzz.sh --smoke 30

# The player page and xmrender for Node in WebAssembly (emscripten): $(WEB_BUILD)/index.html.
web:
	@bash scripts/install-deps.sh web
	@JOBS=$(JOBS) bash scripts/web-build.sh $(WEB_BUILD)

# xmrender under Node against the native one, byte for byte, the page in headless Chromium, and the npm
# package (npm pack, installed from the tarball, rendering in Node).
web-test: build web
	@bash scripts/web-test.sh $(BUILD) $(WEB_BUILD)
	@bash scripts/npm-check.sh $(BUILD) $(WEB_BUILD)

clean:
	rm -rf $(WEB_BUILD) $(WEB_BUILD)-simd $(BENCH_BUILD)-web $(BENCH_BUILD)-web-simd $(DEB_BUILD) dist
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(WIN32_BUILD) $(WIN64_BUILD) $(TINY_BUILD) $(TINY64_BUILD) $(TINY_I686_BUILD) $(I686_BUILD) $(AARCH64_BUILD) $(FUZZ_BUILD) $(LIB_BUILD) $(ABI_BUILD)
	rm -rf $(BENCH_BUILD) $(BENCH_BUILD)-tiny $(BENCH_BUILD)-win32 $(BENCH_BUILD)-win32-tiny $(BENCH_BUILD)-wintiny
