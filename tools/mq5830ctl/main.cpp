// mq5830ctl: the MQ5830 switcher from the command line, for integrators' scripts.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CtlOptions.h"
#include "CtlOutput.h"
#include "CtlSession.h"
#include "CtlTargets.h"
#include "StopSignals.h"
#include "CtlTexts.h"
#include "PortListing.h"
#include "platform/LinkTiming.h"
#include "platform/SerialDevice.h"

#ifdef _WIN32
#define CTL_NULL_DEVICE "NUL"
#else
#define CTL_NULL_DEVICE "/dev/null"
#endif

constexpr size_t CTL_OUTPUT_BUFFER = 64 * 1024;

#ifndef MQ5830_VERSION
#define MQ5830_VERSION "1.0.0"
#endif

namespace {

// The same keys on every path: status prints these, switch adds "previous" and "result".
std::vector<CtlField> StateFields(const CtlOptions& options, const CtlDeviceState& state) {
    std::vector<CtlField> fields = {{"routing", RoutingText(state.nRouting)},
                                    {"role", state.nRole ? "host" : "slave"}};
    for (CtlField& f : VersionFields(state.strVersionTag)) {
        // The exact bytes are for programs; a reader sees them in the escaped tag.
        if (options.bJson || f.strKey == "version")
            fields.push_back(std::move(f));
    }
    fields.push_back({"link", LinkKindWord(options.link)});
    return fields;
}

// "Far enough" for a monitor that runs until it is stopped: a deadline the clock's
// arithmetic can still hold.
constexpr auto CTL_MONITOR_FOREVER = std::chrono::hours(24 * 365 * 100);

// The targets the command line names, made ready for the link; a failure is printed.
int PrepareTarget(CtlOptions& options) {
    std::string error;
    if (options.link == LinkKind::Tcp && !ResolveTcpHost(options, error))
        return PrintFailure(CTL_EXIT_OPEN, TEXT_OPEN_WIFI, error, options.bJson);
    if (options.link == LinkKind::Serial && !CheckSerialPath(SerialPortPath(options.strSerialPort), error))
        return PrintFailure(CTL_EXIT_OPEN, TEXT_OPEN_COM, error, options.bJson);
    return CTL_EXIT_OK;
}

int RunDeviceSteps(CCtlSession& session, const CtlOptions& options) {
    const bool bMonitor = options.command == CtlCommand::Monitor;
    session.SetPrintFrames(bMonitor);
    if (const int rc = session.Open(); rc != CTL_EXIT_OK)
        return rc;
    CtlDeviceState state;
    if (const int rc = session.Handshake(state); rc != CTL_EXIT_OK)
        return rc;

    switch (options.command) {
    case CtlCommand::Status:
        session.Close();
        PrintResult(StateFields(options, state), options.bJson);
        return CTL_EXIT_OK;
    case CtlCommand::Switch: {
        bool bChanged = false;
        if (const int rc = session.Switch(options.nSwitchTo, state, bChanged); rc != CTL_EXIT_OK)
            return rc;
        session.Close();
        auto fields = StateFields(options, state);
        fields[0].strValue = RoutingText(options.nSwitchTo);
        fields.push_back({"previous", RoutingText(state.nRouting)});
        fields.push_back({"result", bChanged ? CTL_RESULT_SWITCHED : CTL_RESULT_UNCHANGED});
        PrintResult(fields, options.bJson);
        return CTL_EXIT_OK;
    }
    case CtlCommand::Monitor: {
        const auto length = options.nMonitorMs == CTL_MONITOR_UNTIL_STOPPED
                                ? std::chrono::duration_cast<std::chrono::milliseconds>(CTL_MONITOR_FOREVER)
                                : std::chrono::milliseconds(options.nMonitorMs);
        const int rc = session.MonitorUntil(session.StartTime() + length);
        session.Close();
        return rc;
    }
    default:
        return CTL_EXIT_FAILED;
    }
}

int RunDeviceCommand(const CtlOptions& options) {
    CCtlSession session(options);
    // Before the link's worker starts, so it inherits the blocked signals.
    std::optional<CStopSignals> stopSignals;
    if (options.command == CtlCommand::Monitor)
        stopSignals.emplace(session);
    const int rc = RunDeviceSteps(session, options);
    return rc == CTL_RUN_STOPPED ? CTL_EXIT_OK : rc;
}

int Run(CtlOptions& options) {
    switch (options.command) {
    case CtlCommand::Help:
        std::fputs(CtlUsageText(), stdout);
        return CTL_EXIT_OK;
    case CtlCommand::Version:
        std::printf("mq5830ctl %s (protocol of the MQ5830 control panel PX-SV1.00)\n", MQ5830_VERSION);
        return CTL_EXIT_OK;
    case CtlCommand::ListPorts:
        return RunListPorts(options);
    default:
        break;
    }
    if (const int rc = PrepareTarget(options); rc != CTL_EXIT_OK)
        return rc;
    // The device's pacing, without the pauses after a close that the device never sees:
    // the tool closes once and exits.
    SetLinkTiming(LinkTiming::WithoutClosePauses());
    return RunDeviceCommand(options);
}

}  // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
    // A reader that has gone is a failed write like any other (EPIPE): monitor closes its
    // link and says so, as on Windows, where there is no SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    // Room for the whole of any result, so that only FlushOutput writes and its error is the
    // write's own (monitor flushes each frame, every other command once).
    static char outputBuffer[CTL_OUTPUT_BUFFER];
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    std::vector<std::string> args(argv + 1, argv + argc);
    CtlOptions options;
    std::string error;
    if (!ParseCtlOptions(args, options, error)) {
        std::fprintf(stderr, "mq5830ctl: %s\nTry 'mq5830ctl --help'.\n", error.c_str());
        return CTL_EXIT_USAGE;
    }
    // --quiet: every later message goes nowhere; the exit status still tells.
    if (options.bQuiet && std::freopen(CTL_NULL_DEVICE, "w", stderr) == nullptr)
        return CTL_EXIT_FAILED;
    return FinishOutput(Run(options));
}
