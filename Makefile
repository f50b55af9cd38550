# Thin wrappers over CMake and ctest. Every target first installs what is missing.
JOBS ?= $(shell nproc)

.PHONY: deps build test bench clean format format-check

deps:
	bash scripts/install-deps.sh

build: deps
	cmake -S . -B build/debug -DCMAKE_BUILD_TYPE=Debug
	cmake --build build/debug -j $(JOBS)

# Every C++ source the checkout holds, committed or new (build output is ignored).
SOURCES = git ls-files --cached --others --exclude-standard '*.cpp' '*.hpp'

format:
	$(SOURCES) | xargs -r clang-format -i

format-check:
	$(SOURCES) | xargs -r clang-format --dry-run -Werror

test: deps format-check
	cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DORVEL_SANITIZE=ON
	cmake --build build/asan -j $(JOBS)
	ctest --test-dir build/asan --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DORVEL_TESTS=OFF -DORVEL_BENCH=ON
	cmake --build build/release -j $(JOBS)
	bash bench/run.sh build/release

clean:
	rm -rf build
