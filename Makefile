# `make run` and `make test` do all the set-up on a fresh Debian machine.
BUILD ?= build
JOBS ?= $(shell nproc)
# A compiler cache speeds rebuilds where one is installed; nothing needs it.
CCACHE := $(shell command -v ccache 2>/dev/null)
LAUNCHER := $(if $(CCACHE),-DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE),)

.PHONY: deps configure configured build run test screenshots bench clean

deps:
	@bash scripts/install-deps

# Configures the build folder again, whatever its state.
configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(LAUNCHER) >/dev/null

# Configures only a build folder that has never been configured: the build step
# runs CMake again by itself whenever a CMakeLists.txt has changed.
configured: deps
	@test -f $(BUILD)/CMakeCache.txt || $(MAKE) --no-print-directory configure

build: configured
	@cmake --build $(BUILD) -j $(JOBS)

# Builds only the program and its report renderer, not the tests.
run: configured
	@cmake --build $(BUILD) -j $(JOBS) --target halvery
	./$(BUILD)/app/halvery

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

screenshots: build
	cmake --build $(BUILD) --target screenshots

bench:
	@bash scripts/install-deps --bench
	@cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DHALVERY_BUILD_BENCH=ON -DHALVERY_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(BUILD)-bench -j $(JOBS)
	@echo "Benchmarks are in $(BUILD)-bench/bench/"

clean:
	rm -rf $(BUILD) $(BUILD)-bench
