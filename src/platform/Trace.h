// Debug trace lines. They go to stderr only when the environment variable MQ5830_TRACE is
// set (to anything but "0"); otherwise nothing happens. They never change behaviour.
#pragma once

void Trace(const char* text);
bool TraceEnabled();
