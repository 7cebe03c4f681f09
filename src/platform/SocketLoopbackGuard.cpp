#include "platform/SocketLoopbackGuard.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/Socket.h"

namespace {

// Set once at the start of a test program or the benchmark rig, read by whichever thread
// connects.
std::atomic<int> g_bLoopbackOnly{0};
std::atomic<SocketRefusedHandler> g_pOnRefused{nullptr};
constexpr unsigned SOCKET_LOOPBACK_FIRST_OCTET = 127;  // 127.0.0.0/8

}  // namespace

void SocketSetLoopbackOnly(int bOn, SocketRefusedHandler pOnRefused) {
    g_pOnRefused.store(pOnRefused);
    g_bLoopbackOnly.store(bOn ? 1 : 0);
}

int SocketLoopbackOnly() { return g_bLoopbackOnly.load(); }

int SocketConnectAllowed(uint32_t address, uint16_t port) {
    if (!g_bLoopbackOnly.load()) return 1;
    // Network byte order: the first octet is the first byte in memory.
    const auto* octets = reinterpret_cast<const unsigned char*>(&address);
    if (octets[0] == SOCKET_LOOPBACK_FIRST_OCTET) return 1;
    char line[160];
    std::snprintf(line, sizeof line,
                  "loopback-only: refused a connect to %u.%u.%u.%u:%u; tests and benchmarks may "
                  "only reach 127.0.0.0/8",
                  octets[0], octets[1], octets[2], octets[3], static_cast<unsigned>(port));
    if (SocketRefusedHandler handler = g_pOnRefused.load()) {
        handler(line);
        return 0;
    }
    std::fprintf(stderr, "%s\n", line);
    std::abort();
}
