# The switcher server's fuzzers (fuzz/server.cmake), in the fuzz build directory of
# mk/reliability.mk; found crashes land in its artifacts/, new inputs in its own corpus,
# never in fuzz/server-corpus. Each also starts from its regressions, fuzz/regressions/server-<name>.
#   make fuzz-server        each fuzzer for SERVER_FUZZ_SECONDS (default 60), niced
#   make fuzz-server-short  a bounded pass of each, as make test runs it beside the
#                           receiver's; fails on any finding
SERVER_FUZZ_SECONDS ?= 60
SERVER_FUZZ_SHORT_SECONDS ?= 20
SERVER_FUZZERS = payload config web

.PHONY: fuzz-server-build fuzz-server fuzz-server-short
fuzz-server-build: deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_CXX_COMPILER=clang++ -DMQ5830_TESTS=OFF -DMQ5830_GUI=OFF
	cmake --build $(FUZZ_BUILD) --target $(addprefix server_,$(addsuffix _fuzzer,$(SERVER_FUZZERS))) -j $(JOBS)
	mkdir -p $(FUZZ_BUILD)/artifacts $(addprefix $(FUZZ_BUILD)/server-corpus/,$(SERVER_FUZZERS))

# $(1): seconds per fuzzer; $(2): what runs it (nice, or a timeout that ends a hang).
define run-server-fuzzers
	for f in $(SERVER_FUZZERS); do \
		$(2) $(FUZZ_BUILD)/fuzz/server_$${f}_fuzzer -max_total_time=$(1) \
			-timeout=$(FUZZ_TIMEOUT) -rss_limit_mb=2048 -print_final_stats=1 \
			-artifact_prefix=$(FUZZ_BUILD)/artifacts/ $(FUZZ_BUILD)/server-corpus/$$f fuzz/server-corpus/$$f \
			$$(ls -d fuzz/regressions/server-$$f 2>/dev/null) || exit 1; \
	done
endef

fuzz-server: fuzz-server-build
	$(call run-server-fuzzers,$(SERVER_FUZZ_SECONDS),nice -n 19)

fuzz-server-short: fuzz-server-build
	$(call run-server-fuzzers,$(SERVER_FUZZ_SHORT_SECONDS),timeout $$(( $(SERVER_FUZZ_SHORT_SECONDS) + 120 )))
