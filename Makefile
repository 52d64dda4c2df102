# Front door: every target runs the deps step first, then CMake.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

.PHONY: all deps build test demo bench bench-landscape clean sanitize install fuzz r-deps r-package r-check r-install

all: build

deps:
	@scripts/deps.sh

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: build
	@scripts/demo.sh $(BUILD)

# The bench times the very programs `make` builds (the Release build).
bench: build
	@scripts/bench.sh $(BUILD)

# A landscape of 10,000,000 trees on every core: several minutes, some GiB.
bench-landscape: build
	@scripts/bench.sh $(BUILD) --landscape

# The whole test suite under AddressSanitizer and UBSan.
sanitize: deps
	cmake -S . -B $(BUILD)-asan -DSUITE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS)
	cmake --build $(BUILD)-asan -j $(JOBS)
	ctest --test-dir $(BUILD)-asan --output-on-failure -j $(JOBS)

# Every fuzz target for FUZZ_TIME seconds (clang and libFuzzer, in $(BUILD)-fuzz);
# FUZZ_JOBS targets at a time.
FUZZ_TIME ?= 60
FUZZ_JOBS ?= 1
fuzz: deps
	FUZZ_BUILD=$(BUILD)-fuzz FUZZ_JOBS=$(FUZZ_JOBS) scripts/fuzz.sh $(FUZZ_TIME)

# Programs and manual pages under $(PREFIX)/bin and $(PREFIX)/share/man.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The R package (r/): completed with the sources it compiles from this tree
# and built into $(R_BUILD); r-check runs R CMD check on it, r-install puts
# it into R's library.
R_BUILD ?= $(BUILD)-r
r-deps:
	@scripts/deps.sh r

r-package: r-deps build
	python3 scripts/r_package.py $(R_BUILD) $(BUILD)/bin

r-check: r-package
	scripts/r_check.sh $(R_BUILD) $(JOBS)

r-install: r-package
	MAKEFLAGS=-j$(JOBS) R CMD INSTALL $(R_BUILD)/kalvor_*.tar.gz

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-fuzz $(BUILD)-isa-* $(R_BUILD)
