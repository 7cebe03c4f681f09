// Trace lines go to the debugger's output (OutputDebugString) as the original system's did,
// and, with MQ5830_TRACE set, to stderr as on Linux.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Trace.h"

bool TraceEnabled() {
    static const bool enabled = [] {
        const char* value = std::getenv("MQ5830_TRACE");
        return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
    }();
    return enabled;
}

void Trace(const char* text) {
    if (!text) return;
    OutputDebugStringA(text);
    if (TraceEnabled()) std::fputs(text, stderr);
}
