# Quick start: `make demo` builds zrl and runs it on a bundled example; `make test` builds and
# runs every test. Both install the needed Debian packages first.
JOBS ?= $(shell nproc)

.PHONY: deps build demo test test-asan fuzz bench golden-update clean

deps:
	scripts/install-deps

build: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

demo: build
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
