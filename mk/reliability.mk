# Reliability: the receiver's fuzzer and the sanitizer builds of the test suite.
#   make fuzz          fuzz the receiver for FUZZ_SECONDS (default 600), niced
#   make fuzz-short    a bounded pass of about a minute; fails on any finding
#   make asan          the whole test suite, Qt panel included, under ASan + UBSan
#   make asan-core     the suite without the Qt panel under ASan + UBSan (quicker; CI)
#   make tsan          the link, worker, controller and window tests under TSan
#   make tsan-core     the link, platform and controller tests under TSan, without the Qt panel (CI)
# Each uses its own build directory, so none of them disturbs $(BUILD).

FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 600
FUZZ_SHORT_SECONDS ?= 60
# Seconds one input may take before it counts as a hang; the machine may be shared and busy.
FUZZ_TIMEOUT ?= 60
ASAN_BUILD ?= build-asan
ASAN_CORE_BUILD ?= build-asan-core
TSAN_BUILD ?= build-tsan
TSAN_CORE_BUILD ?= build-tsan-core
# The link, worker, controller, server (its web thread too) and window tests: the code where threads meet.
TSAN_DIRS ?= tests/links tests/platform tests/panel tests/server tests/web tests/app
TSAN_CORE_DIRS ?= tests/links tests/platform tests/panel tests/server tests/web

FUZZ_BIN = $(FUZZ_BUILD)/fuzz/receiver_fuzzer
# Found crashes land in artifacts/; new inputs in the build's own corpus, never in fuzz/corpus.
FUZZ_ARGS = -timeout=$(FUZZ_TIMEOUT) -rss_limit_mb=2048 -use_value_profile=1 -print_final_stats=1 \
	-artifact_prefix=$(FUZZ_BUILD)/artifacts/ $(FUZZ_BUILD)/corpus fuzz/corpus \
	$(wildcard fuzz/regressions)

SAN_SUPP = $(CURDIR)/mk/reliability.lsan.supp
# strict_string_checks is left out: it trips over libxkbcommon's strndup of unterminated names.
export ASAN_OPTIONS ?= detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1
export LSAN_OPTIONS ?= suppressions=$(SAN_SUPP):print_suppressions=0
export UBSAN_OPTIONS ?= print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS ?= halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/mk/reliability.tsan.supp
SAN_CTEST = QT_QPA_PLATFORM=offscreen ctest --output-on-failure --no-tests=error -j $(JOBS)

.PHONY: fuzz-build fuzz fuzz-short asan asan-core tsan tsan-core

# Only the fuzzer is built here: no panel, no tests.
fuzz-build: deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_CXX_COMPILER=clang++ -DMQ5830_TESTS=OFF -DMQ5830_GUI=OFF
	cmake --build $(FUZZ_BUILD) --target receiver_fuzzer -j $(JOBS)
	mkdir -p $(FUZZ_BUILD)/corpus $(FUZZ_BUILD)/artifacts

fuzz: fuzz-build
	nice -n 19 $(FUZZ_BIN) -max_total_time=$(FUZZ_SECONDS) $(FUZZ_ARGS)

fuzz-short: fuzz-build
	timeout $$(( $(FUZZ_SHORT_SECONDS) + 120 )) $(FUZZ_BIN) -max_total_time=$(FUZZ_SHORT_SECONDS) $(FUZZ_ARGS)

asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DMQ5830_SANITIZE=address,undefined
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && $(SAN_CTEST)

asan-core: deps
	cmake -S . -B $(ASAN_CORE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DMQ5830_SANITIZE=address,undefined -DMQ5830_GUI=OFF
	cmake --build $(ASAN_CORE_BUILD) -j $(JOBS) --target tests/all
	cd $(ASAN_CORE_BUILD) && $(SAN_CTEST)

# TSan maps memory at fixed places that a randomised layout may take: run without it.
# $(1): build directory, $(2): test folders.
define tsan_ctest
	for dir in $(2); do \
		[ -d $(1)/$$dir ] || continue; \
		(cd $(1)/$$dir && setarch $$(uname -m) -R env $(SAN_CTEST)) || exit 1; \
	done
endef

tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DMQ5830_SANITIZE=thread
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(foreach d,$(TSAN_DIRS),$(d)/all)
	$(call tsan_ctest,$(TSAN_BUILD),$(TSAN_DIRS))

# Only the link, platform and controller test programs: the window's tests stay in `make tsan`.
tsan-core: deps
	cmake -S . -B $(TSAN_CORE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DMQ5830_SANITIZE=thread -DMQ5830_GUI=OFF
	cmake --build $(TSAN_CORE_BUILD) -j $(JOBS) --target $(foreach d,$(TSAN_CORE_DIRS),$(d)/all)
	$(call tsan_ctest,$(TSAN_CORE_BUILD),$(TSAN_CORE_DIRS))
