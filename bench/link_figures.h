// The end-to-end figures of the links and the panel, and what each measurement returns.
#pragma once

#include <string>
#include <vector>

#include "link_figures_rig.h"
#include "link_figures_stats.h"

// Switch to acknowledgement: the operator's switch (desired routing byte and the pending
// flag, as the window stores them) to the device's 0x51 answer, as its recorder saw it.
struct SwitchFigures {
    Spread latencyMs;
    // The floor of each switch at the moment it was made: the worker's pauses, counted from
    // the last frame it sent before the switch, allow the acknowledgement no sooner.
    Spread floorMs;
    std::string strError;  // empty when measured
};
SwitchFigures MeasureSwitching(LinkKind link, int samples, unsigned seed);

// A process left alone for a while: its CPU time over wall time, its memory, and (with a
// link) the poll period seen by the simulator in that time.
struct IdleFigures {
    std::string strWhat;        // "serial", "usb", "net", "none", "panel"
    double dWallMs = 0;
    double dCpuMs = 0;          // the whole process (with the simulator's threads)
    double dWorkerCpuMs = -1;   // the link's worker thread alone; -1 when not told apart
    long nRssKb = -1;
    long nPeakRssKb = -1;
    Spread pollMs;
    std::string strError;
    double CpuPercent() const { return dWallMs > 0 ? 100.0 * dCpuMs / dWallMs : 0; }
    double WorkerCpuPercent() const { return dWallMs > 0 && dWorkerCpuMs >= 0 ? 100.0 * dWorkerCpuMs / dWallMs : -1; }
};
// Runs in this process: `what` is a link name, "none", or PAUSES_PREFIX and a link name
// (a thread that only sleeps that link's pauses: what the pacing alone costs here).
constexpr const char* PAUSES_PREFIX = "pauses-";
IdleFigures MeasureIdle(const std::string& what, int seconds);
// One line per figure set, read back by the parent process.
std::string FormatIdleLine(const IdleFigures& f);
bool ParseIdleLine(const std::string& line, IdleFigures& f);

// The CPU a closing call burns while it waits for the worker.
struct CloseFigures {
    std::string strCall;       // "CSerialPort::Close", ...
    Spread wallMs;
    Spread callerCpuMs;        // the calling thread
    double dMaxCallerShare = 0;  // largest caller CPU / wall of one call, in percent
    std::vector<std::pair<double, double>> samples;  // wall ms, caller CPU ms of each call
    std::string strError;
};
std::vector<CloseFigures> MeasureCloses(LinkKind link, int samples, unsigned seed);

// The panel under a virtual display: launch to its first painted window, its memory once
// started, then its idle cost with no link for `idleSeconds` (measured by the caller
// through the returned pid while other measurements run).
struct StartupFigures {
    Spread firstPaintMs;
    Spread mappedMs;
    long nRssKb = -1;
    std::string strError;
};
// The panel of the last start-up, left running for the idle figure.
struct PanelProcesses {
    int nPanelPid = 0;
};
// Needs DISPLAY (the caller runs on a virtual display of its own).
StartupFigures MeasureStartup(const std::string& panelExe, int runs, PanelProcesses& last);
void EndPanel(PanelProcesses& processes);  // ends the panel (by its id) and reaps it
std::string FormatStartupLine(const StartupFigures& f);
bool ParseStartupLine(const std::string& line, StartupFigures& f);
