// libFuzzer entry: every input is a scenario of exchanges with the receiver (see
// ReceiverScenario.h). A broken invariant or a difference between the ways of feeding the
// bytes aborts, so libFuzzer keeps the input as a crash like any sanitizer report.
#include <cstdio>
#include <cstdlib>

#include "ReceiverScenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string fault = RunReceiverScenario(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "receiver fault: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
