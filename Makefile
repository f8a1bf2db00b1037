# Quick start: `make demo` builds zrl alone (build/release/bin/zrl) and runs it on a bundled
# example; `make test` builds everything and runs every test. Both install the needed Debian
# packages first.
JOBS ?= $(shell nproc)

.PHONY: deps configure build demo test test-asan fuzz bench golden-update clean

deps:
	scripts/install-deps

configure: deps
	cmake --preset release >/dev/null

build: configure
	cmake --build --preset release -j $(JOBS)

# The zrl program and the libraries it links; not the shell, tests or benchmarks.
demo: configure
	cmake --build --preset release -j $(JOBS) --target zrl
	scripts/demo

test: build
	ctest --preset release

test-asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan

fuzz: deps
	scripts/run-fuzzers

bench: build
	scripts/run-benchmarks

golden-update: build
	GOLDEN_UPDATE=1 ctest --preset release -R 'golden|examples.run'

clean:
	rm -rf build
