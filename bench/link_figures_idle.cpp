// Idle cost: a link open and polling (or none open) for a while, the process's CPU time
// over wall time, its memory, and the poll period the simulator saw meanwhile. Each link
// runs in a process of its own so that one link's cost never counts towards another's.
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

#include "device_pacing.h"
#include "link_figures.h"
#include "links/Connection.h"

namespace {
// The pauses of one exchange of a link, in the order the worker takes them, as the device
// needs them.
std::vector<int> ExchangePauses(LinkKind link) {
    switch (link) {
        case LinkKind::Serial:
            return std::vector<int>(DEVICE_SERIAL_TURNS_PER_EXCHANGE, static_cast<int>(DEVICE_SERIAL_TURN_MS));
        case LinkKind::Usb:
            return std::vector<int>(DEVICE_USB_CYCLES_PER_EXCHANGE, static_cast<int>(DEVICE_USB_CYCLE_MS));
        case LinkKind::Tcp:
            return {static_cast<int>(DEVICE_NET_CYCLE_MS), static_cast<int>(DEVICE_NET_CYCLE_MS),
                    static_cast<int>(DEVICE_NET_RECEIVE_MS)};
    }
    return {};
}

// A reference for the link's figure: what its pauses alone cost on this machine, a thread
// that does nothing but sleep them one after the other.
IdleFigures MeasurePausesAlone(const std::string& what, LinkKind link, int seconds) {
    IdleFigures f;
    f.strWhat = what;
    const std::vector<int> pauses = ExchangePauses(link);
    const FigureClock::time_point start = FigureClock::now();
    const FigureClock::time_point end = start + std::chrono::seconds(seconds);
    const double cpu0 = ProcessCpuMs();
    while (FigureClock::now() < end) {
        for (int ms : pauses) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    f.dCpuMs = ProcessCpuMs() - cpu0;
    f.dWallMs = std::chrono::duration<double, std::milli>(FigureClock::now() - start).count();
    f.nRssKb = ResidentKb();
    f.nPeakRssKb = PeakResidentKb();
    return f;
}
}  // namespace

IdleFigures MeasureIdle(const std::string& what, int seconds) {
    LinkKind paced{};
    if (what.rfind(PAUSES_PREFIX, 0) == 0 && ParseFigureLink(what.substr(std::strlen(PAUSES_PREFIX)), paced)) {
        return MeasurePausesAlone(what, paced, seconds);
    }
    IdleFigures f;
    f.strWhat = what;
    LinkKind link{};
    const bool bLink = ParseFigureLink(what, link);
    std::unique_ptr<CFigureRig> rig;
    // With no link the objects the window holds for the whole run still exist.
    std::unique_ptr<CConnection> connection;
    if (bLink) {
        rig = std::make_unique<CFigureRig>(link);
        if (!rig->Connect(f.strError)) return f;
    } else {
        connection = std::make_unique<CConnection>(nullptr);
    }
    const int worker = rig ? rig->WorkerTid() : 0;
    const FigureClock::time_point start = FigureClock::now();
    const double cpu0 = ProcessCpuMs();
    const double worker0 = worker ? ThreadCpuMs(worker) : -1;

    std::this_thread::sleep_for(std::chrono::seconds(seconds));

    const double worker1 = worker ? ThreadCpuMs(worker) : -1;
    const double cpu1 = ProcessCpuMs();
    const FigureClock::time_point end = FigureClock::now();
    f.dWallMs = std::chrono::duration<double, std::milli>(end - start).count();
    f.dCpuMs = cpu1 - cpu0;
    if (worker0 >= 0 && worker1 >= 0) f.dWorkerCpuMs = worker1 - worker0;
    f.nRssKb = ResidentKb();
    f.nPeakRssKb = PeakResidentKb();
    if (rig) {
        std::vector<double> periods;
        FigureClock::time_point last{};
        for (const RecordedFrame& r : rig->Frames()) {
            if (!r.bFromPc || r.time < start || r.time > end) continue;
            if (last != FigureClock::time_point{}) {
                periods.push_back(std::chrono::duration<double, std::milli>(r.time - last).count());
            }
            last = r.time;
        }
        f.pollMs = SpreadOf(periods);
        if (rig->LinkClosedCount() > 0) f.strError = "the link was lost";
        rig->Close();
    }
    return f;
}

std::string FormatIdleLine(const IdleFigures& f) {
    char line[512];
    std::snprintf(line, sizeof line,
                  "IDLE %s wall=%.1f cpu=%.3f worker=%.3f rss=%ld hwm=%ld polls=%zu median=%.3f p95=%.3f "
                  "min=%.3f max=%.3f error=%s",
                  f.strWhat.c_str(), f.dWallMs, f.dCpuMs, f.dWorkerCpuMs, f.nRssKb, f.nPeakRssKb, f.pollMs.n,
                  f.pollMs.dMedian, f.pollMs.dP95, f.pollMs.dMin, f.pollMs.dMax,
                  f.strError.empty() ? "-" : f.strError.c_str());
    return line;
}

bool ParseIdleLine(const std::string& line, IdleFigures& f) {
    char what[32] = {};
    const int n = std::sscanf(line.c_str(),
                              "IDLE %31s wall=%lf cpu=%lf worker=%lf rss=%ld hwm=%ld polls=%zu median=%lf p95=%lf "
                              "min=%lf max=%lf",
                              what, &f.dWallMs, &f.dCpuMs, &f.dWorkerCpuMs, &f.nRssKb, &f.nPeakRssKb, &f.pollMs.n,
                              &f.pollMs.dMedian, &f.pollMs.dP95, &f.pollMs.dMin, &f.pollMs.dMax);
    if (n != 11) return false;
    f.strWhat = what;
    f.strError = ErrorField(line);
    return true;
}
