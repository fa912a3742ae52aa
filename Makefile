# The only commands people need. Each installs what is missing, then builds incrementally.
#   make demo       the emulator's default run
#   make test       build and run every test
#   make test-asan  the same under the address and undefined-behaviour sanitizers
#   make test-tsan  the threaded tests under the thread sanitizer
#   make bench      benchmarks against peers and limits, and the idle window's CPU share
#   make fuzz       each fuzz target for FUZZ_SECONDS (clang, sanitizers, build-fuzz/)
#   make coverage   the tests with coverage: line and branch coverage per folder (build-coverage/)
#   make format-check  every C++ file as clang-format (.clang-format) would write it; make format
#                   rewrites them so

# Debian packages the project needs to build, test and benchmark: the one list.
PACKAGES := cmake ninja-build g++ ccache pkg-config libgtest-dev libgmock-dev \
            libbenchmark-dev libfreetype-dev fonts-dejavu-core fonts-dejavu-extra libpng-dev libsdl2-dev \
            libyuv-dev libpixman-1-dev libgcab-dev gcc-mingw-w64-i686 g++-mingw-w64-i686 \
            libx11-dev xvfb xauth xdotool
PACKAGES += clang libclang-rt-14-dev gcovr clang-format

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
JOBS ?= $(shell nproc)

.PHONY: all demo test test-asan test-tsan bench fuzz coverage format format-check deps build \
        build-asan build-tsan build-fuzz clean

all: build

deps:
	@missing=$$(for p in $(PACKAGES); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi

build/build.ninja: | deps
	cmake --preset default
build-asan/build.ninja: | deps
	cmake --preset asan
build-tsan/build.ninja: | deps
	cmake --preset tsan
build-fuzz/build.ninja: | deps
	cmake --preset fuzz
build-coverage/build.ninja: | deps
	cmake --preset coverage

build: deps build/build.ninja
	cmake --build build -j $(JOBS)
build-asan: deps build-asan/build.ninja
	cmake --build build-asan -j $(JOBS)
build-tsan: deps build-tsan/build.ninja
	cmake --build build-tsan -j $(JOBS)

demo: build
	build/bin/ppcemu demo

test: build
	ctest --test-dir build -j $(JOBS) --output-on-failure

test-asan: build-asan
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir build-asan -j $(JOBS) --output-on-failure

# Under the thread sanitizer every test runs but those labelled single-threaded (tests/CMakeLists.txt
# says which): they cannot race, and they are the slowest there.
test-tsan: build-tsan
	TSAN_OPTIONS="second_deadlock_stack=1 $(TSAN_OPTIONS)" \
	  ctest --test-dir build-tsan -j $(JOBS) --output-on-failure -LE single-threaded

# The fuzz targets (fuzz/): each runs FUZZ_SECONDS over its seeds in fuzz/corpus/ and what
# earlier runs kept in build-fuzz/corpus/; a finding stops with its input in build-fuzz/findings/.
FUZZ_SECONDS ?= 60
FUZZERS := escape config reg_import input preview
build-fuzz: deps build-fuzz/build.ninja
	cmake --build build-fuzz -j $(JOBS) --target $(addsuffix _fuzzer,$(FUZZERS))
fuzz: build-fuzz
	@for f in $(FUZZERS); do fuzz/run.sh $$f $(FUZZ_SECONDS) || exit 1; done

# Every test with coverage (gcc --coverage, build-coverage/), then gcovr's line and branch
# coverage per folder of the product, the platform and the emulator.
coverage: deps build-coverage/build.ninja
	cmake --build build-coverage -j $(JOBS)
	find build-coverage -name '*.gcda' -delete
	ctest --test-dir build-coverage -j $(JOBS) --output-on-failure
	gcovr --root . --object-directory build-coverage --filter '(common|video|touch|keyboard|gx|manager|control|setup|setup-desktop|disabler|platform|device|emulator)/' \
	  --exclude-throw-branches --exclude-unreachable-branches --sort-uncovered \
	  --json-summary build-coverage/coverage.json --txt build-coverage/coverage.txt -j $(JOBS)
	@python3 tools/coverage_by_folder.py build-coverage/coverage.json

bench: build
	@if [ -x build/bin/benchmarks ]; then build/bin/benchmarks; else echo "No benchmarks yet."; fi
	@sh bench/window_idle.sh build/bin/ppcemu

# The C++ files under version control, as clang-format lays them out.
SOURCES = $(shell git ls-files '*.cpp' '*.h')
format-check: deps
	@clang-format --dry-run --Werror $(SOURCES) && echo "format-check: $(words $(SOURCES)) files as clang-format writes them"
format: deps
	clang-format -i $(SOURCES)

clean:
	rm -rf build build-asan build-tsan build-fuzz build-coverage
