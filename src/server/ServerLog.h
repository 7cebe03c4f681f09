// The server's log: one line per event on stderr. Under systemd (JOURNAL_STREAM set) each
// line starts with its syslog priority ("<4>"), which the journal takes as the line's
// level; on a terminal it starts with the program's name. Lines less urgent than the log
// level (log_level, --log-level; info by default) are not written.
#pragma once

#include <functional>
#include <string>

// The journal's priorities, so that `journalctl -p` and the log level mean the same.
enum class LogLevel { Error = 3, Warning = 4, Notice = 5, Info = 6, Debug = 7 };

void ServerLog(LogLevel level, const std::string& text);
// The least urgent level still written; Info until set.
void SetServerLogLevel(LogLevel level);
LogLevel ServerLogLevel();
// "error", "warning", "notice", "info", "debug": the names log_level takes.
const char* LogLevelName(LogLevel level);
// Tests: every line goes to `sink` instead of stderr; empty restores stderr.
void SetServerLogSink(std::function<void(LogLevel, const std::string&)> sink);
