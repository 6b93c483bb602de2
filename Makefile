# Short names for the everyday commands. The build itself is CMake's; PRESET chooses release, asan or tsan.

PRESET ?= release
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 600
# The newest clang-tidy that is installed: the older ones cannot read the standard library's ranges.
RUN_CLANG_TIDY ?= $(or $(lastword $(shell ls /usr/bin/run-clang-tidy-[0-9]* 2>/dev/null | grep -v '\.py$$' | sort -V)),run-clang-tidy)
SOURCES = $(shell find $(wildcard include src tools examples tests bench fuzz) -name '*.cpp' -o -name '*.[ch]')

.PHONY: all configure demo test bench fuzz format check-format lint clean

all: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

configure:
	@scripts/setup.sh
	cmake --preset $(PRESET)

demo: configure
	cmake --build --preset $(PRESET) -j $(JOBS) --target orrivox make-spotter make-vad listen
	@examples/demo.sh build/$(PRESET)/bin build/demo

test: all
	ctest --preset $(PRESET) -j $(JOBS)

bench: all
	@scripts/setup.sh bench
	@for program in build/$(PRESET)/bin/*_bench; do echo "== $$program"; $$program || exit; done

fuzz:
	@scripts/setup.sh
	@scripts/setup.sh fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	fuzz/run.sh $(FUZZ_SECONDS)

format:
	@scripts/setup.sh format
	@clang-format -i $(SOURCES)

check-format:
	@scripts/setup.sh format
	@clang-format --dry-run --Werror $(SOURCES)

lint: configure
	@scripts/setup.sh lint
	@mkdir -p build/lint
	@sed 's/ -fvect-cost-model=dynamic//' build/$(PRESET)/compile_commands.json >build/lint/compile_commands.json
	$(RUN_CLANG_TIDY) -quiet -j $(JOBS) -p build/lint -extra-arg=-Wno-unknown-warning-option '$(CURDIR)/(src|tools|examples)/'

clean:
	rm -rf build
