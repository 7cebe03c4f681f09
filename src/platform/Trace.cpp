/*
 * Sends debug text to stderr behind a switch taken from the environment.
 */
#include "platform/Trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

bool TraceEnabled() {
    // Evaluated once, at the first call; later changes go unnoticed.
    static const bool enabled = [] {
        const char* value = std::getenv("MQ5830_TRACE");
        return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
    }();
    return enabled;
}

void Trace(const char* text) {
    if (TraceEnabled() && text) std::fputs(text, stderr);
}
