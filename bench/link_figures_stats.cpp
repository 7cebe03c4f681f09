/*
 * Turns lists of samples and the kernel's counters into the numbers the benchmarks print. CPU time
 * of this process and its threads comes from clock_gettime through ClockMs; figures that may
 * belong to another process are parsed from its /proc text. A clock or memory figure that cannot
 * be read is -1, so it stays distinct from a real zero. CPU figures are running totals: a caller
 * reads one before and one after and subtracts.
 */
#include "link_figures_stats.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

namespace {
double ClockMs(clockid_t clock) {
    timespec ts{};
    if (clock_gettime(clock, &ts) != 0) return -1;
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

std::string ProcPath(pid_t pid, const char* leaf) {
    return pid == 0 ? std::string("/proc/self/") + leaf : "/proc/" + std::to_string(pid) + "/" + leaf;
}

// The key includes its colon and must start the line; atol then skips the padding and stops at the
// unit. A file that cannot be opened yields no lines, hence -1.
long StatusKb(pid_t pid, const char* key) {
    std::ifstream in(ProcPath(pid, "status"));
    std::string line;
    const size_t keyLength = std::strlen(key);
    while (std::getline(in, line)) {
        if (line.compare(0, keyLength, key) == 0) return std::atol(line.c_str() + keyLength);
    }
    return -1;
}
}  // namespace

Spread SpreadOf(std::vector<double> values) {
    Spread s;
    s.n = values.size();
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    // Nearest rank picks a real sample and never interpolates: with 10 values, q 0.5 gives rank 5
    // and q 0.95 gives ceil(9.5) = 10, the largest. The clamp keeps the rank within 1..n before it
    // becomes an index.
    const auto rank = [&](double q) {
        const size_t k = static_cast<size_t>(std::ceil(q * static_cast<double>(values.size())));
        return values[std::clamp<size_t>(k, 1, values.size()) - 1];
    };
    s.dMedian = rank(0.5);
    s.dP95 = rank(0.95);
    s.dMin = values.front();
    s.dMax = values.back();
    return s;
}

double ProcessCpuMs() { return ClockMs(CLOCK_PROCESS_CPUTIME_ID); }
double CallingThreadCpuMs() { return ClockMs(CLOCK_THREAD_CPUTIME_ID); }

double ThreadCpuMs(int tid) {
    // The kernel's per-thread CPU clock of a thread of this process (its scheduler time).
    const clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 4 | 2);
    // The id holds the inverted tid above three low bits, where 4 selects a thread and 2 the
    // scheduler clock: tid 1000 gives -8002.
    return ClockMs(clock);
}

double OtherProcessCpuMs(pid_t pid) {
    std::ifstream in(ProcPath(pid, "stat"));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may itself contain spaces and parentheses, so fields are counted from the
    // last ')'.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // After the command: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    // Ticks to milliseconds: at 100 ticks a second, 250 ticks are 2500 ms.
    return static_cast<double>(utime + stime) * 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long ResidentKb(pid_t pid) { return StatusKb(pid, "VmRSS:"); }
long PeakResidentKb(pid_t pid) { return StatusKb(pid, "VmHWM:"); }

std::string ErrorField(const std::string& line) {
    const size_t error = line.find("error=");
    if (error == std::string::npos) return {};
    // Takes the whole rest of the line, so a message with spaces survives.
    std::string text = line.substr(error + 6);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text == "-" ? std::string() : text;
}

std::string LoadAverage() {
    std::ifstream load("/proc/loadavg");
    std::string text;
    std::getline(load, text);
    return text;
}

void PrintMachine() {
    std::ifstream cpu("/proc/cpuinfo");
    std::string line, model = "?";
    while (std::getline(cpu, line)) {
        if (line.rfind("model name", 0) == 0) {
            model = line.substr(line.find(':') + 2);
            // The model is repeated for each CPU; the first is enough.
            break;
        }
    }
    utsname u{};
    uname(&u);
    std::printf("Machine: %s, %ld online CPUs, %s %s\n", model.c_str(), sysconf(_SC_NPROCESSORS_ONLN), u.sysname,
                u.release);
    std::printf("Load average at the start: %s\n", LoadAverage().c_str());
}
