# Thin wrapper over CMake; see README.md.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
TSAN_BUILD ?= build-tsan
PACKAGE_BUILD ?= build-package
# The tests whose threads ThreadSanitizer watches: the link's worker and hand-over,
# the model on it (also end to end with the virtual drive).
TSAN_TESTS ?= link/link_test model/model_test model/model_sync_e2e_test
# With the GUI (test-tsan-gui): the windows' tests that run against the virtual
# drive; BINARY or BINARY:FILTER.
TSAN_GUI_TESTS ?= gui/gui_tests:EndToEnd.*:LinkGlue*:QtExecutor.*:CommDriveLink.* \
  gui/displays/gui_displays_tests:DisplayEndToEnd.* gui/firmware/firmware_gui_tests \
  gui/paramfiles/gui_paramfiles_tests gui/scope/gui_scope_tests:*Upload*
TSAN_ENV = TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/sanitizers/tsan-qt.supp"
ASAN_ENV = ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1

.PHONY: setup build demo test test-plain test-asan test-tsan test-tsan-gui fuzz fuzz-run package-test clean

setup:
	./scripts/setup.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: setup $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The program on the built-in virtual drive. Without a display it runs under
# xvfb-run for DEMO_SECONDS and then ends.
DEMO_SECONDS ?= 20
demo: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  $(BUILD)/gui/zeb7 --simulate; \
	else \
	  echo "no display: running zeb7 under xvfb-run for $(DEMO_SECONDS) s"; \
	  xvfb-run -a -s "-screen 0 1280x800x24" timeout $(DEMO_SECONDS) $(BUILD)/gui/zeb7 --simulate || [ $$? -eq 124 ]; \
	fi

# Every test, the windows' on the offscreen platform, under AddressSanitizer and
# UndefinedBehaviorSanitizer (leaks included). Line tables (-g1) are all the
# sanitizers' reports need, and cost much less to build than full debug data.
test: test-asan

test-asan: setup
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 \
	  -DZEB7_SANITIZE=ON -DZEB7_GUI=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && $(ASAN_ENV) ctest --output-on-failure -j $(JOBS)

# The same tests on the optimized build that `make build` makes.
test-plain: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-tsan: setup
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEB7_TSAN=ON -DZEB7_BENCH=OFF -DZEB7_GUI=OFF
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(notdir $(TSAN_TESTS))
	@for t in $(TSAN_TESTS); do \
	  echo "tsan: $$t"; $(TSAN_ENV) $(TSAN_BUILD)/tests/$$t --gtest_brief=1 || exit 1; \
	done

# ThreadSanitizer also over the windows' end-to-end tests (a build of the GUI of
# its own; by hand, not in CI). Qt is not instrumented: see the suppressions.
test-tsan-gui: setup
	cmake -S . -B $(TSAN_BUILD)-gui -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEB7_TSAN=ON -DZEB7_BENCH=OFF -DZEB7_GUI=ON
	cmake --build $(TSAN_BUILD)-gui -j $(JOBS) --target $(notdir $(TSAN_TESTS)) \
	  $(foreach t,$(TSAN_GUI_TESTS),$(notdir $(firstword $(subst :, ,$(t))))) zeb7 zeb7-sim
	@for t in $(TSAN_TESTS) $(TSAN_GUI_TESTS); do \
	  bin=$${t%%:*}; filter=$${t#*:}; [ "$$filter" = "$$t" ] && filter='*'; \
	  echo "tsan: $$bin $$filter"; \
	  QT_QPA_PLATFORM=offscreen $(TSAN_ENV) $(TSAN_BUILD)-gui/tests/$$bin --gtest_brief=1 --gtest_filter="$$filter" || exit 1; \
	done

fuzz: setup
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEB7_FUZZ=ON -DZEB7_TESTS=OFF -DZEB7_BENCH=OFF -DZEB7_GUI=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers

# Every fuzz target for FUZZ_SECONDS on its seed corpus, two at a time.
FUZZ_SECONDS ?= 30
fuzz-run: fuzz
	FUZZ_BUILD=$(FUZZ_BUILD) FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_JOBS=2 ./scripts/run-fuzzers.sh

# The Debian package from a build of the programs alone.
package-test: setup
	JOBS=$(JOBS) ./scripts/package-test.sh $(PACKAGE_BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(TSAN_BUILD) $(TSAN_BUILD)-gui $(PACKAGE_BUILD)
