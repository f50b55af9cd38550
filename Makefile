# Thin wrappers over CMake and ctest. Every target first installs what is missing.
JOBS ?= $(shell nproc)

.PHONY: deps build test bench clean

deps:
	bash scripts/install-deps.sh

build: deps
	cmake -S . -B build/debug -DCMAKE_BUILD_TYPE=Debug
	cmake --build build/debug -j $(JOBS)

test: deps
	cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DORVEL_SANITIZE=ON
	cmake --build build/asan -j $(JOBS)
	ctest --test-dir build/asan --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DORVEL_TESTS=OFF -DORVEL_BENCH=ON
	cmake --build build/release -j $(JOBS)
	bash bench/run.sh build/release

clean:
	rm -rf build
