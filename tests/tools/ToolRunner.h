// Runs a program as a child process and collects its exit status and both outputs.
#pragma once

#include <string>
#include <vector>

struct ToolResult {
    int nExit = -1;  // -1 when the child did not exit normally (killed, or not started)
    std::string strOut;
    std::string strErr;
};

// Runs `program` with `args`; a child still running after `limitMs` is killed.
ToolResult RunTool(const std::string& program, const std::vector<std::string>& args,
                   int limitMs = 120000);

// The same, and sends `signal` to the child once its standard output holds `text`.
ToolResult RunToolUntil(const std::string& program, const std::vector<std::string>& args,
                        const std::string& text, int signal, int limitMs = 120000);

// One signal of a sequence: sent once the output holds `text` at least `nTimes` times.
struct ToolSignal {
    std::string strText;
    int nTimes = 1;
    int nSignal = 0;
};
// The same with signals sent one after another, each after the one before.
ToolResult RunToolSignals(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<ToolSignal>& signals, int limitMs = 120000);
