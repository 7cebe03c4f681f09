// Small measuring helpers of the figures: spreads of samples, CPU clocks, resident memory.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

struct Spread {
    size_t n = 0;
    double dMedian = 0, dP95 = 0, dMin = 0, dMax = 0;
};
// Median and 95th percentile by nearest rank.
Spread SpreadOf(std::vector<double> values);

double ProcessCpuMs();        // this process, every thread
double CallingThreadCpuMs();  // the calling thread alone
double ThreadCpuMs(int tid);  // one thread of this process, by its kernel id; -1 when gone
// Another process, from /proc (clock-tick resolution); -1 when it cannot be read.
double OtherProcessCpuMs(pid_t pid);
// VmRSS / VmHWM of a process in KiB (0 for this one); -1 when it cannot be read.
long ResidentKb(pid_t pid = 0);
long PeakResidentKb(pid_t pid = 0);

// The first line of /proc/loadavg.
std::string LoadAverage();
// The machine (CPU model, online CPUs, kernel) and the load average, one line each.
void PrintMachine();

// The text after "error=" on a figures line, without its line end; empty for "-" or none.
std::string ErrorField(const std::string& line);
