# Thin wrappers around CMake. `make run` and `make test` set up everything they need.
JOBS   ?= $(shell nproc 2>/dev/null || echo 2)
# The end-to-end tests drive tmux, qemu and the sanitizer builds in real time; run at most
# eight at once, so that a loaded machine does not starve the terminals they watch.
TEST_JOBS ?= $(shell n=$(JOBS); [ $$n -gt 8 ] && n=8; echo $$n)
BUILD  ?= build

PREFIX ?= /usr/local

.PHONY: all deps run release test bench fuzz install deb clean win32 test-win32

all: release

deps:
	@scripts/install-deps

release: deps
	cmake -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release -DKESTROVA_WERROR=ON -DKESTROVA_TESTS=OFF -DKESTROVA_BENCH=OFF
	cmake --build $(BUILD)/release -j $(JOBS)

# Starts the virtual modem with the demo phone book as COM1 and Kestrova on a fresh data
# folder of its own ($(BUILD)/demo-home), so a try-out never touches a real setup.
run: release
	@scripts/run-demo $(BUILD)

# The test build carries AddressSanitizer and UndefinedBehaviorSanitizer; the optimised
# build of `make run` is built too, since the optimiser finds warnings of its own.
test: release
	cmake -S . -B $(BUILD)/test -DCMAKE_BUILD_TYPE=Debug -DKESTROVA_WERROR=ON -DKESTROVA_SANITIZE=ON -DKESTROVA_TESTS=ON -DCMAKE_CXX_FLAGS="-O1"
	cmake --build $(BUILD)/test -j $(JOBS)
	ctest --test-dir $(BUILD)/test --output-on-failure -j $(TEST_JOBS) --timeout 300

bench: deps
	cmake -S . -B $(BUILD)/bench -DCMAKE_BUILD_TYPE=Release -DKESTROVA_WERROR=ON -DKESTROVA_TESTS=OFF -DKESTROVA_BENCH=ON
	cmake --build $(BUILD)/bench -j $(JOBS)
	@for b in $(BUILD)/bench/bench/*_bench; do echo "== $$b"; $$b || exit 1; done

# Runs every fuzz target for FUZZ_SECONDS, starting from (a copy of) its saved corpus;
# copy inputs worth keeping from $(BUILD)/fuzz/corpus-* into tests/fuzz/corpus/.
FUZZ_SECONDS ?= 60
fuzz:
	@scripts/install-deps fuzz
	CXX=clang++ cmake -S . -B $(BUILD)/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_WERROR=ON -DKESTROVA_TESTS=OFF -DKESTROVA_FUZZ=ON
	cmake --build $(BUILD)/fuzz -j $(JOBS)
	@for t in $(BUILD)/fuzz/tests/fuzz/*_fuzz; do \
	  name=$$(basename $$t _fuzz); work=$(BUILD)/fuzz/corpus-$$name; \
	  mkdir -p $$work && cp -n tests/fuzz/corpus/$$name/* $$work/ 2>/dev/null; \
	  echo "== $$t for $(FUZZ_SECONDS) s"; \
	  $$t -max_total_time=$(FUZZ_SECONDS) -max_len=65536 $$work || exit 1; \
	done

# Installs the release build under PREFIX; DESTDIR (from the environment or the command
# line) stages it elsewhere, as packagers do.
install: release
	DESTDIR=$(DESTDIR) cmake --install $(BUILD)/release --prefix $(PREFIX)

# A Debian binary package from a clean copy of the sources, built in $(BUILD)/deb and checked
# there (unpacked into a temporary root, run, its manual pages read, lintian).
deb:
	@scripts/install-deps deb
	@scripts/build-deb $(BUILD)/deb

# Windows: kestrova.exe cross-built with mingw-w64, statically linked; its tests run
# under Wine (scripts/test-win32 gives Wine a private prefix inside the build tree).
# libssh is cross-built once into $(BUILD)/win32-libssh (scripts/build-libssh-win32), and
# Lua into $(BUILD)/win32-lua (scripts/build-lua-win32).
WIN32_LIBSSH = $(abspath $(BUILD))/win32-libssh
WIN32_LUA = $(abspath $(BUILD))/win32-lua
win32:
	@scripts/install-deps win32
	@scripts/build-libssh-win32 $(WIN32_LIBSSH)
	@scripts/build-lua-win32 $(WIN32_LUA)
	cmake -S . -B $(BUILD)/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release -DKESTROVA_WERROR=ON -DKESTROVA_TESTS=OFF \
	  -DKESTROVA_WIN32_LIBSSH=$(WIN32_LIBSSH)/prefix -DKESTROVA_WIN32_LUA=$(WIN32_LUA)/prefix
	cmake --build $(BUILD)/win32 -j $(JOBS)

# The end-to-end tests need the host build's virtual modem and program (what the Windows
# console is compared with), hence the release build first.
test-win32: release
	@scripts/install-deps win32
	@scripts/build-libssh-win32 $(WIN32_LIBSSH)
	@scripts/build-lua-win32 $(WIN32_LUA)
	cmake -S . -B $(BUILD)/win32-test -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Debug -DKESTROVA_WERROR=ON -DKESTROVA_TESTS=ON \
	  -DKESTROVA_WIN32_LIBSSH=$(WIN32_LIBSSH)/prefix -DKESTROVA_WIN32_LUA=$(WIN32_LUA)/prefix \
	  -DKESTROVA_HOST_VMODEM=$(abspath $(BUILD))/release/tools/vmodem/vmodem \
	  -DKESTROVA_HOST_KESTROVA=$(abspath $(BUILD))/release/kestrova
	cmake --build $(BUILD)/win32-test -j $(JOBS)
	@scripts/test-win32 $(BUILD)/win32-test $(JOBS)

clean:
	rm -rf $(BUILD)
