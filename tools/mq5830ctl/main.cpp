// mq5830ctl: the MQ5830 switcher from the command line, for integrators' scripts.
#include <cstdio>
#include <string>
#include <vector>

#include "CtlOptions.h"
#include "CtlOutput.h"
#include "CtlSession.h"
#include "CtlTexts.h"
#include "PortListing.h"
#include "platform/LinkTiming.h"

#ifndef MQ5830_VERSION
#define MQ5830_VERSION "1.0.0"
#endif

namespace {

const char* LinkName(CtlLink link) {
    switch (link) {
    case CtlLink::Tcp: return "tcp";
    case CtlLink::Serial: return "serial";
    case CtlLink::Usb: return "usb";
    }
    return "?";
}

std::vector<CtlField> StateFields(const CtlOptions& options, const CtlDeviceState& state) {
    return {{"routing", RoutingText(state.nRouting)},
            {"role", state.nRole ? "host" : "slave"},
            {"version", state.strVersionTag},
            {"link", LinkName(options.link)}};
}

int RunDeviceCommand(const CtlOptions& options) {
    CCtlSession session(options);
    session.SetPrintFrames(options.command == CtlCommand::Monitor);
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
        if (bChanged)
            fields.push_back({"acknowledged", options.bJson ? "true" : "yes", options.bJson});
        else
            fields.push_back({"changed", options.bJson ? "false" : "no", options.bJson});
        PrintResult(fields, options.bJson);
        return CTL_EXIT_OK;
    }
    case CtlCommand::Monitor: {
        const int rc = session.MonitorUntil(session.StartTime() + std::chrono::seconds(options.nMonitorS));
        session.Close();
        return rc;
    }
    default:
        return CTL_EXIT_FAILED;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    CtlOptions options;
    std::string error;
    if (!ParseCtlOptions(args, options, error)) {
        std::fprintf(stderr, "mq5830ctl: %s\nTry 'mq5830ctl --help'.\n", error.c_str());
        return CTL_EXIT_USAGE;
    }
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
    // The device's pacing, without the pauses after a close that the device never sees:
    // the tool closes once and exits.
    SetLinkTiming(LinkTiming::WithoutClosePauses());
    return RunDeviceCommand(options);
}
