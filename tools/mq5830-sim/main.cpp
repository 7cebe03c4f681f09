// mq5830-sim: a simulated MQ5830 host unit on a TCP port and/or a pseudo-terminal.
// Prints "tcp port: N" and "pty: PATH" once serving, logs every frame decoded, and stops
// cleanly on Ctrl-C or SIGTERM.
#include <cstdio>
#include <memory>
#include <mutex>

#include "SimOptions.h"
#include "SimPlatform.h"
#include "sim/SimPty.h"
#include "sim/SimTcpServer.h"

namespace {

std::string Elapsed(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point t)
{
    char text[32];
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - start).count();
    std::snprintf(text, sizeof text, "%8.3f", static_cast<double>(ms) / 1000.0);
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    SimOptions options;
    std::string error;
    if (!ParseSimOptions({argv + 1, argv + argc}, options, error)) {
        std::fprintf(stderr, "mq5830-sim: %s\n%s", error.c_str(), SimUsage());
        return 2;
    }
    if (options.bHelp) {
        std::fputs(SimUsage(), stdout);
        return 0;
    }
    if (options.bListScenarios) {
        for (const SimScenarioInfo& s : SimScenarioNames())
            std::printf("%-14s %s\n", s.strName.c_str(), s.strDescription.c_str());
        return 0;
    }

    // Before any thread starts, so that only the wait below receives the stop requests.
    PrepareStopRequests();

    CSimSwitcher sw(options.config);
    const auto start = std::chrono::steady_clock::now();
    std::mutex outLock;  // the front ends' threads log at the same time
    sw.SetRecordListener([&](const SimFrameRecord& r) {
        std::lock_guard lock(outLock);
        std::printf("%s %s\n", Elapsed(start, r.time).c_str(), r.Describe().c_str());
        std::fflush(stdout);
    });

    std::unique_ptr<CSimTcpServer> tcp;
    std::unique_ptr<CSimPty> pty;
    if (options.bTcp) {
        tcp = std::make_unique<CSimTcpServer>(sw, options.strBind, options.nTcpPort);
        if (!tcp->Start()) {
            std::fprintf(stderr, "mq5830-sim: cannot listen on %s port %d\n", options.strBind.c_str(),
                         options.nTcpPort);
            return 1;
        }
    }
    if (options.bPty) {
        pty = std::make_unique<CSimPty>(sw);
        if (!pty->Start()) {
            std::fprintf(stderr, "mq5830-sim: cannot open a pseudo-terminal\n");
            return 1;
        }
    }
    {
        std::lock_guard lock(outLock);
        std::printf("scenario: %s (param %d)\n", sw.Scenario().c_str(), sw.ScenarioParam());
        if (tcp)
            std::printf("tcp port: %d\n", tcp->Port());
        if (pty)
            std::printf("pty: %s\n", pty->PcPath().c_str());
        std::fflush(stdout);
    }

    const char* stopName = WaitForStopRequest();
    if (tcp)
        tcp->Stop();
    if (pty)
        pty->Stop();
    sw.SetRecordListener(nullptr);
    std::printf("stopped (%s)\n", stopName);
    return 0;
}
