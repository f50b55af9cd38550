# Thin wrappers over CMake and ctest. Every target first installs what is missing.
JOBS ?= $(shell nproc)

.PHONY: deps build test bench fuzz clean format format-check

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

# The screenshot check under clang's libFuzzer, for FUZZ_SECONDS (not part
# of `make test`; its compiler is installed only here). Findings land in
# build/fuzz/ as crash-*, leak-* or timeout-* files.
FUZZ_SECONDS ?= 600
fuzz:
	bash scripts/install-deps.sh fuzz
	cmake -S tests/fuzz -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release
	cmake --build build/fuzz -j 3
	build/fuzz/shot_seeds build/fuzz/seeds
	mkdir -p build/fuzz/corpus
	build/fuzz/shot_check_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=16384 -timeout=10 \
	  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=build/fuzz/ \
	  build/fuzz/corpus build/fuzz/seeds

clean:
	rm -rf build
