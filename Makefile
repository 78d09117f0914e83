# Every command does its own set-up on a fresh Debian 12 machine.
PY      := /usr/bin/python3
BUILD   := build
JOBS    ?= $(shell nproc)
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
	@tools/install-deps --test
	QL_MODULE_DIR=$(CURDIR)/$(BUILD)/modules $(PY) -m pytest -q tests/e2e

# Every test: the GoogleTest cases through ctest, then the end-to-end cases through pytest.
test: unit e2e

# The local server in the background and the client against it.
run: build
	@mkdir -p run
	@tools/make-starter-sounds run
	@$(PY) tools/qlserver.py --world --port $(SERVER_PORT) --time-limit 86400 \
	   >run/server.log 2>&1 & echo $$! > run/server.pid
	@trap 'kill $$(cat $(CURDIR)/run/server.pid) 2>/dev/null' EXIT INT TERM; \
	  cd run && $(PY) ../tools/quorland --echo-speech --server 127.0.0.1:$(SERVER_PORT) $(ARGS)

bench: build
	QL_MODULE_DIR=$(CURDIR)/$(BUILD)/modules $(PY) bench/run.py
	QL_MODULE_DIR=$(CURDIR)/$(BUILD)/modules $(PY) bench/tick_bench.py
	QL_MODULE_DIR=$(CURDIR)/$(BUILD)/modules $(PY) bench/game_bench.py

clean:
	rm -rf $(BUILD)
