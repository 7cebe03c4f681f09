// The calls that wait for a link's worker to end: the CPU the calling thread burns in
// them. A call that blocks costs next to nothing; one that spins costs its whole wall
// time. Each call is made at a random moment of the poll cycle.
#include <functional>
#include <random>
#include <thread>

#include "link_figures.h"

namespace {
struct CallSamples {
    std::vector<double> wall, cpu;
    double dMaxShare = 0;

    void Time(const std::function<void()>& call) {
        const double cpu0 = CallingThreadCpuMs();
        const FigureClock::time_point t0 = FigureClock::now();
        call();
        const double w = std::chrono::duration<double, std::milli>(FigureClock::now() - t0).count();
        const double c = CallingThreadCpuMs() - cpu0;
        wall.push_back(w);
        cpu.push_back(c);
        if (w > 0) dMaxShare = std::max(dMaxShare, 100.0 * c / w);
    }
    CloseFigures Figures(const char* call, const std::string& error) const {
        CloseFigures f;
        f.strCall = call;
        f.wallMs = SpreadOf(wall);
        f.callerCpuMs = SpreadOf(cpu);
        f.dMaxCallerShare = dMaxShare;
        for (size_t i = 0; i < wall.size(); ++i) f.samples.emplace_back(wall[i], cpu[i]);
        f.strError = error;
        return f;
    }
};
}  // namespace

std::vector<CloseFigures> MeasureCloses(LinkKind link, int samples, unsigned seed) {
    CFigureRig rig(link);
    const PacingFloor floor = FloorOf(link);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> phase(0.0, floor.dPollMs);
    CallSamples first, second;
    std::string error;
    for (int i = 0; i < samples && error.empty(); ++i) {
        if (!rig.Connect(error)) break;
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(phase(random)));
        switch (link) {
            case LinkKind::Serial:
                // Every other round: Open on a running link stops the worker first.
                if (i % 2 == 0) {
                    first.Time([&] { rig.Serial().Close(); });
                } else {
                    second.Time([&] {
                        if (rig.OpenSerialAgain() != 1) error = "the serial port did not open again";
                    });
                }
                break;
            case LinkKind::Usb:
                first.Time([&] { rig.Usb().Close(); });
                second.Time([&] { rig.Usb().Close(); });
                break;
            case LinkKind::Tcp:
                first.Time([&] { rig.Net().Close(); });
                break;
        }
        // The network close measured above already ran its pauses; the others are cheap.
        if (link != LinkKind::Tcp) rig.Close();
    }
    std::vector<CloseFigures> figures;
    switch (link) {
        case LinkKind::Serial:
            figures.push_back(first.Figures("CSerialPort::Close", error));
            figures.push_back(second.Figures("CSerialPort::Open (running)", error));
            break;
        case LinkKind::Usb:
            figures.push_back(first.Figures("CUsbPort::Close", error));
            figures.push_back(second.Figures("CUsbPort::Close (already closed)", error));
            break;
        case LinkKind::Tcp:
            figures.push_back(first.Figures("CNetPort::Close", error));
            break;
    }
    return figures;
}
