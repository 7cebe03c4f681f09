// Before the window's toolkit starts: is there a display to open the window on? Without
// one the panel says so in one line and ends with status 1, instead of the toolkit's abort.
#pragma once

#include <string>

constexpr const char* NO_DISPLAY_MESSAGE = "no display: set DISPLAY, or run it on a virtual one (xvfb-run mq5830-panel)";
constexpr int NO_DISPLAY_EXIT_CODE = 1;

// The platform the toolkit will use: the value of "-platform NAME" (or "-platform=NAME") on
// the command line, else QT_QPA_PLATFORM; empty for the default.
std::string RequestedPlatform(int argc, char** argv, const char* envPlatform);
// Whether `platform` ("xcb", "wayland;xcb", "offscreen", "" for the default ...) can have a
// display with these DISPLAY and WAYLAND_DISPLAY values (null or empty when unset).
bool DisplayAvailable(const std::string& platform, const char* display, const char* waylandDisplay);
// The same from the process's own command line and environment.
bool DisplayAvailable(int argc, char** argv);

// Prints "<program>: " and NO_DISPLAY_MESSAGE on stderr; returns NO_DISPLAY_EXIT_CODE.
int ReportNoDisplay(const char* program);

// Around the toolkit's start: a display named but not reachable ends the process with
// ReportNoDisplay rather than the toolkit's fatal error, and only that line is printed.
// Messages of a start that succeeds are printed when the guard ends.
void BeginDisplayGuard(const char* program);
void EndDisplayGuard();
