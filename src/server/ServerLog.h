// The server's log: one line per event on stderr. Under systemd (JOURNAL_STREAM set) each
// line starts with its syslog priority ("<4>"), which the journal takes as the line's
// level; on a terminal it starts with the program's name.
#pragma once

#include <functional>
#include <string>

enum class LogLevel { Error = 3, Warning = 4, Notice = 5, Info = 6, Debug = 7 };

void ServerLog(LogLevel level, const std::string& text);
// Tests: every line goes to `sink` instead of stderr; empty restores stderr.
void SetServerLogSink(std::function<void(LogLevel, const std::string&)> sink);
