// What differs between the systems the simulator runs on: how it is asked to stop, and
// whether it has a serial front end (the pseudo-terminal is Linux-only; on Windows the
// simulator serves TCP and its virtual HID device).
#pragma once

// Called before any thread starts: the stop requests reach WaitForStopRequest only.
void PrepareStopRequests();
// Blocks until Ctrl-C (SIGINT), SIGTERM or, on Windows, Ctrl-Break or the console closing;
// the request's name.
const char* WaitForStopRequest();
// 1 when the pseudo-terminal front end exists on this system.
int SimHasPty();
