/*
 * Drops a line by level before taking any lock, then, under one mutex, hands it to the sink or
 * writes it to stderr in one piece.
 */
#include "server/ServerLog.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

std::mutex g_logMutex;  // guards the sink and keeps lines whole
std::function<void(LogLevel, const std::string&)> g_sink;
std::atomic<LogLevel> g_level{LogLevel::Info};

}  // namespace

const char* LogLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Error: return "error";
        case LogLevel::Warning: return "warning";
        case LogLevel::Notice: return "notice";
        case LogLevel::Info: return "info";
        case LogLevel::Debug: return "debug";
    }
    return "info";
}

void SetServerLogLevel(LogLevel level) { g_level.store(level, std::memory_order_relaxed); }

LogLevel ServerLogLevel() { return g_level.load(std::memory_order_relaxed); }

void ServerLog(LogLevel level, const std::string& text) {
    // A higher number is less urgent: at Info (6), Debug (7) stops here while Warning (4) goes on.
    if (static_cast<int>(level) > static_cast<int>(ServerLogLevel())) return;
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (g_sink) {
        // Runs with the mutex held, which is not recursive: a sink that calls ServerLog or
        // SetServerLogSink would deadlock. It gets the text as passed, without prefix or
        // line-break replacement.
        g_sink(level, text);
        return;
    }
    // Looked up once, at the first line bound for stderr; later changes to the environment have no
    // effect.
    static const bool bJournal = std::getenv("JOURNAL_STREAM") != nullptr;
    std::string line;
    if (bJournal) {
        line.append(1, '<').append(std::to_string(static_cast<int>(level))).append(1, '>');
    } else {
        line.append("mq5830d: ");
    }
    // One event, one line: a device's or a broker's text never breaks it.
    for (char c : text) line += (c == '\n' || c == '\r') ? ' ' : c;
    line += '\n';
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

void SetServerLogSink(std::function<void(LogLevel, const std::string&)> sink) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_sink = std::move(sink);
}
