# `make bench`: a Release build of its own with the benchmarks; never part of `make test`.
BENCH_BUILD ?= build-bench

.PHONY: bench
bench: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DMQ5830_BENCH=ON -DMQ5830_TESTS=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	$(BENCH_BUILD)/bench/protocol_bench
	@for b in $(BENCH_BUILD)/bench/*_figures; do if [ -x "$$b" ]; then "$$b" || exit 1; fi; done
