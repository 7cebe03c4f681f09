// Switch-to-acknowledgement at the device's timing. The switch is stored as the window
// stores it; the moments of the switches are spread uniformly over the poll cycle, so the
// figures compare with the floor's quantiles at random phase.
#include <cmath>
#include <random>
#include <thread>

#include "link_figures.h"
#include "platform/SharedValue.h"

namespace {
constexpr int ACK_PATIENCE_MS = 15000;

// A frame leaves the worker dWriteMs after its prepare step, and prepare steps follow one
// another every dPollMs. A switch made `sinceFrameMs` after a frame left is taken up by
// the first prepare step after it, whose frame leaves k whole cycles after that frame.
double FloorAfterFrame(const PacingFloor& floor, double sinceFrameMs) {
    const double k = std::ceil((sinceFrameMs + floor.dWriteMs) / floor.dPollMs);
    return k * floor.dPollMs - sinceFrameMs;
}
}  // namespace

SwitchFigures MeasureSwitching(LinkKind link, int samples, unsigned seed) {
    SwitchFigures figures;
    CFigureRig rig(link);
    if (!rig.Connect(figures.strError)) return figures;

    const PacingFloor floor = FloorOf(link);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> phase(0.0, floor.dPollMs);
    std::vector<double> latencies, floors;
    unsigned char routing = 0;
    for (int i = 0; i < samples; ++i) {
        // At least one whole cycle after the last acknowledgement, then a random phase.
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(floor.dPollMs + phase(random)));
        routing ^= 1;
        const FigureClock::time_point switched = FigureClock::now();
        rig.Command().RequestSwitch(routing);
        FigureClock::time_point acked;
        if (!rig.WaitForAck(switched, ACK_PATIENCE_MS, acked)) {
            figures.strError = "no acknowledgement of switch " + std::to_string(i + 1);
            break;
        }
        if (rig.Switcher().Routing() != routing) {
            figures.strError = "the device acknowledged but did not switch";
            break;
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(acked - switched).count());
        FigureClock::time_point sent;
        if (rig.LastPcFrameBefore(switched, sent)) {
            floors.push_back(FloorAfterFrame(floor, std::chrono::duration<double, std::milli>(switched - sent).count()));
        }
    }
    figures.floorMs = SpreadOf(floors);
    if (figures.strError.empty() && rig.LinkClosedCount() > 0) figures.strError = "the link was lost";
    figures.latencyMs = SpreadOf(latencies);
    rig.Close();
    return figures;
}
