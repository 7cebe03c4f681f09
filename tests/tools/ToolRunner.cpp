/*
 * Runs a program as a child process, collects its standard output and error separately, and
 * signals it when awaited text has appeared. The two simpler entry points end in RunToolSignals,
 * which reads both pipes until they close and only then collects the exit status. A child that
 * outlives the time limit is killed.
 */
#include "ToolRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

ToolResult RunTool(const std::string& program, const std::vector<std::string>& args, int limitMs) {
    return RunToolUntil(program, args, "", 0, limitMs);
}

ToolResult RunToolUntil(const std::string& program, const std::vector<std::string>& args,
                        const std::string& text, int signal, int limitMs) {
    std::vector<ToolSignal> signals;
    if (signal != 0)
        signals.push_back({text, 1, signal});
    return RunToolSignals(program, args, signals, limitMs);
}

namespace {

// Overlapping matches count, as the search moves on by one character: "aa" is found three times in
// "aaaa".
size_t Occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

}  // namespace

ToolResult RunToolSignals(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<ToolSignal>& signals, int limitMs) {
    ToolResult result;
    int out[2], err[2];
    // Close-on-exec keeps the pipe ends out of the new program; the copies dup2 makes on 1 and 2
    // do not inherit the flag and stay open.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return result;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);

    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    bool outOpen = true, errOpen = true, killed = false;
    size_t nextSignal = 0;
    char buf[4096];
    while (outOpen || errOpen) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0 && !killed) {
            ::kill(pid, SIGKILL);
            // Kills once, then keeps reading until the pipes close; the flag also forces the
            // result to -1.
            killed = true;
        }
        // poll skips a negative descriptor and reports no events for it, which drops a closed pipe
        // from the set.
        pollfd fds[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
        if (::poll(fds, 2, left > 0 ? static_cast<int>(left) : 1000) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (!fds[i].revents)
                continue;
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? result.strOut : result.strErr).append(buf, static_cast<size_t>(n));
                // Counts over all output so far, so text split between two reads is still found.
                // Signals go strictly in list order, and one read may release several.
                while (nextSignal < signals.size() &&
                       Occurrences(result.strOut, signals[nextSignal].strText) >=
                           static_cast<size_t>(signals[nextSignal].nTimes)) {
                    ::kill(pid, signals[nextSignal].nSignal);
                    ++nextSignal;
                }
            } else
                (i == 0 ? outOpen : errOpen) = false;
        }
    }
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.nExit = WIFEXITED(status) && !killed ? WEXITSTATUS(status) : -1;
    return result;
}
