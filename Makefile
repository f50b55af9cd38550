# Thin wrappers over CMake and ctest. Every target first installs what is missing.
JOBS ?= $(shell nproc)

.PHONY: deps build run asan test test-cpp test-page tsan bench fuzz clean format format-check

deps:
	bash scripts/install-deps.sh

build: deps
	cmake -S . -B build/debug -DCMAKE_BUILD_TYPE=Debug
	cmake --build build/debug -j $(JOBS)

# The program against a local sync server and a demo client folder (both
# under build/debug/run); Ctrl-C stops both.
run: deps
	cmake -S . -B build/debug -DCMAKE_BUILD_TYPE=Debug
	cmake --build build/debug -j $(JOBS) --target orvelbackup orvelbackup-devserver
	bash scripts/run-demo.sh build/debug

# Every C++ source the checkout holds, committed or new (build output is ignored).
SOURCES = git ls-files --cached --others --exclude-standard '*.cpp' '*.hpp'

format:
	$(SOURCES) | xargs -r clang-format -i

format-check:
	$(SOURCES) | xargs -r clang-format --dry-run -Werror

# The sanitised builds carry line tables only (-g1): the sanitizers' reports
# still name the file and line of every frame, and compiling and linking take
# a fifth less than with full debug information. They are unity builds, each
# target's sources compiled as one, which takes them to a quarter of the
# time. `make build` keeps full debug information and a unit per source, for
# editing.
SANITIZED_FLAGS = -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DORVEL_UNITY=ON

# The sanitised build every test runs in.
asan: deps
	cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DORVEL_SANITIZE=ON $(SANITIZED_FLAGS)
	cmake --build build/asan -j $(JOBS)

test: deps format-check asan
	ctest --test-dir build/asan --output-on-failure -j $(JOBS)

# The same tests in two halves, as CI runs and times them: the C++ tests
# (with the display tests), and the page tests in the browser (ctest's page.*).
test-cpp: asan
	ctest --test-dir build/asan --output-on-failure -j $(JOBS) -E '^page\.'

test-page: asan
	ctest --test-dir build/asan --output-on-failure -j $(JOBS) -R '^page\.'

# The service's tests (threads, the work line, the watcher) and the page
# calls' lanes, drops and connections under ThreadSanitizer, in a build of
# their own. The Secret Service tests need
# their private bus and are left to `make test`. ThreadSanitizer wants its
# fixed memory layout, which some kernels' address randomisation breaks
# ("unexpected memory mapping"): the tests run with it turned off where
# setarch can do that. Any report fails the run.
TSAN_RUN = $(shell setarch -R true >/dev/null 2>&1 && echo setarch -R)
TSAN_ENV = ORVEL_TEST_TMP=$(CURDIR)/build/tsan/test-tmp \
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 exitcode=66 suppressions=$(CURDIR)/tests/tsan.supp"
tsan: deps
	cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DORVEL_BENCH=OFF $(SANITIZED_FLAGS) \
	  -DCMAKE_CXX_FLAGS="-fsanitize=thread -O1" -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
	cmake --build build/tsan -j $(JOBS) --target test_service test_platform test_commands
	$(TSAN_ENV) $(TSAN_RUN) build/tsan/tests/service/test_service --gtest_filter=-*SecretService*
	$(TSAN_ENV) $(TSAN_RUN) build/tsan/tests/app/commands/test_commands \
	  --gtest_filter=Executor*:FrameTest*:FewConnections*
	$(TSAN_ENV) $(TSAN_RUN) build/tsan/tests/platform/test_platform \
	  --gtest_filter=DirWatcher*:ThreadPriority*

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
