# The two commands of README.md: `make run` and `make test`. Both install what is missing first.
PRESET ?= dev
JOBS ?= $(shell nproc)
BUILD_DIR = $(if $(filter dev,$(PRESET)),build,build-$(PRESET))

.PHONY: all setup ui configure build run test fuzz clean check-sanitizers

all: build

setup:
	@bash dev/setup

# The interface is built first: its files are embedded into the program.
ui: setup
	@if [ -f ui/package.json ]; then bash dev/ui-build; fi

# CI builds only to run the tests, without debug information (about half the compile time).
configure: ui
	@cmake --preset $(PRESET) -DSTUDIO_DEBUG_INFO=$(if $(CI),OFF,ON) >$(or $(TMPDIR),/tmp)/tessoran-studio-configure.log 2>&1 \
	  || { cat $(or $(TMPDIR),/tmp)/tessoran-studio-configure.log; exit 1; }

build: configure
	@cmake --build --preset $(PRESET) -j $(JOBS)

run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then ./$(BUILD_DIR)/tessoran-studio; \
	  else echo "no display: running under xvfb-run"; xvfb-run -a ./$(BUILD_DIR)/tessoran-studio; fi

# The secret scan runs once more after CTest has written its whole log (secrets.scan, inside the
# run, may miss the last lines CTest had not written yet).
test: build
	@ctest --preset $(PRESET) -j $(JOBS); status=$$?; \
	  python3 tests/support/secret_scan.py scan $(BUILD_DIR) || status=1; exit $$status

# The unit and ssh tests again, built once with AddressSanitizer + UBSan and once with
# ThreadSanitizer (build-asan, build-tsan). Too slow for `make test`; both presets always run, and
# the target fails when either does.
SANITIZER_PRESETS ?= asan tsan
check-sanitizers: ui
	@failed=""; for p in $(SANITIZER_PRESETS); do \
	  echo "== $$p: configure, build, ctest -L 'unit|ssh'"; \
	  log=$(or $(TMPDIR),/tmp)/tessoran-studio-configure-$$p.log; \
	  if { cmake --preset $$p >$$log 2>&1 || { cat $$log; false; }; } \
	     && cmake --build --preset $$p -j $(JOBS) \
	     && ctest --preset $$p -j $(JOBS); then echo "== $$p: clean"; \
	  else echo "== $$p: FAILED"; failed="$$failed $$p"; fi; \
	done; \
	if [ -n "$$failed" ]; then echo "check-sanitizers failed:$$failed"; exit 1; fi; \
	echo "check-sanitizers: clean ($(SANITIZER_PRESETS))"

# Every fuzz target long: FUZZ_SECONDS (600) or FUZZ_RUNS (10,000,000) each, FUZZ_JOBS at once (the
# cores given, e.g. `taskset -c 2-4 make fuzz`). Not part of `make test`, which runs each briefly.
fuzz: build
	@bash tests/fuzz/run-fuzz $(BUILD_DIR)

clean:
	rm -rf build build-release build-asan build-tsan ui/dist
