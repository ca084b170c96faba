# User commands:
#   make test    install what is missing, build, run every suite (plain and sanitizer builds)
#                and each fuzzer for a short while (FUZZ_TEST_SECONDS each)
#   make fuzz    run each fuzzer longer (FUZZ_SECONDS each); what they find is left in
#                $(FUZZ_BUILD)/fuzz-crashes, to become a regression input in tests/fuzz/regressions;
#                then the Python front end's property tests with many new examples (Hypothesis
#                profile `fuzz`) in the sanitizer build; then the Octave front end: a long
#                random-call campaign (OCTAVE_CAMPAIGN_CALLS calls for each of
#                OCTAVE_CAMPAIGN_SEEDS), and its live-block suite and a short campaign under valgrind
#   make demo    build and run a small simulation through blockhost, then the Python PMSM current loop (plot in build/),
#                then a small sweep of the PMSM speed loop's gains and machine tolerances on a local Dask cluster
#                (heat map and plots in build/), then the current loop as an Xcos diagram simulated headless
#                (plot in build/, when Scilab is installed)
#   make bench   build and run the benchmarks (the speed loop's scenario-steps per second serial, batched and
#                swept on Dask among them), and measure the memory of a long streamed run
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
FUZZ_TEST_SECONDS ?= 8
FUZZ_SECONDS ?= 300
OCTAVE_CAMPAIGN_SEEDS ?= 1 2 3 4 5
OCTAVE_CAMPAIGN_CALLS ?= 40000
OCTAVE_VALGRIND_CALLS ?= 1500
JOBS ?= 2
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
# clang and libclang-rt-14-dev (libFuzzer's runtime) build the fuzzers; valgrind watches the Octave
# gateway in make fuzz; gnuplot plots the tutorial's run;
# pybind11, numpy, pytest and matplotlib serve the Python front end and its example; hypothesis its property tests;
# pandas, dask, distributed and tqdm its sweeps of scenarios (pytest-timeout bounds their tests);
# scilab (and its headers, scilab-include) the Xcos palette and its headless diagrams, xvfb and xauth the
# virtual display on which Scilab saves and reads the example .zcos files.
PACKAGES := cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev libcsv-dev octave liboctave-dev \
            gnuplot-nox clang libclang-rt-14-dev python3-pybind11 pybind11-dev python3-numpy python3-pytest python3-hypothesis python3-matplotlib \
            python3-pandas python3-dask python3-distributed python3-tqdm python3-pytest-timeout \
            fonts-freefont-otf valgrind scilab scilab-include xvfb xauth

.PHONY: test demo bench fuzz deps configure build fuzz-build octave-fuzz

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
	$(MAKE) fuzz-build FUZZ_RUN_SECONDS=$(FUZZ_TEST_SECONDS)
	ctest --test-dir $(FUZZ_BUILD) --output-on-failure -j$(JOBS)

# The fuzzers: clang with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer.
FUZZ_RUN_SECONDS ?= $(FUZZ_SECONDS)
fuzz-build: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSFB_FUZZ=ON \
	  -DSFB_BUILD_TESTS=OFF -DSFB_BUILD_BENCH=OFF -DSFB_FUZZ_SECONDS=$(FUZZ_RUN_SECONDS)
	cmake --build $(FUZZ_BUILD) -j$(JOBS)

fuzz:
	$(MAKE) fuzz-build FUZZ_RUN_SECONDS=$(FUZZ_SECONDS)
	ctest --test-dir $(FUZZ_BUILD) --output-on-failure -j$(JOBS)
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSFB_SANITIZE=ON -DSFB_BUILD_BENCH=OFF
	cmake --build $(SANITIZE_BUILD) -j$(JOBS)
	SFB_HYPOTHESIS_PROFILE=fuzz ctest --test-dir $(SANITIZE_BUILD) -R '^python_tests$$' --output-on-failure --timeout 14400
	$(MAKE) octave-fuzz

# The Octave gateway as a fuzzed surface of its own, in the plain build: the random-call
# campaign at length, then under valgrind (which sees the uninstrumented gateway's reads of
# Octave's arrays) the live-block suite, with a shorter longest run, and a short campaign.
OCTAVE_EVAL := octave-cli --no-gui --no-window-system --norc --no-history --quiet --eval
OCTAVE_VALGRIND := valgrind --quiet --error-exitcode=1 --num-callers=30 \
                   --suppressions=tests/bindings/octave/valgrind.supp
octave-fuzz: build
	@if [ ! -d $(BUILD)/octave-blocks ]; then echo "octave-fuzz: no Octave front end in $(BUILD)"; exit 0; fi; \
	set -e; \
	for seed in $(OCTAVE_CAMPAIGN_SEEDS); do \
	  $(OCTAVE_EVAL) "addpath('tests/bindings/octave'); gateway_campaign('$(BUILD)/octave-blocks', $$seed, $(OCTAVE_CAMPAIGN_CALLS))"; \
	done; \
	$(OCTAVE_VALGRIND) $(OCTAVE_EVAL) "addpath('tests/bindings/octave'); run_block_tests('$(BUILD)/octave-blocks', \
	  '$(BUILD)/bin/blockhost', '$(BUILD)/tests/blockhost_fixtures/bh_probe.so', '$(BUILD)/octave', 2e5)"; \
	$(OCTAVE_VALGRIND) $(OCTAVE_EVAL) "addpath('tests/bindings/octave'); gateway_campaign('$(BUILD)/octave-blocks', 7, $(OCTAVE_VALGRIND_CALLS))"

demo: build
	examples/demo.sh $(BUILD)
	PYTHONPATH=$(BUILD)/python /usr/bin/python3 examples/python/pmsm_current_loop.py --png $(BUILD)/pmsm_current_loop.png
	PYTHONPATH=$(BUILD)/python /usr/bin/python3 examples/python/pmsm_speed_sweep.py --small --out $(BUILD)
	if [ -f $(BUILD)/xcos/examples/pmsm_current_loop.zcos ]; then \
	  $(BUILD)/xcos/examples/run_diagram.sh $(BUILD)/xcos $(BUILD)/xcos/examples/pmsm_current_loop.zcos $(BUILD)/xcos_pmsm_current_loop; \
	fi

# Each row runs five times; the table at the end gives the fastest of each and full/floor.
bench: build
	$(BUILD)/bin/sfb_bench --benchmark_min_time=0.2 --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	$(BUILD)/bin/runtime_bench --benchmark_min_time=0.2
	PYTHONPATH=$(BUILD)/python /usr/bin/python3 bench/bindings/front_end_bench.py
	PYTHONPATH=$(BUILD)/python /usr/bin/python3 bench/bindings/sweep_bench.py
	if [ -d $(BUILD)/octave-blocks ]; then octave-cli --norc --quiet --eval "addpath('$(BUILD)/octave-blocks', 'bench/bindings'); front_end_bench"; fi
	bench/blockhost_stream_memory.sh $(BUILD)
