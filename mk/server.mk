# The switcher server's fuzzers (fuzz/server.cmake), in the fuzz build directory of
# mk/reliability.mk: each for SERVER_FUZZ_SECONDS (default 60), niced; found crashes land
# in its artifacts/, new inputs in its own corpus, never in fuzz/server-corpus.
SERVER_FUZZ_SECONDS ?= 60

.PHONY: fuzz-server
fuzz-server: deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_CXX_COMPILER=clang++ -DMQ5830_TESTS=OFF -DMQ5830_GUI=OFF
	cmake --build $(FUZZ_BUILD) --target server_payload_fuzzer server_config_fuzzer -j $(JOBS)
	for f in payload config; do \
		mkdir -p $(FUZZ_BUILD)/server-corpus/$$f $(FUZZ_BUILD)/artifacts && \
		nice -n 19 $(FUZZ_BUILD)/fuzz/server_$${f}_fuzzer -max_total_time=$(SERVER_FUZZ_SECONDS) \
			-artifact_prefix=$(FUZZ_BUILD)/artifacts/ $(FUZZ_BUILD)/server-corpus/$$f fuzz/server-corpus/$$f \
			|| exit 1; \
	done
