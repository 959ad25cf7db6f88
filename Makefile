# The two commands of README.md: `make run` and `make test`. Both install what is missing first.
PRESET ?= dev
JOBS ?= $(shell nproc)
BUILD_DIR = $(if $(filter dev,$(PRESET)),build,build-$(PRESET))

.PHONY: all setup ui configure build run test fuzz clean

all: build

setup:
	@bash dev/setup

# The interface is built first: its files are embedded into the program.
ui: setup
	@if [ -f ui/package.json ]; then bash dev/ui-build; fi

configure: ui
	@cmake --preset $(PRESET) >$(or $(TMPDIR),/tmp)/tessoran-studio-configure.log 2>&1 \
	  || { cat $(or $(TMPDIR),/tmp)/tessoran-studio-configure.log; exit 1; }

build: configure
	@cmake --build --preset $(PRESET) -j $(JOBS)

run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then ./$(BUILD_DIR)/tessoran-studio; \
	  else echo "no display: running under xvfb-run"; xvfb-run -a ./$(BUILD_DIR)/tessoran-studio; fi

test: build
	@ctest --preset $(PRESET) -j $(JOBS)

# Every fuzz target long: FUZZ_SECONDS (600) or FUZZ_RUNS (10,000,000) each, FUZZ_JOBS at once (the
# cores given, e.g. `taskset -c 2-4 make fuzz`). Not part of `make test`, which runs each briefly.
fuzz: build
	@bash tests/fuzz/run-fuzz $(BUILD_DIR)

clean:
	rm -rf build build-release build-asan build-tsan ui/dist
