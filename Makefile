# The two commands: `make run` and `make test`. Both install what is missing
# (scripts/setup-deps.sh), configure and build first.
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
APP ?= examples/hello
# An example named by its source folder (examples/NAME, or NAME alone) runs
# from its build folder, where its bundle is compiled; any other folder
# runs as it is.
APP_PATH = $(if $(and $(findstring /,$(APP)),$(wildcard $(APP))),$(APP),$(if $(wildcard examples/$(APP)/main.js),examples/$(APP),$(APP)))
APP_DIR = $(if $(wildcard $(BUILD)/$(APP_PATH)/bundle.qelc),$(BUILD)/$(APP_PATH),$(APP_PATH))
# Test jobs: two a core. The scenario tests spend most of their time waiting
# for frames at the display's pace (60 a second), not computing, so one a
# core leaves the cores idle: their 143 tests took 25.5 s on 7 cores one a
# core, 12.9 s two a core (a program's tests run in shards, a process each:
# cmake/qel_module.cmake's qel_add_gtests). The sanitizer build's tests run
# two a core too (ASAN_TEST_JOBS).
TEST_JOBS ?= $(shell echo $$(( $$(nproc) * 2 )))
ASAN_TEST_JOBS ?= $(TEST_JOBS)
# Build jobs: one per core. The build's job pools (cmake/link_pool.cmake)
# hold compiles and links to what the machine's memory allows.
JOBS ?= $(shell nproc)

.PHONY: run test bench deps build asan-test fuzz fuzz-build clean

# The fuzz targets link libFuzzer, which only CI's stages and `make fuzz`
# need; the script installs it (and the rest of CI's packages) on --ci.
deps:
	@bash scripts/setup-deps.sh $(if $(filter fuzz fuzz-build,$(MAKECMDGOALS)),--ci)

# Options for a build folder's first configure, e.g. -DQEL_DEBUG_INFO=full
# (everything a debugger shows; the default is line tables only, see
# cmake/debug_info.cmake).
CMAKE_OPTIONS ?=

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_OPTIONS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# Without a display the headless backend writes the window's frames as PNG
# files into $(FRAMES) (QEL_OS_FRAMES_DIR).
FRAMES ?= $(BUILD)/frames

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  mkdir -p "$(abspath $(FRAMES))"; \
	  echo "no display: the window's frames go to $(abspath $(FRAMES)) as PNG files"; \
	  QEL_OS_BACKEND=auto QEL_OS_FRAMES_DIR="$(abspath $(FRAMES))" QEL_APP_DIR="$(abspath $(APP_DIR))" \
	    $(BUILD)/src/runner/qel-runner; \
	else \
	  QEL_OS_BACKEND=auto QEL_APP_DIR="$(abspath $(APP_DIR))" $(BUILD)/src/runner/qel-runner; \
	fi

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(TEST_JOBS) --timeout 300

# The tests under AddressSanitizer and UndefinedBehaviorSanitizer, in their
# own build folder.
asan-test:
	LSAN_OPTIONS=suppressions=$(abspath scripts/lsan-suppressions.txt) \
	  $(MAKE) test BUILD=build-asan BUILD_TYPE=asan TEST_JOBS=$(ASAN_TEST_JOBS)

# The fuzz targets (AddressSanitizer, UndefinedBehaviorSanitizer, libFuzzer)
# in their own build folder; `make fuzz` runs each for FUZZ_SECONDS.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60

fuzz-build: deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_FUZZ=ON $(CMAKE_OPTIONS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets

fuzz: fuzz-build
	scripts/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

bench: build
	cmake --build $(BUILD) -j $(JOBS) --target benches
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b" || exit 1; done

clean:
	rm -rf $(BUILD) build-asan $(FUZZ_BUILD)
