# Every command does its own set-up on a fresh Debian 12 machine.
PY      := /usr/bin/python3
BUILD   := build
JOBS    ?= $(shell nproc)
# pytest-xdist workers for the end-to-end tests: "auto" is one per core; 0 runs them serially.
# --dist loadgroup hands each worker a test or two at a time, so no queue waits behind a long
# test (the ctest entry "e2e" runs the same command). A lost worker is not replaced: it fails the
# run with the name of its test; and the run stops, failing and naming the tests still running,
# once it has gone on for QL_TEST_RUN_DEADLINE seconds (25 minutes unless set in the
# environment; 0: no deadline), here and in `make sanitize`; `make tsan`, several times slower,
# has an hour (tests/e2e/run_bounds.py).
E2E_WORKERS ?= auto
SERVER_PORT ?= 32150
# The local web server that `make run` starts in place of the maker's (named to the client in
# run/local.ini).
WEB_PORT    ?= 8089
SAN_BUILD   := build-asan
FUZZ_BUILD  := build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: all deps build client test unit e2e sanitize tsan fuzz soak run bench clean

all: build

deps:
	@tools/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQL_PYTHON=$(PY) >/dev/null
	cmake --build $(BUILD) -j$(JOBS)

# The modules and the platform's native helpers alone: what running the client needs. Built
# quietly (`make run` starts with it): one line, "building the client…", when anything is
# rebuilt (on a terminal it counts the units as they are built), nothing when all is up to
# date, and the build's own output only when it fails.
client: deps
	@tools/quiet-build $(BUILD) $(JOBS) $(PY) client

unit: build
	cd $(BUILD) && ctest --output-on-failure -LE e2e -j$(JOBS)

e2e: build
	@tools/install-deps --test
	QL_MODULE_DIR=$(CURDIR)/$(BUILD)/modules $(PY) -m pytest -q -n $(E2E_WORKERS) --dist loadgroup tests/e2e

# Every test: the GoogleTest cases through ctest beside the end-to-end cases through pytest (the
# unit tests take a few seconds of the end-to-end run's minute); each one's output is printed
# whole once it has ended.
test:
	@$(MAKE) --no-print-directory -j2 --output-sync=target unit e2e

# Everything once more with the address and undefined-behaviour checks (GCC's; their runtimes
# come with g++): the unit tests and the fuzz-corpus replays, then the end-to-end tests on the
# extension modules built with the checks. Warnings are left to the ordinary build: the checks'
# instrumentation makes GCC warn falsely inside the standard library.
# The end-to-end host is /usr/bin/python3, which is not built with the checks: their runtime is
# preloaded into it (with libstdc++, which the runtime must find loaded to catch C++ throws), and
# tools/sanitize/sitecustomize.py keeps it out of the programs the tests start that are not ours.
# Leaks are not looked for in the host: the interpreter leaves most of its memory to the end of
# the process, and every allocation of the modules has the interpreter's frames under it, so a
# suppression of the interpreter's leaks would hide the modules' too; the soak and the
# reconnection cycles measure the memory instead. PYTHONMALLOC=malloc gives every Python object
# to the checked allocator. tools/sanitize/sanitized_run.py skips the few tests whose measured
# figure means nothing under the checks.
SAN_RUNTIME = $(shell gcc -print-file-name=libasan.so) $(shell gcc -print-file-name=libstdc++.so)
# The checked processes take several times the memory: at most this many test workers.
SAN_E2E_WORKERS ?= 8
SAN_E2E = PYTHONPATH=$(CURDIR)/tools/sanitize PYTHONMALLOC=malloc \
	QL_MODULE_DIR=$(CURDIR)/$(SAN_BUILD)/modules
sanitize: deps
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQL_PYTHON=$(PY) \
	  -DQL_SANITIZE=address -DQL_WERROR=OFF >/dev/null
	cmake --build $(SAN_BUILD) -j$(JOBS)
	cd $(SAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1 \
	  UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -LE e2e -j$(JOBS)
	@tools/install-deps --test
	$(SAN_E2E) LD_PRELOAD="$(SAN_RUNTIME)" ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1 \
	  $(PY) -m pytest -q -n $(SAN_E2E_WORKERS) --dist loadgroup -p sanitized_run tests/e2e

# The thread checks (ThreadSanitizer, GCC's) on the tests that start threads: the network's
# service thread, the voice playback and capture workers, the media player and the video
# search, the ticket dialogs (their toolkit under Xvfb) and the date wait, the chat senders,
# the map's helper threads and the soak. tools/sanitize/tsan.supp names what is not ours, each
# entry with its reason. The runtime is preloaded into the host as for `make sanitize`; setarch
# -R runs it without address randomisation, which this runtime needs on kernels whose mappings
# are spread wider than it knows.
TSAN_BUILD := build-tsan
TSAN_RUNTIME = $(shell gcc -print-file-name=libtsan.so) $(shell gcc -print-file-name=libstdc++.so)
TSAN_TESTS = tests/e2e/test_network.py tests/e2e/test_netloop.py tests/e2e/test_net_flood.py \
	tests/e2e/test_net_reconnect.py tests/e2e/test_net_voice.py tests/e2e/test_game_voice.py \
	tests/e2e/test_voice_objects.py tests/e2e/test_voice_heard.py tests/e2e/test_voice_menus.py \
	tests/e2e/test_voice_backlog.py \
	tests/e2e/test_net_video.py tests/e2e/test_video_search.py tests/e2e/test_tickets.py \
	tests/e2e/test_ticket_dialogs.py tests/e2e/test_game_messages.py \
	tests/e2e/test_map_reading_paths.py tests/e2e/test_lossy_network.py tests/e2e/test_soak.py
tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQL_PYTHON=$(PY) \
	  -DQL_SANITIZE=thread -DQL_WERROR=OFF >/dev/null
	cmake --build $(TSAN_BUILD) -j$(JOBS)
	@tools/install-deps --test
	PYTHONPATH=$(CURDIR)/tools/sanitize QL_MODULE_DIR=$(CURDIR)/$(TSAN_BUILD)/modules \
	  LD_PRELOAD="$(TSAN_RUNTIME)" \
	  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tools/sanitize/tsan.supp" \
	  QL_TEST_RUN_DEADLINE=$${QL_TEST_RUN_DEADLINE:-3600} \
	  setarch -R $(PY) -m pytest -q -n $(SAN_E2E_WORKERS) --dist loadgroup -p sanitized_run \
	  $(TSAN_TESTS)

# An hour of a busy world (outside CI): the figures after the warm-up and at the end, and
# whether they stayed flat. SOAK_SECONDS shortens or lengthens it.
SOAK_SECONDS ?= 3600
soak: build
	$(PY) tools/soak --seconds $(SOAK_SECONDS)

# Each fuzz harness under libFuzzer (clang) for FUZZ_SECONDS, starting from its corpus; new
# inputs go to $(FUZZ_BUILD)/found/NAME, a crashing one to $(FUZZ_BUILD)/crash-*. The
# harnesses, those in folders of their own included, are the ones tools/fuzz-targets lists;
# then the settings file's harness, which is Python and mutates its corpus itself; it seals
# through the cipher helper of the ordinary build, as the fuzz build's modules are instrumented
# for libFuzzer, which the host does not load. The last line of each run gives the inputs it tried.
fuzz:
	@tools/install-deps fuzz
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQL_PYTHON=$(PY) \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQL_FUZZ=ON >/dev/null
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target pure_checks
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQL_PYTHON=$(PY) >/dev/null
	cmake --build $(BUILD) -j$(JOBS) --target _qlcipher
	@set -e; tools/fuzz-targets > $(FUZZ_BUILD)/targets; \
	while read n corpus dict; do \
	  mkdir -p $(FUZZ_BUILD)/found/$$n; \
	  echo "== $$n"; \
	  d=""; [ -n "$$dict" ] && d="-dict=$$dict"; \
	  $(FUZZ_BUILD)/tests/fuzz/$${n}_fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=10 $$d \
	    -print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/ $(FUZZ_BUILD)/found/$$n \
	    $$corpus < /dev/null; \
	done < $(FUZZ_BUILD)/targets
	@echo "== settings_file"
	QL_MODULE_DIR=$(CURDIR)/$(BUILD)/modules \
	  $(PY) tests/fuzz/settings_file/settings_file_fuzz.py --seconds $(FUZZ_SECONDS) \
	  --found $(FUZZ_BUILD)/found/settings_file tests/fuzz/settings_file/corpus

# The local world and the local web server in the background, and the client against them
# (the web server is named to the client as the maker's in run/local.ini).
run: client
	@mkdir -p run
	@tools/make-starter-sounds run
	@printf '[local]\nweb_base_url = http://127.0.0.1:%s\nsound_pack_base_url = http://127.0.0.1:%s\n' \
	   $(WEB_PORT) $(WEB_PORT) > run/local.ini
	@$(PY) tools/qlserver.py --world --port $(SERVER_PORT) --time-limit 86400 \
	   >run/server.log 2>&1 & echo $$! > run/server.pid
	@$(PY) tools/qlweb.py --port $(WEB_PORT) --time-limit 86400 \
	   >run/web.log 2>&1 & echo $$! > run/web.pid
	@trap 'kill $$(cat $(CURDIR)/run/server.pid) $$(cat $(CURDIR)/run/web.pid) 2>/dev/null' \
	  EXIT INT TERM; \
	  for i in $$(seq 100); do grep -q '^listening' run/server.log && \
	    grep -q '^listening' run/web.log && break; sleep 0.1; done; \
	  cd run && QL_CONFIG=$(CURDIR)/run/local.ini \
	    $(PY) ../tools/quorland --workdir $(CURDIR)/run --echo-speech \
	    --server 127.0.0.1:$(SERVER_PORT) $(ARGS)

# Every benchmark runs, also after one whose goal is not met; the target fails if any missed.
# Speech is not started as a server of its own: a benchmark speaks nothing anyone hears.
bench: build
	@status=0; for b in run tick_bench net_bench game_bench idle_cpu dialog_cpu startup voice_bench; do \
	  QL_SPEECH_AUTOSPAWN=0 QL_MODULE_DIR=$(CURDIR)/$(BUILD)/modules $(PY) bench/$$b.py \
	  || status=1; done; exit $$status

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
