# Every command does its own set-up on a fresh Debian 12 machine.
PY      := /usr/bin/python3
BUILD   := build
JOBS    ?= $(shell nproc)
# pytest-xdist workers for the end-to-end tests: "auto" is one per core; 0 runs them serially.
# --dist loadgroup hands each worker a test or two at a time, so no queue waits behind a long
# test (the ctest entry "e2e" runs the same command).
E2E_WORKERS ?= auto
SERVER_PORT ?= 32150

.PHONY: all deps build test unit e2e run bench clean

all: build

deps:
	@tools/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQL_PYTHON=$(PY) >/dev/null
	cmake --build $(BUILD) -j$(JOBS)

unit: build
	cd $(BUILD) && ctest --output-on-failure -LE e2e -j$(JOBS)

e2e: build
	QL_MODULE_DIR=$(CURDIR)/$(BUILD)/modules $(PY) -m pytest -q -n $(E2E_WORKERS) --dist loadgroup tests/e2e

# Every test: the GoogleTest cases through ctest, then the end-to-end cases through pytest.
test: unit e2e

# The local server in the background and the client against it.
run: build
	@mkdir -p run
	@$(PY) tools/qlserver.py --world --port $(SERVER_PORT) --time-limit 86400 \
	   >run/server.log 2>&1 & echo $$! > run/server.pid
	@trap 'kill $$(cat $(CURDIR)/run/server.pid) 2>/dev/null' EXIT INT TERM; \
	  cd run && $(PY) ../tools/quorland --server 127.0.0.1:$(SERVER_PORT) $(ARGS)

bench: build
	QL_MODULE_DIR=$(CURDIR)/$(BUILD)/modules $(PY) bench/run.py
	QL_MODULE_DIR=$(CURDIR)/$(BUILD)/modules $(PY) bench/tick_bench.py

clean:
	rm -rf $(BUILD)
