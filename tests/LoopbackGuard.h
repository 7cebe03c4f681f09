// The loopback-only guard every test program starts with (LoopbackGuard.cpp).
#pragma once

// Turns the guard on with the handler that fails the running test; a test that swapped the
// handler puts it back with this.
void InstallLoopbackGuard();
