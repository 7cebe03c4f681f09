// Linked into every test program: from the first line of main, a connect to anything but
// 127.0.0.0/8 is refused at once and fails the running test. A test that opens the network
// link without first typing 127.0.0.1 would otherwise reach for the panel's default
// address, a real switcher's.
#include "LoopbackGuard.h"

#include <gtest/gtest.h>

#include "platform/Socket.h"

namespace {

void FailTheRunningTest(const char* pszWhy) {
    ADD_FAILURE() << pszWhy;
}

// A static initialiser, so no test program can forget it and none has to change its main.
const int g_bLoopbackGuard = (InstallLoopbackGuard(), 1);

}  // namespace

void InstallLoopbackGuard() {
    SocketSetLoopbackOnly(1, FailTheRunningTest);
}
