// Which HID backend the USB link talks to: the system's backend for real devices, unless a
// tool or a test has installed another one (the simulated switcher's virtual device).
#include <atomic>

#include "platform/HidDevice.h"

namespace {
std::atomic<CHidBackend*> g_pInstalledBackend{nullptr};
}  // namespace

CHidBackend& HidBackend() {
    CHidBackend* installed = g_pInstalledBackend.load();
    return installed ? *installed : SystemHidBackend();
}

void SetHidBackend(CHidBackend* backend) { g_pInstalledBackend.store(backend); }
