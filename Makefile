# Two commands: `make run` starts the live demo, `make test` runs every test suite.
JOBS ?= $(shell nproc)
BUILD_DIR ?= build
TEST_BUILD_DIR ?= build-test
TSAN_BUILD_DIR ?= build-tsan
POSIX_BUILD_DIR ?= build-posix

.PHONY: all deps test-deps build run test test-tsan test-posix test-desktops bench fuzz soak clean \
	install package package-check check-macos

all: build

# What building, running and packaging need; the tests need more.
deps:
	@scripts/install-deps

test-deps:
	@scripts/install-deps test

build: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DPELLAMY_TESTS=OFF -DPELLAMY_SANITIZE=OFF \
		-DPELLAMY_TSAN=OFF >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# The Release tray with its desktop entry, autostart entry and icon, under
# PREFIX (staged under DESTDIR when set); `pellamy` must stand beside it.
PREFIX ?= /usr/local
install: build
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --strip

# A Debian package of the Release tray for /usr, in $(BUILD_DIR).
package: build
	@cd $(BUILD_DIR) && cpack -G DEB

# The package checked as Debian would: lintian finds no error or warning, and
# installed with apt-get in a scratch root its manual page shows.
package-check: package
	@/usr/bin/python3 -B tests/install/package_test.py $(BUILD_DIR)

# The tray beside the stand-in tool on a demo home; see README.
run: build
	@scripts/demo $(BUILD_DIR)

# Sanitizers (address and undefined behaviour) and warnings-as-errors are on for tests;
# then the threaded suites again under ThreadSanitizer.
test: test-deps
	@cmake -S . -B $(TEST_BUILD_DIR) -DPELLAMY_SANITIZE=ON -DPELLAMY_WERROR=ON >/dev/null
	@cmake --build $(TEST_BUILD_DIR) -j $(JOBS)
	@cd $(TEST_BUILD_DIR) && ctest --output-on-failure -j $(JOBS) -LE '^desktops$$'
	@$(MAKE) --no-print-directory package-check
	@$(MAKE) --no-print-directory test-tsan

# The tray in the large desktops, GNOME Shell and KDE Plasma, each started
# many times; screenshots and figures in $(TEST_BUILD_DIR)/screenshots.
test-desktops:
	@scripts/install-deps test desktops
	@cmake -S . -B $(TEST_BUILD_DIR) -DPELLAMY_SANITIZE=ON -DPELLAMY_WERROR=ON >/dev/null
	@cmake --build $(TEST_BUILD_DIR) -j $(JOBS) --target pellamy-tray
	@cd $(TEST_BUILD_DIR) && ctest --output-on-failure -L '^desktops$$'

# Shared state, monitor, server, event loop and the tray end to end under
# ThreadSanitizer; every executable halts on its first report.
test-tsan: test-deps
	@cmake -S . -B $(TSAN_BUILD_DIR) -DPELLAMY_TSAN=ON -DPELLAMY_WERROR=ON >/dev/null
	@cmake --build $(TSAN_BUILD_DIR) -j $(JOBS)
	@cd $(TSAN_BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The POSIX calls that stand in for Linux's own where macOS has none, built
# here as macOS's libraries are, with clang and libc++: the suites that run
# them under the sanitizers, the check that refuses Linux-only calls and flags
# in our code, then a short soak of the Release tray (the sanitizers' own
# memory would fail its flatness check).
POSIX_SUITES := core_tests config_tests desktop_tests desktop_web_tests \
	desktop_native_toolkit_tests desktop_native_toolkit_appkit_tests desktop_native_tray_tests \
	desktop_native_instance_tests program_tests
POSIX_CMAKE := -DCMAKE_CXX_COMPILER=clang++-19 -DPELLAMY_LIBCXX=ON -DPELLAMY_POSIX=ON \
	-DPELLAMY_WERROR=ON
POSIX_SOAK_SECONDS ?= 20
space := $(subst ,, )
test-posix: test-deps
	@cmake -S . -B $(POSIX_BUILD_DIR) $(POSIX_CMAKE) -DPELLAMY_SANITIZE=ON >/dev/null
	@cmake --build $(POSIX_BUILD_DIR) -j $(JOBS) --target $(POSIX_SUITES)
	@cd $(POSIX_BUILD_DIR) && ctest --output-on-failure -j $(JOBS) \
		-L '^($(subst $(space),|,$(POSIX_SUITES) posix_refusals))$$'
	@cmake -S . -B $(POSIX_BUILD_DIR)-release $(POSIX_CMAKE) -DCMAKE_BUILD_TYPE=Release \
		-DPELLAMY_TESTS=OFF >/dev/null
	@cmake --build $(POSIX_BUILD_DIR)-release -j $(JOBS) --target pellamy-tray
	@/usr/bin/python3 -B tests/soak/soak.py --tray $(POSIX_BUILD_DIR)-release/pellamy-tray \
		--out $(POSIX_BUILD_DIR)-release/soak --seconds $(POSIX_SOAK_SECONDS)

clean:
	rm -rf $(BUILD_DIR) $(TEST_BUILD_DIR) $(TSAN_BUILD_DIR) $(POSIX_BUILD_DIR) \
		$(POSIX_BUILD_DIR)-release build-bench build-fuzz $(GNUSTEP_BUILD_DIR)

# The macOS tray compiled against GNUstep's AppKit headers, syntax only: no
# Mac runs here, so this is what checks that code on every change. Then the
# check itself must refuse the faults it is there to catch. Then the whole
# tray built against GNUstep's AppKit with the tests' stand-in layer for what
# it lacks, and run under Xvfb; screenshots in $(GNUSTEP_BUILD_DIR)/screenshots.
GNUSTEP_BUILD_DIR ?= build-gnustep
check-macos:
	@scripts/install-deps macos-check
	@scripts/check-macos
	@tests/macos_check/run
	@cmake -S . -B $(GNUSTEP_BUILD_DIR) -DCMAKE_CXX_COMPILER=/usr/bin/clang++-19 \
		-DCMAKE_OBJCXX_COMPILER=/usr/bin/clang++-19 -DPELLAMY_GNUSTEP=ON -DPELLAMY_WERROR=ON >/dev/null
	@cmake --build $(GNUSTEP_BUILD_DIR) -j $(JOBS) --target pellamy-tray
	@/usr/bin/python3 -B tests/gnustep_run/gnustep_run_test.py --tray $(GNUSTEP_BUILD_DIR)/pellamy-tray \
		--tool tools/pellamy --screenshots $(GNUSTEP_BUILD_DIR)/screenshots

# Benchmarks build in Release; each bench/*_bench.cpp becomes build-bench/bench/NAME.
bench: test-deps
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPELLAMY_TESTS=OFF -DPELLAMY_BENCHMARKS=ON >/dev/null
	@cmake --build build-bench -j $(JOBS)

# Fuzzers need clang 19 (libstdc++'s <expected> is too new for older clang);
# each fuzz/*_fuzz.cpp runs FUZZ_SECONDS under AddressSanitizer and UBSan.
FUZZ_SECONDS ?= 120
fuzz:
	@scripts/install-deps fuzz
	@cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++-19 -DPELLAMY_FUZZ=ON -DPELLAMY_SANITIZE=ON \
		-DPELLAMY_WERROR=ON -DPELLAMY_TESTS=OFF >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target pellamy_fuzzers
	@fuzz/run build-fuzz $(FUZZ_SECONDS)

# The Release tray for SOAK_SECONDS under a faulty tool, polling clients and a
# hostile one; figures in $(BUILD_DIR)/soak/. See README.
SOAK_SECONDS ?= 600
soak: build test-deps
	@/usr/bin/python3 -B tests/soak/soak.py --tray $(BUILD_DIR)/pellamy-tray --out $(BUILD_DIR)/soak \
		--seconds $(SOAK_SECONDS)
