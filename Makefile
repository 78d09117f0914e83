# Every command does its own set-up on a fresh Debian 12 machine.
PY      := /usr/bin/python3
BUILD   := build
JOBS    ?= $(shell nproc)
# pytest-xdist workers for the end-to-end tests: "auto" is one per core; 0 runs them serially.
# --dist loadgroup hands each worker a test or two at a time, so no queue waits behind a long
# test (the ctest entry "e2e" runs the same command).
E2E_WORKERS ?= auto
SERVER_PORT ?= 32150
SAN_BUILD   := build-asan
FUZZ_BUILD  := build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: all deps build test unit e2e sanitize fuzz run bench clean

all: build

deps:
	@tools/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQL_PYTHON=$(PY) >/dev/null
	cmake --build $(BUILD) -j$(JOBS)

unit: build
	cd $(BUILD) && ctest --output-on-failure -LE e2e -j$(JOBS)

e2e: build
	@tools/install-deps --test
	QL_MODULE_DIR=$(CURDIR)/$(BUILD)/modules $(PY) -m pytest -q -n $(E2E_WORKERS) --dist loadgroup tests/e2e

# Every test: the GoogleTest cases through ctest, then the end-to-end cases through pytest.
test: unit e2e

# The unit tests and the fuzz-corpus replays once more, built with the address and
# undefined-behaviour checks (GCC's; their runtimes come with g++). Only the pure library and its
# tests are built, not the extension modules. Warnings are left to the ordinary build: the
# checks' instrumentation makes GCC warn falsely inside the standard library.
sanitize: deps
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQL_PYTHON=$(PY) \
	  -DQL_SANITIZE=address -DQL_WERROR=OFF >/dev/null
	cmake --build $(SAN_BUILD) -j$(JOBS) --target pure_checks
	cd $(SAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1 \
	  UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -LE e2e -j$(JOBS)

# Each fuzz harness under libFuzzer (clang) for FUZZ_SECONDS, starting from its corpus: those
# beside their corpus (tests/fuzz/NAME_fuzz.cpp, NAME_corpus/, NAME.dict) and those in a folder
# of their own (tests/fuzz/NAME/NAME_fuzz.cpp, corpus/, a .dict there); then the settings file's
# harness, which is Python and mutates its corpus itself. New inputs go to
# $(FUZZ_BUILD)/found/NAME, a crashing one to $(FUZZ_BUILD)/crash-*; the last line of each run
# gives the inputs it tried.
fuzz:
	@tools/install-deps fuzz
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQL_PYTHON=$(PY) \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQL_FUZZ=ON >/dev/null
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target pure_checks
	@set -e; for f in tests/fuzz/*_fuzz.cpp tests/fuzz/*/*_fuzz.cpp; do \
	  dir=$$(dirname $$f); \
	  if [ "$$dir" = tests/fuzz ]; then \
	    n=$$(basename $$f _fuzz.cpp); corpus=tests/fuzz/$${n}_corpus; dict=tests/fuzz/$$n.dict; \
	  else \
	    n=$$(basename $$dir); corpus=$$dir/corpus; dict=$$(ls $$dir/*.dict 2>/dev/null | head -n 1); \
	  fi; \
	  mkdir -p $(FUZZ_BUILD)/found/$$n; echo "== $$n"; \
	  d=""; [ -n "$$dict" ] && [ -f "$$dict" ] && d="-dict=$$dict"; \
	  $(FUZZ_BUILD)/tests/fuzz/$${n}_fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=10 $$d \
	    -print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/ $(FUZZ_BUILD)/found/$$n $$corpus; \
	done
	@echo "== settings_file"
	$(PY) tests/fuzz/settings_file/settings_file_fuzz.py --seconds $(FUZZ_SECONDS) \
	  --found $(FUZZ_BUILD)/found/settings_file tests/fuzz/settings_file/corpus

# The local server in the background and the client against it.
run: build
	@mkdir -p run
	@tools/make-starter-sounds run
	@$(PY) tools/qlserver.py --world --port $(SERVER_PORT) --time-limit 86400 \
	   >run/server.log 2>&1 & echo $$! > run/server.pid
	@trap 'kill $$(cat $(CURDIR)/run/server.pid) 2>/dev/null' EXIT INT TERM; \
	  cd run && $(PY) ../tools/quorland --echo-speech --server 127.0.0.1:$(SERVER_PORT) $(ARGS)

# Every benchmark runs, also after one whose goal is not met; the target fails if any missed.
# Speech is not started as a server of its own: a benchmark speaks nothing anyone hears.
bench: build
	@status=0; for b in run tick_bench net_bench game_bench idle_cpu; do \
	  QL_SPEECH_AUTOSPAWN=0 QL_MODULE_DIR=$(CURDIR)/$(BUILD)/modules $(PY) bench/$$b.py \
	  || status=1; done; exit $$status

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD)
