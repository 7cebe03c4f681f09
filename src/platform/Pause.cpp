/*
 * Sleeps the calling thread; zero or a negative time returns at once.
 */
#include "platform/Pause.h"

#include <chrono>
#include <thread>

void Pause(int milliseconds) {
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
