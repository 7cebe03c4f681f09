# The two set-up commands: `make run` and `make test`. Both install what they need first.
BUILD ?= build
JOBS  ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps configure build test clean
.DEFAULT_GOAL := test

deps:
	./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The test suite; a bounded pass of the receiver's fuzzer and of the server's payload and
# configuration fuzzers (clang, ASan + UBSan), so a parser regression fails the run too; the suite without the Qt panel under ASan + UBSan;
# and the link and platform tests under TSan. A build that lists no tests fails, too.
test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --no-tests=error -j $(JOBS)
	$(MAKE) --no-print-directory fuzz-short
	$(MAKE) --no-print-directory fuzz-server-short
	$(MAKE) --no-print-directory asan-core
	$(MAKE) --no-print-directory tsan-core
	$(MAKE) --no-print-directory windows-test

clean:
	rm -rf $(BUILD)

# Further targets (run, bench, fuzz, sanitizers, install) live beside this file in mk/.
-include mk/*.mk
