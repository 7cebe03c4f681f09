// mq5830ctl as a script runs it: the program against the simulated switcher over TCP and
// over a pseudo-terminal, its exit statuses and what it prints.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "CtlTexts.h"
#include "ToolRunner.h"
#include "sim/SimPty.h"
#include "sim/SimSwitcher.h"
#include "sim/SimTcpServer.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

ToolResult Ctl(const std::vector<std::string>& args) { return RunTool(MQ5830CTL_PATH, args); }

SimConfig Config(const std::string& scenario, uint8_t routing = 0) {
    SimConfig c;
    c.strScenario = scenario;
    c.nRouting = routing;
    return c;
}

// A simulated switcher served over TCP on 127.0.0.1, a free port.
struct TcpSim {
    explicit TcpSim(const SimConfig& config) : sw(config), server(sw) { EXPECT_EQ(server.Start(), 1); }
    std::string Address() const { return "127.0.0.1:" + std::to_string(server.Port()); }
    CSimSwitcher sw;
    CSimTcpServer server;
};

// The same over a pseudo-terminal.
struct PtySim {
    explicit PtySim(const SimConfig& config) : sw(config), pty(sw) { EXPECT_EQ(pty.Start(), 1); }
    CSimSwitcher sw;
    CSimPty pty;
};

// A port on 127.0.0.1 where nothing listens.
int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

}  // namespace

TEST(CtlTcp, StatusPrintsRoutingRoleAndVersionTag) {
    for (const uint8_t routing : {0, 1}) {
        TcpSim sim(Config("normal", routing));
        const ToolResult r = Ctl({"--tcp", sim.Address(), "status"});
        EXPECT_EQ(r.nExit, CTL_EXIT_OK) << r.strErr;
        EXPECT_THAT(r.strOut, HasSubstr(routing ? "routing: B->C\n" : "routing: A->C\n"));
        EXPECT_THAT(r.strOut, HasSubstr("role: host\n"));
        EXPECT_THAT(r.strOut, HasSubstr("version: KQ-DV1.00\n"));
        EXPECT_EQ(sim.sw.Routing(), routing) << "status must not write the routing";
    }
}

TEST(CtlTcp, SwitchIsAcknowledgedAndReachesTheDevice) {
    TcpSim sim(Config("normal", 0));
    ToolResult r = Ctl({"--tcp", sim.Address(), "switch", "b"});
    EXPECT_EQ(r.nExit, CTL_EXIT_OK) << r.strErr;
    EXPECT_THAT(r.strOut, HasSubstr("routing: B->C\n"));
    EXPECT_THAT(r.strOut, HasSubstr("previous: A->C\n"));
    EXPECT_THAT(r.strOut, HasSubstr("acknowledged: yes\n"));
    EXPECT_EQ(sim.sw.Routing(), 1);

    // Asking again changes nothing and writes nothing.
    r = Ctl({"--tcp", sim.Address(), "switch", "b"});
    EXPECT_EQ(r.nExit, CTL_EXIT_OK) << r.strErr;
    EXPECT_THAT(r.strOut, HasSubstr("changed: no\n"));
    for (const SimFrameRecord& f : sim.sw.Records()) {
        if (f.bFromPc && f.nCmd == 0xA1) {
            EXPECT_EQ(f.data[0], 1) << "only the first run may write";
        }
    }

    r = Ctl({"--tcp", sim.Address(), "--json", "switch", "a"});
    EXPECT_EQ(r.nExit, CTL_EXIT_OK) << r.strErr;
    EXPECT_EQ(r.strOut,
              "{\"routing\":\"A->C\",\"role\":\"host\",\"version\":\"KQ-DV1.00\",\"link\":\"tcp\","
              "\"previous\":\"B->C\",\"acknowledged\":true}\n");
    EXPECT_EQ(sim.sw.Routing(), 0);
}

TEST(CtlTcp, RefusedDevicesExitWithThePanelsTexts) {
    struct Case {
        const char* scenario;
        int nExit;
        const char* text;
    };
    const Case cases[] = {
        {"version-high", CTL_EXIT_VERSION,
         "If software version is lower than the device version, only the software at version, "
         "KQ-SV4.00 to KQ-SV4.99, can be connected with this device."},
        {"version-low", CTL_EXIT_VERSION,
         "If device version is lower than the software version, only the device at version, "
         "KQ-DV1.00 to KQ-DV1.99, can be connected with this software."},
        {"foreign-tag", CTL_EXIT_TAG_MISSING,
         "The device did not report a version (KQ-DV1.xx expected): it cannot be connected with "
         "this software."},
        {"slave", CTL_EXIT_SLAVE, "PC cannot be connected to the slave!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        TcpSim sim(Config(c.scenario));
        const ToolResult r = Ctl({"--tcp", sim.Address(), "switch", "b"});
        EXPECT_EQ(r.nExit, c.nExit);
        EXPECT_EQ(r.strErr, std::string("mq5830ctl: ") + c.text + "\n");
        EXPECT_EQ(r.strOut, "");
        EXPECT_EQ(sim.sw.Routing(), 0) << "a refused device is never written";
    }
}

TEST(CtlTcp, JsonFailureCarriesTextAndExitStatus) {
    TcpSim sim(Config("slave"));
    const ToolResult r = Ctl({"--tcp", sim.Address(), "--json", "status"});
    EXPECT_EQ(r.nExit, CTL_EXIT_SLAVE);
    EXPECT_EQ(r.strOut, "{\"error\":\"PC cannot be connected to the slave!\",\"advice\":\"\",\"exit\":6}\n");
}

TEST(CtlTcp, OpenFailuresAndSilenceAreReported) {
    ToolResult r = Ctl({"--tcp", "127.0.0.1:" + std::to_string(ClosedPort()), "status"});
    EXPECT_EQ(r.nExit, CTL_EXIT_OPEN);
    EXPECT_THAT(r.strErr, HasSubstr("mq5830ctl: Unable to Open WIFI\n"));

    // No answer within the caller's time-out.
    TcpSim silent(Config("silent"));
    r = Ctl({"--tcp", silent.Address(), "--timeout", "1", "status"});
    EXPECT_EQ(r.nExit, CTL_EXIT_NO_ANSWER);
    EXPECT_EQ(r.strErr, "mq5830ctl: No answer from the device within 1 s.\n");
}

// With -v a failure also says why, in the system's words; without it nothing more.
TEST(CtlTcp, VerboseFailuresGiveTheSystemsReason) {
    const std::string closed = "127.0.0.1:" + std::to_string(ClosedPort());
    ToolResult r = Ctl({"-v", "--tcp", closed, "status"});
    EXPECT_EQ(r.nExit, CTL_EXIT_OPEN);
    EXPECT_THAT(r.strErr, HasSubstr("mq5830ctl: reason: connect: nothing answers at " + closed +
                                    ": Connection refused\n"));
    r = Ctl({"--tcp", closed, "status"});
    EXPECT_THAT(r.strErr, Not(HasSubstr("reason:")));

    r = Ctl({"-v", "--serial", "/dev/ttyMQ5830-absent", "status"});
    EXPECT_EQ(r.nExit, CTL_EXIT_OPEN);
    EXPECT_THAT(r.strErr, HasSubstr("mq5830ctl: reason: open: No such file or directory\n"));
}

// Real timing: the network link gives up on a silent device by its own retry rules, and
// with -v says which step failed last.
TEST(CtlTcp, LinkLostWhenTheDeviceStopsAnswering) {
    TcpSim sim(Config("silent"));
    const ToolResult r = Ctl({"-v", "--tcp", sim.Address(), "--timeout", "60", "status"});
    EXPECT_EQ(r.nExit, CTL_EXIT_LINK_LOST);
    EXPECT_EQ(r.strErr, std::string("mq5830ctl: reason: receive: no answer in time\n") + "mq5830ctl: " +
                            TEXT_LINK_LOST + "\n");
}

TEST(CtlTcp, MonitorPrintsBothDirectionsDecoded) {
    TcpSim sim(Config("normal", 1));
    ToolResult r = Ctl({"--tcp", sim.Address(), "monitor", "--seconds", "1"});
    EXPECT_EQ(r.nExit, CTL_EXIT_OK) << r.strErr;
    // The version query and its answer come first.
    EXPECT_THAT(r.strOut, HasSubstr("PC->DEV A2 read   link 3 seq "));
    EXPECT_THAT(r.strOut, HasSubstr("block 1 sub 1 len 15 data 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 checksum ok"));
    EXPECT_THAT(r.strOut, HasSubstr("DEV->PC 53 block "));
    EXPECT_THAT(r.strOut, HasSubstr("data 4B 51 2D 44 56 31 2E 30 30 00 00 00 00 00 01 checksum ok"));
    EXPECT_THAT(r.strOut, HasSubstr("block 2 sub 1 len 15 data 01 01 00"));
    EXPECT_THAT(r.strOut, Not(HasSubstr("checksum bad")));

    r = Ctl({"--tcp", sim.Address(), "--json", "monitor", "--seconds", "1"});
    EXPECT_EQ(r.nExit, CTL_EXIT_OK) << r.strErr;
    EXPECT_EQ(r.strOut.rfind("{\"t\":", 0), 0u);
    EXPECT_THAT(r.strOut, HasSubstr("\"dir\":\"pc->device\",\"cmd\":\"A2\",\"name\":\"read\",\"link\":3"));
    EXPECT_THAT(r.strOut, HasSubstr("\"dir\":\"device->pc\",\"cmd\":\"53\""));
}

TEST(CtlTcp, MonitorShowsAFaultyAnswerAsSuch) {
    TcpSim sim(Config("bad-checksum"));
    const ToolResult r = Ctl({"--tcp", sim.Address(), "--timeout", "1", "monitor", "--seconds", "1"});
    EXPECT_EQ(r.nExit, CTL_EXIT_NO_ANSWER);
    EXPECT_THAT(r.strOut, HasSubstr("DEV->PC 53 block "));
    EXPECT_THAT(r.strOut, HasSubstr("checksum bad"));
}

TEST(CtlSerial, StatusAndSwitchOverAPseudoTerminal) {
    PtySim sim(Config("normal", 0));
    // A bare port name as the port list shows it, then the full path.
    ToolResult r = Ctl({"--serial", sim.pty.PcPortName(), "status"});
    EXPECT_EQ(r.nExit, CTL_EXIT_OK) << r.strErr;
    EXPECT_THAT(r.strOut, HasSubstr("routing: A->C\n"));
    EXPECT_THAT(r.strOut, HasSubstr("link: serial\n"));

    r = Ctl({"--serial", sim.pty.PcPath(), "switch", "b"});
    EXPECT_EQ(r.nExit, CTL_EXIT_OK) << r.strErr;
    EXPECT_THAT(r.strOut, HasSubstr("acknowledged: yes\n"));
    EXPECT_EQ(sim.sw.Routing(), 1);

    r = Ctl({"--serial", sim.pty.PcPortName(), "monitor", "--seconds", "1"});
    EXPECT_EQ(r.nExit, CTL_EXIT_OK) << r.strErr;
    EXPECT_THAT(r.strOut, HasSubstr("PC->DEV A2 read   link 1 "));
    EXPECT_THAT(r.strOut, HasSubstr("block 2 sub 1 len 15 data 01 01 00"));
}

TEST(CtlSerial, RefusalsAndMissingPorts) {
    PtySim slave(Config("slave"));
    ToolResult r = Ctl({"--serial", slave.pty.PcPortName(), "status"});
    EXPECT_EQ(r.nExit, CTL_EXIT_SLAVE);
    EXPECT_EQ(r.strErr, "mq5830ctl: PC cannot be connected to the slave!\n");

    r = Ctl({"--serial", "ttyNoSuchPort7", "status"});
    EXPECT_EQ(r.nExit, CTL_EXIT_OPEN);
    EXPECT_THAT(r.strErr, HasSubstr("mq5830ctl: Unable to Open COM-Port\n"));
    EXPECT_THAT(r.strErr, HasSubstr("/dev/ttyNoSuchPort7"));
}

TEST(CtlCommandLine, BadArgumentsExitTwoAndHelpIsComplete) {
    const std::vector<std::vector<std::string>> bad = {
        {"--tcp", "localhost", "status"},
        {"--tcp", "10.10.100", "status"},
        {"--tcp", "127.0.0.1:0", "status"},
        {"--tcp", "127.0.0.1", "--usb", "status"},
        {"switch", "c"},
        {"frobnicate"},
        {},
    };
    for (const auto& args : bad) {
        const ToolResult r = Ctl(args);
        EXPECT_EQ(r.nExit, CTL_EXIT_USAGE) << (args.empty() ? "(none)" : args[0]);
        EXPECT_THAT(r.strErr, HasSubstr("Try 'mq5830ctl --help'."));
        EXPECT_EQ(r.strOut, "");
    }
    const ToolResult help = Ctl({"--help"});
    EXPECT_EQ(help.nExit, 0);
    for (const char* word : {"--tcp HOST[:PORT]", "--serial PORT", "--usb", "--json", "status", "switch a|b",
                             "monitor", "list-ports", "Exit status", "Unable to Open USB", "dialout",
                             "70-mq5830.rules"})
        EXPECT_THAT(help.strOut, HasSubstr(word));
}

TEST(CtlCommandLine, ListPortsShowsSerialPortsAndSwitchers) {
    ToolResult r = Ctl({"list-ports"});
    EXPECT_EQ(r.nExit, CTL_EXIT_OK) << r.strErr;
    EXPECT_THAT(r.strOut, HasSubstr("Serial ports:\n"));
    EXPECT_THAT(r.strOut, HasSubstr("USB HID switchers (0483:5750):\n"));
    r = Ctl({"--json", "list-ports"});
    EXPECT_EQ(r.nExit, CTL_EXIT_OK) << r.strErr;
    EXPECT_EQ(r.strOut.rfind("{\"serial\":[", 0), 0u);
    EXPECT_THAT(r.strOut, HasSubstr("],\"hid\":["));
}
