# The two commands of the README: `make run` builds and starts Vellorin, `make test` builds and
# runs every test. Both install what is missing first (scripts/bootstrap).
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# How long `make fuzz` runs each fuzz target; `make test` gives each 20 s.
FUZZ_SECONDS ?= 300

# The Windows build (cross-compiled, tested under Wine) comes along when its toolchain and Wine
# are installed; VELLORIN_WINDOWS=1 installs them first (scripts/bootstrap-windows), 0 leaves it out.
# Its web view's SDK comes from the NuGet registry: without a NuGet client (dotnet) it is left out.
WINDOWS_BUILD ?= $(BUILD)-windows
VELLORIN_WINDOWS ?=
windows_toolchain = $(shell command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 && command -v wine >/dev/null 2>&1 && echo 1)
nuget_client = $(shell command -v dotnet >/dev/null 2>&1 && echo 1)
windows_asked = $(if $(filter 0,$(VELLORIN_WINDOWS)),,$(if $(filter 1,$(VELLORIN_WINDOWS)),1,$(windows_toolchain)))
windows_wanted = $(if $(nuget_client),$(windows_asked))
# Only the warnings switch carries over: other flags (sanitizers) are for the native build.
WINDOWS_CMAKE_FLAGS ?= $(filter -DVELLORIN_WERROR=%,$(CMAKE_FLAGS))

.PHONY: run test bench native build windows bootstrap clean sanitize fuzz checks sanitize-address sanitize-thread \
  fuzz-short test-builds sanitize-build-address sanitize-build-thread fuzz-build \
  sanitize-test-address sanitize-test-thread sanitize-build-program sanitize-e2e

bootstrap:
	@scripts/bootstrap

# The program, its tests and the page. `make build` adds the Windows build when it is wanted.
native: bootstrap
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	+@cmake --build $(BUILD) $(if $(findstring jobserver,$(MAKEFLAGS)),,-j$(JOBS))

build: native
	@if [ -n "$(windows_wanted)" ]; then $(MAKE) --no-print-directory windows; \
	elif [ -n "$(windows_asked)" ]; then echo "the Windows build is left out: no NuGet client (dotnet) on this machine"; fi

# Needs the native build first: the page table it embeds is made there.
windows:
	@scripts/bootstrap-windows $(WINDOWS_BUILD)
	@cmake -S . -B $(WINDOWS_BUILD) --toolchain cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVELLORIN_EMBEDDED_ASSETS=$(abspath $(BUILD))/generated/embedded_assets.cpp $(WINDOWS_CMAKE_FLAGS) >/dev/null
	+@cmake --build $(WINDOWS_BUILD) $(if $(findstring jobserver,$(MAKEFLAGS)),,-j$(JOBS))

# Every build first, side by side under one job server; then the tests, the ones that time what
# they watch (end to end, Wine) on a machine no compiler keeps busy.
test: bootstrap
	@echo "== layout of the C++ sources"
	@scripts/check-format
	@echo "== builds: native$(if $(windows_wanted), + Windows), sanitizers, fuzz targets"
	@$(MAKE) --no-print-directory -j$(JOBS) test-builds
	@echo "== unit and Linux-facility tests"
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)
	@echo "== page tests"
	@if [ -f ui/package.json ]; then cd ui && npm test; fi
	@echo "== end-to-end suites$(if $(windows_wanted), and the Windows tests under Wine)"
	@status=0; wine_log=$$(mktemp); \
	if [ -n "$(windows_wanted)" ]; then tests/windows/run $(WINDOWS_BUILD) -j2 >"$$wine_log" 2>&1 & wine=$$!; fi; \
	tests/e2e/run $(BUILD) || status=1; \
	if [ -n "$(windows_wanted)" ]; then wait $$wine || status=1; cat "$$wine_log"; fi; \
	rm -f "$$wine_log"; exit $$status
	@echo "== the program built with ASan+UBSan: the roads and clipboard-owner suites"
	@$(MAKE) --no-print-directory sanitize-e2e
	@echo "== sanitizer tests"
	@$(MAKE) --no-print-directory -j$(JOBS) sanitize-test-address sanitize-test-thread
	@echo "== fuzzing"
	@JOBS=$(JOBS) fuzz/run --run-only $(BUILD)-fuzz 20

test-builds: build sanitize-build-address sanitize-build-thread fuzz-build sanitize-build-program

sanitize-build-address: bootstrap
	+@scripts/sanitize address $(BUILD)-asan build
sanitize-build-thread: bootstrap
	+@scripts/sanitize thread $(BUILD)-tsan build
# The program builds its page in ui/ as the ordinary build does, so it comes after that one.
sanitize-build-program: native sanitize-build-address
	+@scripts/sanitize address $(BUILD)-asan program
# The two sanitizers' tests run side by side, each on half the processors.
half_jobs = $(shell j=$$(( $(JOBS) / 2 )); echo $$(( j > 0 ? j : 1 )))
sanitize-test-address:
	@JOBS=$(half_jobs) scripts/sanitize address $(BUILD)-asan test
sanitize-test-thread:
	@JOBS=$(half_jobs) scripts/sanitize thread $(BUILD)-tsan test
# The program itself under ASan+UBSan, driven by the end-to-end roads and clipboard-owner suites.
sanitize-e2e:
	@scripts/sanitize address $(BUILD)-asan e2e
fuzz-build: bootstrap
	+@fuzz/run --build-only $(BUILD)-fuzz 0

# The sanitizer builds and the short fuzz runs, side by side: their builds share make's job slots.
checks:
	@$(MAKE) --no-print-directory -j$(JOBS) sanitize-address sanitize-thread fuzz-short

sanitize:
	@$(MAKE) --no-print-directory -j$(JOBS) sanitize-address sanitize-thread

sanitize-address: bootstrap
	+@JOBS=$(JOBS) scripts/sanitize address $(BUILD)-asan

sanitize-thread: bootstrap
	+@JOBS=$(JOBS) scripts/sanitize thread $(BUILD)-tsan

fuzz-short: bootstrap
	+@JOBS=$(JOBS) fuzz/run $(BUILD)-fuzz 20

fuzz: bootstrap
	+@JOBS=$(JOBS) fuzz/run $(BUILD)-fuzz $(FUZZ_SECONDS)

run: native
	@scripts/run $(BUILD)

bench: bootstrap
	@cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVELLORIN_APP=OFF -DVELLORIN_BENCH=ON >/dev/null
	@cmake --build $(BUILD)-bench -j$(JOBS)
	@for b in $(BUILD)-bench/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-asan $(BUILD)-tsan $(BUILD)-fuzz $(WINDOWS_BUILD) ui/dist
