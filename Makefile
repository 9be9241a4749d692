# The two commands of the README: `make run` builds and starts Vellorin, `make test` builds and
# runs every test. Both install what is missing first (scripts/bootstrap).
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run test bench build bootstrap clean

bootstrap:
	@scripts/bootstrap

build: bootstrap
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)
	@if [ -f ui/package.json ]; then cd ui && npm test; fi
	@if [ -x tests/e2e/run ] && [ -f src/main.cpp ]; then tests/e2e/run $(BUILD); fi

run: build
	@scripts/run $(BUILD)

bench: bootstrap
	@cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVELLORIN_APP=OFF -DVELLORIN_BENCH=ON >/dev/null
	@cmake --build $(BUILD)-bench -j$(JOBS)
	@for b in $(BUILD)-bench/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true

clean:
	rm -rf $(BUILD) $(BUILD)-bench ui/dist
