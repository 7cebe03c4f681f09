// link_figures: the end-to-end figures of the panel's links against the simulated switcher
// at the device's own timing, their idle cost, the CPU of the calls that wait for a
// worker, and the panel's start-up. Prints tables and the goals each figure is held to.
//
//   link_figures              all figures (about two and a half minutes)
//   link_figures --quick      fewer samples and 5 s idle windows, for a first look
//   link_figures --panel EXE  the panel binary to start (default: the one built here)
//   link_figures --closes LINK N      only the closing calls of one link, N rounds
//   link_figures --idle WHAT SECONDS   (internal) one idle window in this process
//   link_figures --startup-child EXE RUNS SECONDS   (internal, on a virtual display) the panel
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

#include "device_pacing.h"
#include "link_figures.h"
#include "platform/LinkTiming.h"
#include "platform/Socket.h"

#ifndef MQ5830_PANEL_EXE
#define MQ5830_PANEL_EXE ""
#endif

namespace {
// Applied to the median and the 95th percentile alike: a floor median of 200 ms allows a latency
// median of 240 ms.
constexpr double SWITCH_GOAL = 1.2;      // switch to acknowledgement, times the floor
constexpr double POLL_GOAL = 1.1;        // poll period, times the floor
constexpr double IDLE_LINK_GOAL = 1.0;   // percent of one core while polling
// The panel's idle window is held to this as well, since it idles with no link.
constexpr double IDLE_NONE_GOAL = 0.1;   // percent of one core with no link ("about 0")
// A wait that spins burns its whole wall time; one that blocks costs the call's own work.
constexpr double CLOSE_SHARE_GOAL = 5.0;  // percent of the call's wall time spent on CPU,
// A 10 ms call may use 1 ms, as 5 % would be only 0.5 ms; a 300 ms call may use 15 ms.
constexpr double CLOSE_CPU_FLOOR_MS = 1.0;  // or this much CPU, whichever is more

struct Settings {
    int nIdleSeconds = 30;
    // Each link in FIGURE_LINKS needs an entry in both maps: main reads them with operator[],
    // which would give a missing link 0 samples.
    std::map<LinkKind, int> switchSamples{{LinkKind::Serial, 40}, {LinkKind::Usb, 30}, {LinkKind::Tcp, 150}};
    std::map<LinkKind, int> closeSamples{{LinkKind::Serial, 6}, {LinkKind::Usb, 5}, {LinkKind::Tcp, 3}};
    int nStartupRuns = 3;
    std::string strPanel = MQ5830_PANEL_EXE;
};

// Goals measured but not met, added by Verdict and PrintCloses and listed at the end of a full
// run.
std::vector<std::string> g_misses;
int g_nFailures = 0;

// Has a side effect although it is used as a printf argument: a miss is recorded here for the
// closing list, so call it once per figure.
const char* Verdict(bool met, const std::string& what) {
    if (!met) g_misses.push_back(what);
    return met ? "met" : "MISSED";
}

void Failed(const std::string& what, const std::string& error) {
    std::printf("  %s: not measured: %s\n", what.c_str(), error.c_str());
    ++g_nFailures;
}

// The children are started by this path. readlink adds no terminating zero, so the length comes
// from its result; on failure the bare name is left for the shell to look up in PATH.
std::string SelfPath() {
    char path[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : "link_figures";
}

void PrintMachineAndTiming() {
    PrintMachine();
    const LinkTiming t = Timing();
    std::printf("Timing record: serial turn %d ms, USB cycle %d ms, network cycle %d/%d ms\n",
                t.nSerialTurnPause, t.nUsbCyclePause, t.nNetCyclePause, t.nNetReceivePause);
    // The floors below are the device's numbers; a record that sleeps others misses them.
    const bool bSame = t.nSerialTurnPause == DEVICE_SERIAL_TURN_MS && t.nUsbCyclePause == DEVICE_USB_CYCLE_MS &&
                       t.nNetCyclePause == DEVICE_NET_CYCLE_MS && t.nNetReceivePause == DEVICE_NET_RECEIVE_MS;
    std::printf("Floors from the device's pacing (serial turn %.0f ms, USB cycle %.0f ms, network %.0f/%.0f ms): %s\n\n",
                DEVICE_SERIAL_TURN_MS, DEVICE_USB_CYCLE_MS, DEVICE_NET_CYCLE_MS, DEVICE_NET_RECEIVE_MS,
                bSame ? "the timing record agrees" : "the timing record DIFFERS");
}

// Compares the record in use with a default-constructed one byte by byte, so a difference in any
// field counts. A full run measures nothing when this is false.
bool RealTiming() {
    const LinkTiming t = Timing();
    const LinkTiming d{};
    return std::memcmp(&t, &d, sizeof t) == 0;
}

void PrintStartup(const StartupFigures& s, const Settings& settings) {
    std::printf("Panel start-up under Xvfb (%d launches)\n", settings.nStartupRuns);
    if (!s.strError.empty()) return Failed("start-up", s.strError);
    std::printf("| figure | median | p95 | min | max |\n|---|---|---|---|---|\n");
    std::printf("| launch to window mapped (ms) | %.0f | %.0f | %.0f | %.0f |\n", s.mappedMs.dMedian, s.mappedMs.dP95,
                s.mappedMs.dMin, s.mappedMs.dMax);
    std::printf("| launch to first painted window (ms) | %.0f | %.0f | %.0f | %.0f |\n", s.firstPaintMs.dMedian,
                s.firstPaintMs.dP95, s.firstPaintMs.dMin, s.firstPaintMs.dMax);
    std::printf("Panel resident memory 1 s after its first paint: %.1f MiB\n\n", s.nRssKb / 1024.0);
}

// The panel is another process, so its CPU time is read by pid before and after the sleep. A
// negative reading at either end leaves no valid difference and marks the figure as an error.
// dWorkerCpuMs stays -1, which PrintIdle shows as a dash.
IdleFigures MeasurePanelIdle(const PanelProcesses& panel, int seconds) {
    IdleFigures f;
    f.strWhat = "panel";
    const double cpu0 = OtherProcessCpuMs(panel.nPanelPid);
    const FigureClock::time_point t0 = FigureClock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpu1 = OtherProcessCpuMs(panel.nPanelPid);
    f.dWallMs = std::chrono::duration<double, std::milli>(FigureClock::now() - t0).count();
    f.dCpuMs = cpu1 - cpu0;
    f.nRssKb = ResidentKb(panel.nPanelPid);
    f.nPeakRssKb = PeakResidentKb(panel.nPanelPid);
    if (cpu0 < 0 || cpu1 < 0) f.strError = "the panel ended";
    return f;
}

// Blocks until the child has written a line or closed its end. A null pipe or an early end gives
// an empty string, which ParseIdleLine rejects, so callers need no pipe check before reading.
std::string ReadLine(FILE* pipe) {
    char line[1024] = {};
    return pipe && std::fgets(line, sizeof line, pipe) ? std::string(line) : std::string();
}

// The panel's start-up runs on a virtual display of its own in a process of its own; once it has reported,
// the panel idles with no link while every link's idle window runs in a process of its
// own, all at once.
std::vector<IdleFigures> MeasureStartupAndIdle(const Settings& settings, StartupFigures& startup) {
    const std::string self = SelfPath();
    FILE* panelPipe = nullptr;
    if (!settings.strPanel.empty()) {
        // This same program runs again under the virtual display and answers on one pipe with two
        // lines: start-up first, the panel's idle window second. The single quotes keep paths with
        // spaces whole in the shell.
        const std::string command = "'" MQ5830_WITH_XVFB "' -s '-screen 0 1024x768x24 -br' '" + self + "' --startup-child '" +
                                    settings.strPanel + "' " + std::to_string(settings.nStartupRuns) + " " +
                                    std::to_string(settings.nIdleSeconds) + " 2>/dev/null";
        panelPipe = popen(command.c_str(), "r");
        // Waiting for this line holds back the link windows until the launches are over, so their
        // load does not fall into the start-up times.
        if (!ParseStartupLine(ReadLine(panelPipe), startup)) startup.strError = "the virtual display gave no start-up figures";
    } else {
        startup.strError = "the panel was not built";
    }
    std::vector<std::pair<std::string, FILE*>> children;
    for (const char* what : {"serial", "usb", "net", "none", "pauses-serial", "pauses-usb", "pauses-net"}) {
        const std::string command = "'" + self + "' --idle " + what + " " + std::to_string(settings.nIdleSeconds);
        // All are started before any is read, so the windows overlap; reading each right after
        // starting it would run them one after another.
        children.emplace_back(what, popen(command.c_str(), "r"));
    }
    std::vector<IdleFigures> figures;
    for (auto& [what, pipe] : children) {
        IdleFigures f;
        f.strWhat = what;
        if (!ParseIdleLine(ReadLine(pipe), f)) f.strError = "the measuring process gave no figures";
        if (pipe) pclose(pipe);
        figures.push_back(f);
    }
    if (panelPipe) {
        IdleFigures f;
        // After a failed start-up no idle line is read, but the pipe is still closed below, which
        // waits for the child.
        if (startup.strError.empty()) {
            if (!ParseIdleLine(ReadLine(panelPipe), f)) f.strError = "the panel's idle window gave no figures";
            f.strWhat = "panel";
            figures.push_back(f);
        }
        pclose(panelPipe);
    }
    return figures;
}

void PrintIdle(const std::vector<IdleFigures>& idle, const Settings& settings) {
    std::printf("Idle cost over %d s (CPU time / wall time, in percent of one core)\n", settings.nIdleSeconds);
    std::printf("| process | link | wall s | CPU ms | CPU %% | worker CPU %% | RSS MiB | peak RSS MiB | goal |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    for (const IdleFigures& f : idle) {
        if (!f.strError.empty()) {
            Failed("idle " + f.strWhat, f.strError);
            continue;
        }
        const bool bPanel = f.strWhat == "panel";
        const bool bNone = f.strWhat == "none" || bPanel;
        const double goal = bNone ? IDLE_NONE_GOAL : IDLE_LINK_GOAL;
        if (f.strWhat.rfind(PAUSES_PREFIX, 0) == 0) {
            std::printf("| reference: a thread that only sleeps the pauses | %s | %.1f | %.1f | %.4f | - | %.1f | %.1f | - |\n",
                        f.strWhat.c_str() + std::strlen(PAUSES_PREFIX), f.dWallMs / 1000, f.dCpuMs, f.CpuPercent(),
                        f.nRssKb / 1024.0, f.nPeakRssKb / 1024.0);
            continue;
        }
        char worker[32] = "-";
        if (f.WorkerCpuPercent() >= 0) std::snprintf(worker, sizeof worker, "%.4f", f.WorkerCpuPercent());
        // For example, 240 ms of CPU in 30000 ms is 0.8 %: below the 1.0 of a link window, but a
        // miss for none or the panel, where 0.1 applies.
        std::printf("| %s | %s | %.1f | %.1f | %.4f | %s | %.1f | %.1f | < %.1f %%: %s |\n",
                    bPanel ? "mq5830-panel under Xvfb, window active" : "link_figures (with simulator)",
                    bNone ? "none" : f.strWhat.c_str(), f.dWallMs / 1000, f.dCpuMs, f.CpuPercent(), worker,
                    f.nRssKb / 1024.0, f.nPeakRssKb / 1024.0, goal,
                    Verdict(f.CpuPercent() < goal, "idle CPU " + f.strWhat));
    }
    std::printf("\n");
}

// Sets two figures per link against their floors. The switch floor is a spread taken along with
// the samples, so median is divided by median and p95 by p95; the poll floor is one fixed number
// that serves for both.
void PrintPacing(const std::map<LinkKind, SwitchFigures>& switching, const std::vector<IdleFigures>& idle) {
    std::printf("Pacing (ms). Floor: what the worker's own pauses allow. A switch's floor is counted from the\n"
                "last frame the worker sent before it; the switches fall at random moments of the poll cycle\n"
                "(at uniform phase the floor's median / p95 would be");
    for (LinkKind link : FIGURE_LINKS) {
        const PacingFloor f = FloorOf(link);
        std::printf(" %s %.1f / %.1f", FigureLinkName(link), f.SwitchQuantile(0.5), f.SwitchQuantile(0.95));
    }
    std::printf(").\n");
    std::printf("| link | figure | n | median | p95 | min | floor median | floor p95 | ratio median | ratio p95 | goal |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (LinkKind link : FIGURE_LINKS) {
        const PacingFloor floor = FloorOf(link);
        const char* name = FigureLinkName(link);
        const auto s = switching.find(link);
        if (s != switching.end() && s->second.strError.empty()) {
            const Spread& l = s->second.latencyMs;
            const double fm = s->second.floorMs.dMedian, fp = s->second.floorMs.dP95;
            const bool met = l.dMedian <= SWITCH_GOAL * fm && l.dP95 <= SWITCH_GOAL * fp;
            std::printf("| %s | switch to ack | %zu | %.1f | %.1f | %.1f | %.1f | %.1f | %.3f | %.3f | <= %.1fx: %s |\n",
                        name, l.n, l.dMedian, l.dP95, l.dMin, fm, fp, l.dMedian / fm, l.dP95 / fp, SWITCH_GOAL,
                        Verdict(met, std::string("switch to ack ") + name));
        } else if (s != switching.end()) {
            Failed(std::string("switch to ack ") + name, s->second.strError);
        }
        for (const IdleFigures& f : idle) {
            // PrintIdle has already counted the failed windows, so they are skipped here without a
            // second Failed.
            if (f.strWhat != name || !f.strError.empty()) continue;
            const Spread& p = f.pollMs;
            // No periods at all is a miss, not a pass. With a floor of 50 ms both the median and
            // the p95 must stay within 55 ms.
            const bool met = p.n > 0 && p.dMedian <= POLL_GOAL * floor.dPollMs && p.dP95 <= POLL_GOAL * floor.dPollMs;
            std::printf("| %s | poll period | %zu | %.1f | %.1f | %.1f | %.1f | %.1f | %.3f | %.3f | <= %.1fx: %s |\n",
                        name, p.n, p.dMedian, p.dP95, p.dMin, floor.dPollMs, floor.dPollMs, p.dMedian / floor.dPollMs,
                        p.dP95 / floor.dPollMs, POLL_GOAL, Verdict(met, std::string("poll period ") + name));
        }
    }
    std::printf("\n");
}

void PrintCloses(const std::vector<CloseFigures>& closes) {
    std::printf("Waiting for a worker to end (the calling thread's CPU during the call)\n");
    std::printf("Goal: the call's CPU stays below %.0f %% of its wall time (or below %.0f ms in all).\n",
                CLOSE_SHARE_GOAL, CLOSE_CPU_FLOOR_MS);
    std::printf("| call | n | wall median ms | wall max ms | CPU median ms | CPU max ms | max CPU/wall %% | goal |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (const CloseFigures& c : closes) {
        if (!c.strError.empty()) {
            Failed(c.strCall, c.strError);
            continue;
        }
        // Each call is judged by its own wall time, so one spinning call misses the goal even if
        // the medians look good. No samples counts as a miss.
        bool bNoSpin = !c.samples.empty();
        for (const auto& [wall, cpu] : c.samples) {
            bNoSpin = bNoSpin && cpu < std::max(CLOSE_SHARE_GOAL / 100.0 * wall, CLOSE_CPU_FLOOR_MS);
        }
        std::printf("| %s | %zu | %.1f | %.1f | %.3f | %.3f | %.2f | %s |\n", c.strCall.c_str(), c.wallMs.n,
                    c.wallMs.dMedian, c.wallMs.dMax, c.callerCpuMs.dMedian, c.callerCpuMs.dMax, c.dMaxCallerShare,
                    bNoSpin ? "met" : "MISSED");
        if (!bNoSpin) g_misses.push_back("no spin in " + c.strCall);
    }
    std::printf("\n");
}
}  // namespace

// Arguments are taken from left to right. The modes --idle, --startup-child and --closes do their
// one job and return as soon as they are met; --quick and --panel only change the settings and
// combine in either order, as --quick leaves the panel path alone.
int main(int argc, char** argv) {
    SocketSetLoopbackOnly(1, nullptr);  // the rig only ever reaches the simulator on 127.0.0.1
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--idle" && i + 2 < argc) {
            const IdleFigures f = MeasureIdle(argv[i + 1], std::atoi(argv[i + 2]));
            std::printf("%s\n", FormatIdleLine(f).c_str());
            return 0;
        }
        if (arg == "--startup-child" && i + 3 < argc) {
            // On the virtual display: the start-up figures, then the panel's idle window.
            std::setvbuf(stdout, nullptr, _IOLBF, 0);
            PanelProcesses panel;
            const StartupFigures startup = MeasureStartup(argv[i + 1], std::atoi(argv[i + 2]), panel);
            // With line buffering this reaches the waiting parent at once, though the idle window
            // below has yet to run; held in a buffer until exit, it would delay the parent's link
            // windows.
            std::printf("%s\n", FormatStartupLine(startup).c_str());
            // A pid of 0 means no panel was left running; the parent then gets no second line.
            if (panel.nPanelPid) std::printf("%s\n", FormatIdleLine(MeasurePanelIdle(panel, std::atoi(argv[i + 3]))).c_str());
            EndPanel(panel);
            return 0;
        }
        if (arg == "--closes" && i + 2 < argc) {
            // One link's closing calls alone, for a closer look.
            LinkKind link{};
            if (!ParseFigureLink(argv[i + 1], link)) return 2;
            PrintCloses(MeasureCloses(link, std::atoi(argv[i + 2]), 5830));
            return g_misses.empty() && g_nFailures == 0 ? 0 : 1;
        }
        if (arg == "--quick") {
            settings.nIdleSeconds = 5;
            settings.switchSamples = {{LinkKind::Serial, 8}, {LinkKind::Usb, 6}, {LinkKind::Tcp, 30}};
            settings.closeSamples = {{LinkKind::Serial, 2}, {LinkKind::Usb, 2}, {LinkKind::Tcp, 1}};
            settings.nStartupRuns = 1;
        } else if (arg == "--panel" && i + 1 < argc) {
            settings.strPanel = argv[++i];
        } else {
            std::fprintf(stderr, "usage: link_figures [--quick] [--panel EXE] | --closes serial|usb|net N\n");
            return 2;
        }
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("== link_figures: the links against the simulated switcher, the panel's start-up ==\n");
    PrintMachineAndTiming();
    // Checked before any measurement starts: ratios against the device's floors mean nothing when
    // the workers sleep other pauses.
    if (!RealTiming()) {
        std::printf("The link timing is not the device's: no figures.\n");
        return 1;
    }

    StartupFigures startup;
    // The idle windows run first and their processes have ended when this returns, so the switch
    // and close measurements below do not share the machine with them.
    const std::vector<IdleFigures> idle = MeasureStartupAndIdle(settings, startup);
    PrintStartup(startup, settings);
    PrintIdle(idle, settings);

    std::map<LinkKind, SwitchFigures> switching;
    unsigned seed = 5830;
    // The seed rises before each use, from 5831 on, and the closes go on counting, so each
    // measurement gets a seed of its own and a rerun gets the same ones.
    for (LinkKind link : FIGURE_LINKS) switching[link] = MeasureSwitching(link, settings.switchSamples[link], ++seed);
    PrintPacing(switching, idle);

    std::vector<CloseFigures> closes;
    for (LinkKind link : FIGURE_LINKS) {
        for (CloseFigures& c : MeasureCloses(link, settings.closeSamples[link], ++seed)) closes.push_back(std::move(c));
    }
    PrintCloses(closes);

    std::printf("Load average at the end: %s\n", LoadAverage().c_str());
    if (g_misses.empty() && g_nFailures == 0) {
        std::printf("Goals: all met.\n");
    } else {
        for (const std::string& m : g_misses) std::printf("Goal missed: %s\n", m.c_str());
        if (g_nFailures) std::printf("%d figure(s) could not be measured.\n", g_nFailures);
    }
    // Missed goals are printed above but do not count here, unlike with --closes; the status tells
    // only whether a figure could not be taken.
    return g_nFailures == 0 ? 0 : 1;
}
