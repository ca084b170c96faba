# User commands:
#   make test    install what is missing, build, run every suite (plain and sanitizer builds)
#   make demo    build and run a small simulation through blockhost, then the Python PMSM current loop (plot in build/)
#   make bench   build and run the benchmarks, and measure the memory of a long streamed run
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
JOBS ?= 2
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
PACKAGES := cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev libcsv-dev octave liboctave-dev gnuplot-nox python3-pybind11 pybind11-dev python3-numpy python3-pytest python3-matplotlib fonts-freefont-otf

.PHONY: test demo bench deps configure build

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:" $$missing; \
	  $(SUDO) apt-get install -y --no-install-recommends $$missing || \
	  { $(SUDO) apt-get update && $(SUDO) apt-get install -y --no-install-recommends $$missing; }; \
	fi

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: configure
	cmake --build $(BUILD) -j$(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSFB_SANITIZE=ON -DSFB_BUILD_BENCH=OFF
	cmake --build $(SANITIZE_BUILD) -j$(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j$(JOBS)

demo: build
	examples/demo.sh $(BUILD)
	PYTHONPATH=$(BUILD)/python /usr/bin/python3 examples/python/pmsm_current_loop.py --png $(BUILD)/pmsm_current_loop.png

bench: build
	$(BUILD)/bin/sfb_bench --benchmark_min_time=0.2
	$(BUILD)/bin/runtime_bench --benchmark_min_time=0.2
	PYTHONPATH=$(BUILD)/python /usr/bin/python3 bench/bindings/front_end_bench.py
	if [ -d $(BUILD)/octave-blocks ]; then octave-cli --norc --quiet --eval "addpath('$(BUILD)/octave-blocks', 'bench/bindings'); front_end_bench"; fi
	bench/blockhost_stream_memory.sh $(BUILD)
