// mq5830ctl as a script runs it: the program against the simulated switcher over TCP and
// over a pseudo-terminal, its exit statuses and what it prints.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CtlTexts.h"
#include "ToolRunner.h"
#include "sim/SimPty.h"
#include "sim/SimSwitcher.h"
#include "sim/SimTcpServer.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Runs mq5830ctl as a separate process and judges it by its exit status, its two output streams
// and, where a device is involved, by what the simulated switcher recorded. A test builds a TcpSim
// or PtySim, passes its address or port name to the program, and then looks at the result and at
// sim.sw. Tests that make several runs on one simulator depend on their order, because the routing
// one run leaves behind is what the next run finds. The last group mostly covers argument parsing,
// shell completion and port listing, and starts a simulator only where a real run is needed.
ToolResult Ctl(const std::vector<std::string>& args) { return RunTool(MQ5830CTL_PATH, args); }

// Routing 0 means A->C and 1 means B->C, as the status test checks. The default starts a device on
// A, so a switch to b is a real change.
SimConfig Config(const std::string& scenario, uint8_t routing = 0) {
    SimConfig c;
    c.strScenario = scenario;
    c.nRouting = routing;
    return c;
}

// A simulated switcher served over TCP on 127.0.0.1, a free port.
struct TcpSim {
    // EXPECT is used because ASSERT cannot compile in a constructor. A failed start is therefore
    // recorded and the test carries on.
    explicit TcpSim(const SimConfig& config) : sw(config), server(sw) { EXPECT_EQ(server.Start(), 1); }
    std::string Address() const { return "127.0.0.1:" + std::to_string(server.Port()); }
    // Must stay declared before the server, which is built from it: members are initialised in
    // declaration order and destroyed in reverse, so the switcher outlives its server.
    CSimSwitcher sw;
    CSimTcpServer server;
};

// The same over a pseudo-terminal.
struct PtySim {
    explicit PtySim(const SimConfig& config) : sw(config), pty(sw) { EXPECT_EQ(pty.Start(), 1); }
    // Same order rule as in TcpSim: the switcher has to exist before the terminal that is built on
    // it, and has to go after it.
    CSimSwitcher sw;
    CSimPty pty;
};

// A port on 127.0.0.1 where nothing listens.
int ClosedPort() {
    // The socket is bound to get a port number but never listens and is closed again, so a
    // connection to that port is refused at once instead of timing out.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing leaves sin_port at 0, which asks the system to choose a free port; getsockname then
    // reads back which one it chose.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getsockname reads this as the buffer size and overwrites it with the length it used, so it
    // cannot be a constant.
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    // The port comes back in network byte order, while callers print it as a decimal number.
    return ntohs(a.sin_port);
}

}  // namespace

TEST(CtlTcp, StatusPrintsRoutingRoleAndVersionTag) {
    // Both routings are tried, each on a fresh simulator, so a program that printed a fixed answer
    // would fail one of the rounds.
    for (const uint8_t routing : {0, 1}) {
        TcpSim sim(Config("normal", routing));
        const ToolResult r = Ctl({"--tcp", sim.Address(), "status"});
        EXPECT_EQ(r.nExit, CTL_EXIT_OK) << r.strErr;
        EXPECT_THAT(r.strOut, HasSubstr(routing ? "routing: B->C\n" : "routing: A->C\n"));
        EXPECT_THAT(r.strOut, HasSubstr("role: host\n"));
        EXPECT_THAT(r.strOut, HasSubstr("version: KQ-DV1.00\n"));
        // Asks the simulator itself, since the printed text could not reveal a write.
        EXPECT_EQ(sim.sw.Routing(), routing) << "status must not write the routing";
    }
}

// Three runs share one simulator, so its routing goes 0, 1, 1, 0: a real switch, a repeat that has
// nothing to do, and a switch back in JSON form.
TEST(CtlTcp, SwitchIsAcknowledgedAndReachesTheDevice) {
    TcpSim sim(Config("normal", 0));
    ToolResult r = Ctl({"--tcp", sim.Address(), "switch", "b"});
    EXPECT_EQ(r.nExit, CTL_EXIT_OK) << r.strErr;
    EXPECT_THAT(r.strOut, HasSubstr("routing: B->C\n"));
    EXPECT_THAT(r.strOut, HasSubstr("previous: A->C\n"));
    EXPECT_THAT(r.strOut, HasSubstr("result: switched\n"));
    EXPECT_EQ(sim.sw.Routing(), 1);

    // Asking again changes nothing and writes nothing.
    r = Ctl({"--tcp", sim.Address(), "switch", "b"});
    EXPECT_EQ(r.nExit, CTL_EXIT_OK) << r.strErr;
    EXPECT_THAT(r.strOut, HasSubstr("result: unchanged\n"));
    // The records span both runs so far. This check has to stand before the switch back to A,
    // which asks the same device for the other routing.
    for (const SimFrameRecord& f : sim.sw.Records()) {
        if (f.bFromPc && f.nCmd == 0xA1) {
            EXPECT_EQ(f.data[0], 1) << "only the first run may write";
        }
    }

    r = Ctl({"--tcp", sim.Address(), "--json", "switch", "a"});
    EXPECT_EQ(r.nExit, CTL_EXIT_OK) << r.strErr;
    // Comparing the whole string fixes the key order and rules out extra output. The version bytes
    // are the tag's characters in hex: 4B 51 2D is "KQ-", 44 56 is "DV" and 31 2E 30 30 is "1.00".
    // The previous routing is B->C because the first run left it there.
    EXPECT_EQ(r.strOut,
              "{\"routing\":\"A->C\",\"role\":\"host\",\"version\":\"KQ-DV1.00\","
              "\"version_bytes\":\"4B 51 2D 44 56 31 2E 30 30\",\"link\":\"tcp\","
              "\"previous\":\"B->C\",\"result\":\"switched\"}\n");
    EXPECT_EQ(sim.sw.Routing(), 0);
}

// Uses switch b rather than status, so that the routing still being 0 afterwards proves the
// refusal came before a write.
TEST(CtlTcp, RefusedDevicesExitWithThePanelsTexts) {
    struct Case {
        const char* scenario;
        int nExit;
        const char* text;
    };
    // Both version mismatches share one exit status, so only the text tells a caller which side is
    // too old. A foreign tag has a status of its own.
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
        // Adds the scenario's name to a failure inside the loop, which would otherwise not say
        // which case it was.
        SCOPED_TRACE(c.scenario);
        TcpSim sim(Config(c.scenario));
        const ToolResult r = Ctl({"--tcp", sim.Address(), "switch", "b"});
        EXPECT_EQ(r.nExit, c.nExit);
        // Equality, not a substring: the refusal is a single line on the error stream, and the
        // output stream stays empty for a script that reads it.
        EXPECT_EQ(r.strErr, std::string("mq5830ctl: ") + c.text + "\n");
        EXPECT_EQ(r.strOut, "");
        EXPECT_EQ(sim.sw.Routing(), 0) << "a refused device is never written";
    }
}

// With --json the failure goes to the output stream as an object. The advice key is present even
// when there is nothing to advise, so a reader need not test for it.
TEST(CtlTcp, JsonFailureCarriesTextAndExitStatus) {
    TcpSim sim(Config("slave"));
    const ToolResult r = Ctl({"--tcp", sim.Address(), "--json", "status"});
    EXPECT_EQ(r.nExit, CTL_EXIT_SLAVE);
    // The literal 6 pins the published number. The line above compares with the constant, so
    // changing the constant alone makes this test fail.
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
    EXPECT_EQ(r.strErr, std::string("mq5830ctl: No answer from the device within 1 s.\n") + TEXT_LINK_HELD + "\n");
    r = Ctl({"--tcp", silent.Address(), "--timeout", "0.5", "status"});
    EXPECT_EQ(r.nExit, CTL_EXIT_NO_ANSWER);
    EXPECT_THAT(r.strErr, HasSubstr("No answer from the device within 0.5 s.\n"));
}

// A network module serves one client at a time: a second one is connected and never
// answered. The tool says that someone else may hold the link.
TEST(CtlTcp, NoAnswerWhileAnotherClientHoldsTheLinkSaysSo) {
    TcpSim sim(Config("normal"));
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(sim.server.Port()));
    ASSERT_EQ(::connect(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    while (sim.server.ConnectionCount() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const ToolResult r = Ctl({"--tcp", sim.Address(), "--timeout", "1", "status"});
    ::close(holder);
    EXPECT_EQ(r.nExit, CTL_EXIT_NO_ANSWER);
    EXPECT_THAT(r.strErr, HasSubstr("No answer from the device"));
    EXPECT_THAT(r.strErr, HasSubstr("Another client may hold the switcher's only link"));
    // A device that answered and then fell silent is not one somebody else holds.
    SimConfig config = Config("silent-after");
    config.nScenarioParam = 1;  // the version's answer, then silence
    TcpSim quiet(config);
    const ToolResult s = Ctl({"--tcp", quiet.Address(), "--timeout", "1", "status"});
    EXPECT_EQ(s.nExit, CTL_EXIT_NO_ANSWER);
    EXPECT_THAT(s.strErr, Not(HasSubstr("Another client")));
}

// With -v a failure also says why, in the system's words; without it nothing more.
TEST(CtlTcp, VerboseFailuresGiveTheSystemsReason) {
    // Kept in a variable because the expected reason repeats the address, and the run without -v
    // must fail at the same target to be comparable.
    const std::string closed = "127.0.0.1:" + std::to_string(ClosedPort());
    ToolResult r = Ctl({"-v", "--tcp", closed, "status"});
    EXPECT_EQ(r.nExit, CTL_EXIT_OPEN);
    EXPECT_THAT(r.strErr, HasSubstr("mq5830ctl: reason: connect: nothing answers at " + closed +
                                    ": Connection refused\n"));
    r = Ctl({"--tcp", closed, "status"});
    EXPECT_THAT(r.strErr, Not(HasSubstr("reason:")));

    // The same rule on the serial link: the system's text for a path that does not exist follows
    // the name of the failed step.
    r = Ctl({"-v", "--serial", "/dev/ttyMQ5830-absent", "status"});
    EXPECT_EQ(r.nExit, CTL_EXIT_OPEN);
    EXPECT_THAT(r.strErr, HasSubstr("mq5830ctl: reason: open: No such file or directory\n"));
}

// Real timing: the network link gives up on a silent device by its own retry rules before
// the time-out runs out; that is still "no answer", and -v says which step failed last.
TEST(CtlTcp, ASilentDeviceIsNoAnswerWhateverTheTimeOut) {
    TcpSim sim(Config("silent"));
    const ToolResult r = Ctl({"-v", "--tcp", sim.Address(), "--timeout", "60", "status"});
    EXPECT_EQ(r.nExit, CTL_EXIT_NO_ANSWER);
    EXPECT_EQ(r.strErr, std::string("mq5830ctl: reason: receive: no answer in time\n") + "mq5830ctl: " +
                            TEXT_NO_ANSWER_LINK + "\n" + TEXT_LINK_HELD + "\n");
}

TEST(CtlTcp, MonitorPrintsBothDirectionsDecoded) {
    TcpSim sim(Config("normal", 1));
    // The --seconds limit makes monitor end by itself, so the call returns and its whole output
    // can be checked.
    ToolResult r = Ctl({"--tcp", sim.Address(), "monitor", "--seconds", "1"});
    EXPECT_EQ(r.nExit, CTL_EXIT_OK) << r.strErr;
    // The version query and its answer come first.
    EXPECT_THAT(r.strOut, HasSubstr("PC->DEV A2 read   link 3 seq "));
    // The request also carries 15 data bytes, all zero, so its length matches that of the answer.
    EXPECT_THAT(r.strOut, HasSubstr("block 1 sub 1 len 15 data 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 checksum ok"));
    EXPECT_THAT(r.strOut, HasSubstr("DEV->PC 53 block "));
    // The version tag fills the first nine of the 15 data bytes.
    EXPECT_THAT(r.strOut, HasSubstr("data 4B 51 2D 44 56 31 2E 30 30 00 00 00 00 00 01 checksum ok"));
    // Block 2 is read while the device is on routing 1. The serial test expects the same bytes
    // after its switch to b.
    EXPECT_THAT(r.strOut, HasSubstr("block 2 sub 1 len 15 data 01 01 00"));
    EXPECT_THAT(r.strOut, Not(HasSubstr("checksum bad")));

    r = Ctl({"--tcp", sim.Address(), "--json", "monitor", "--seconds", "1"});
    EXPECT_EQ(r.nExit, CTL_EXIT_OK) << r.strErr;
    // A search backwards from position 0 can match only at the start, so this tests that the
    // output begins with the time key.
    EXPECT_EQ(r.strOut.rfind("{\"t\":", 0), 0u);
    EXPECT_THAT(r.strOut, HasSubstr("\"dir\":\"pc->device\",\"cmd\":\"A2\",\"name\":\"read\",\"link\":\"tcp\""));
    EXPECT_THAT(r.strOut, HasSubstr("\"dir\":\"device->pc\",\"cmd\":\"53\""));
}

// A link that breaks (the device's server goes away) is "link lost", not "no answer".
TEST(CtlTcp, ABrokenLinkIsLinkLost) {
    TcpSim sim(Config("normal"));
    std::promise<void> answered;
    bool bAnswered = false;  // only the server's thread touches it
    sim.sw.SetRecordListener([&](const SimFrameRecord& r) {
        // Waits until the device has sent block 2, so the link breaks in a working session and not
        // while it is being opened. The flag matters because setting a promise a second time
        // throws.
        if (!r.bFromPc && r.nBlock == 2 && !bAnswered) {
            bAnswered = true;
            answered.set_value();
        }
    });
    // The stop needs its own thread: the test's thread is held in Ctl until the program ends, and
    // the listener runs on the server's thread.
    std::thread stopper([&] {
        answered.get_future().wait();
        sim.server.Stop();
    });
    // The 60 seconds are only an upper bound. The run is expected to end early, when the server
    // goes away.
    const ToolResult r = Ctl({"--tcp", sim.Address(), "monitor", "--seconds", "60"});
    // The thread uses the promise and the simulator by reference, so it must be finished before
    // they leave scope.
    stopper.join();
    EXPECT_EQ(r.nExit, CTL_EXIT_LINK_LOST) << r.strErr;
    EXPECT_THAT(r.strErr, HasSubstr(TEXT_LINK_LOST));
}

TEST(CtlTcp, MonitorShowsAFaultyAnswerAsSuch) {
    TcpSim sim(Config("bad-checksum"));
    // A frame with a wrong checksum is printed but does not count as an answer. The program
    // therefore still gives up with "no answer", although the output shows that something arrived.
    const ToolResult r = Ctl({"--tcp", sim.Address(), "--timeout", "1", "monitor", "--seconds", "1"});
    EXPECT_EQ(r.nExit, CTL_EXIT_NO_ANSWER);
    EXPECT_THAT(r.strOut, HasSubstr("DEV->PC 53 block "));
    EXPECT_THAT(r.strOut, HasSubstr("checksum bad"));
}

// Beside the frames, monitor says what they mean: the version, the unit role, and each
// routing change, whoever made it (here the unit's own front panel).
TEST(CtlTcp, MonitorReportsRoutingChangesAsEvents) {
    SimConfig config = Config("front-panel");
    config.nScenarioParam = 300;
    TcpSim sim(config);
    // Two seconds leave room for the opening state and for the front panel's change to fall within
    // one run.
    ToolResult r = Ctl({"--tcp", sim.Address(), "--json", "monitor", "--seconds", "2"});
    EXPECT_EQ(r.nExit, CTL_EXIT_OK) << r.strErr;
    // A first report has null as its previous value. The later routing event names A->C there,
    // which tells a change from the opening state. The closing brace and line end in the expected
    // text show that no further keys follow.
    EXPECT_THAT(r.strOut, HasSubstr("\"event\":\"version\",\"version\":\"KQ-DV1.00\",\"previous\":null,"
                                    "\"version_bytes\":\"4B 51 2D 44 56 31 2E 30 30\"}\n"));
    EXPECT_THAT(r.strOut, HasSubstr("\"event\":\"role\",\"role\":\"host\",\"previous\":null}\n"));
    EXPECT_THAT(r.strOut, HasSubstr("\"event\":\"routing\",\"routing\":\"A->C\",\"previous\":null}\n"));
    EXPECT_THAT(r.strOut, HasSubstr("\"event\":\"routing\",\"routing\":\"B->C\",\"previous\":\"A->C\"}\n"));

    // Puts the device back on A for the text run. That is a new process with no memory of the
    // first, so it reports A->C as its opening state.
    sim.sw.SetRouting(0);
    r = Ctl({"--tcp", sim.Address(), "monitor", "--seconds", "1"});
    EXPECT_THAT(r.strOut, HasSubstr(" event routing A->C\n"));
    EXPECT_THAT(r.strOut, HasSubstr(" event version KQ-DV1.00\n"));
}

// Without --seconds monitor runs until it is stopped, and a stop signal is a clean end.
TEST(CtlTcp, MonitorRunsUntilInterrupted) {
    TcpSim sim(Config("normal"));
    for (const int sig : {SIGINT, SIGTERM}) {
        // The routing event is the cue for the signal: by then monitor is past the version query
        // and in its steady run. Both signals are tried on the same simulator, so the device must
        // also accept a new connection after an interrupted one.
        const ToolResult r =
            RunToolUntil(MQ5830CTL_PATH, {"--tcp", sim.Address(), "monitor"}, " event routing ", sig, 30000);
        EXPECT_EQ(r.nExit, CTL_EXIT_OK) << sig << r.strErr;
        // An empty error stream shows that the stop was not reported as a lost link.
        EXPECT_EQ(r.strErr, "");
    }
    // Still waiting for the version's answer: the signal ends that wait too.
    TcpSim silent(Config("silent"));
    // The cue here is the outgoing query, because a silent device never brings the program as far
    // as a routing event.
    const ToolResult r = RunToolUntil(MQ5830CTL_PATH, {"--tcp", silent.Address(), "monitor"}, "PC->DEV", SIGINT, 30000);
    EXPECT_EQ(r.nExit, CTL_EXIT_OK) << r.strErr;
}

TEST(CtlSerial, StatusAndSwitchOverAPseudoTerminal) {
    // One terminal serves three runs in a row, so the port must be usable again after each. The
    // switch in the second run is what the monitor in the third one sees.
    PtySim sim(Config("normal", 0));
    // A bare port name as the port list shows it, then the full path.
    ToolResult r = Ctl({"--serial", sim.pty.PcPortName(), "status"});
    EXPECT_EQ(r.nExit, CTL_EXIT_OK) << r.strErr;
    EXPECT_THAT(r.strOut, HasSubstr("routing: A->C\n"));
    EXPECT_THAT(r.strOut, HasSubstr("link: serial\n"));

    r = Ctl({"--serial", sim.pty.PcPath(), "switch", "b"});
    EXPECT_EQ(r.nExit, CTL_EXIT_OK) << r.strErr;
    EXPECT_THAT(r.strOut, HasSubstr("result: switched\n"));
    EXPECT_EQ(sim.sw.Routing(), 1);

    r = Ctl({"--serial", sim.pty.PcPortName(), "monitor", "--seconds", "1"});
    EXPECT_EQ(r.nExit, CTL_EXIT_OK) << r.strErr;
    // Frames on the serial line carry link 1, where the TCP test expects link 3.
    EXPECT_THAT(r.strOut, HasSubstr("PC->DEV A2 read   link 1 "));
    EXPECT_THAT(r.strOut, HasSubstr("block 2 sub 1 len 15 data 01 01 00"));
}

TEST(CtlSerial, RefusalsAndMissingPorts) {
    // The refusal has the same text and exit status as over TCP, so a script need not care which
    // link it uses.
    PtySim slave(Config("slave"));
    ToolResult r = Ctl({"--serial", slave.pty.PcPortName(), "status"});
    EXPECT_EQ(r.nExit, CTL_EXIT_SLAVE);
    EXPECT_EQ(r.strErr, "mq5830ctl: PC cannot be connected to the slave!\n");

    r = Ctl({"--serial", "ttyNoSuchPort7", "status"});
    EXPECT_EQ(r.nExit, CTL_EXIT_OPEN);
    EXPECT_THAT(r.strErr, HasSubstr("mq5830ctl: Unable to Open COM-Port\n"));
    // The argument was a bare name, so finding the full path in the message shows that /dev/ was
    // put in front of it.
    EXPECT_THAT(r.strErr, HasSubstr("/dev/ttyNoSuchPort7"));
}

TEST(CtlCommandLine, BadArgumentsExitTwoAndHelpIsComplete) {
    const std::vector<std::vector<std::string>> bad = {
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
                             "70-mq5830.rules", "--usb[=DEVICE]", "-q, --quiet", "--count N", "--events-only",
                             "-V, --version", "A failed write", "another client"})
        EXPECT_THAT(help.strOut, HasSubstr(word));
}

// Options before or after the command, "--opt=value", "--" and host names, on a real run.
TEST(CtlCommandLine, FollowsTheShellsConventions) {
    TcpSim sim(Config("normal", 1));
    const std::string port = std::to_string(sim.server.Port());
    // The three runs mean the same thing in different spellings. In the last one "--" ends the
    // options, so status after it is taken as the command.
    const std::vector<std::vector<std::string>> runs = {
        {"status", "--tcp", "127.0.0.1:" + port},
        {"--tcp=127.0.0.1:" + port, "status"},
        {"--tcp", "localhost:" + port, "--", "status"},
    };
    // Status leaves the routing alone, so one simulator can serve all the runs and give B->C each
    // time.
    for (const auto& args : runs) {
        const ToolResult r = Ctl(args);
        EXPECT_EQ(r.nExit, CTL_EXIT_OK) << args[0] << r.strErr;
        EXPECT_THAT(r.strOut, HasSubstr("routing: B->C\n"));
    }
    const ToolResult version = Ctl({"--version"});
    EXPECT_EQ(version.nExit, CTL_EXIT_OK);
    EXPECT_THAT(version.strOut, HasSubstr("mq5830ctl "));
}

// What the command line names but the link cannot use is "cannot be opened", with the
// system's reason.
TEST(CtlCommandLine, TargetsThatCannotBeOpenedSayWhy) {
    struct Case {
        std::vector<std::string> args;
        const char* text;
        const char* reason;
    };
    // An array and not a pointer to a literal, because mkdtemp overwrites the X characters in
    // place. Afterwards it holds the real folder name used below.
    char dir[] = "/tmp/mq5830ctl-test-XXXXXX";
    // ASSERT stops the test here, since the serial cases mean nothing without the folder and the
    // file.
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/plain";
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // Built only now because two cases take their target from the names made above. A regular file
    // and a folder both exist, so they must be refused for what they are and not as missing.
    const Case cases[] = {
        // A space makes the name one the resolver refuses without asking any server.
        {{"--tcp", "no such host", "status"}, TEXT_OPEN_WIFI, "Cannot resolve \"no such host\": "},
        {{"--tcp", "[::1]:9", "status"}, TEXT_OPEN_WIFI, "IPv4 only"},
        {{"--serial", file, "status"}, TEXT_OPEN_COM,
         "is not a serial port (a regular file): Inappropriate ioctl for device."},
        {{"--serial", dir, "status"}, TEXT_OPEN_COM, "is not a serial port (a directory): Is a directory."},
    };
    for (const Case& c : cases) {
        const ToolResult r = Ctl(c.args);
        // The second argument is the target, which identifies the case in a failure message.
        EXPECT_EQ(r.nExit, CTL_EXIT_OPEN) << c.args[1];
        EXPECT_THAT(r.strErr, HasSubstr(std::string("mq5830ctl: ") + c.text + "\n"));
        EXPECT_THAT(r.strErr, HasSubstr(c.reason));
    }
    // The file goes first because rmdir removes only an empty folder.
    std::remove(file.c_str());
    ::rmdir(dir);
}

// The installed bash completion offers what the parser takes.
TEST(CtlCommandLine, BashCompletesCommandsOptionsAndArguments) {
    struct Case {
        const char* line;  // the words before the cursor, the last one being completed
        const char* offered;
    };
    const Case cases[] = {
        {"mq5830ctl ''", "list-ports monitor status switch"},
        {"mq5830ctl --tcp 127.0.0.1 s", "status switch"},
        {"mq5830ctl switch ''", "a b"},
        {"mq5830ctl monitor --se", "--seconds --serial"},
        {"mq5830ctl status --j", "--json"},
        {"mq5830ctl monitor --ev", "--events-only"},
        {"mq5830ctl monitor --c", "--count"},
        {"mq5830ctl status --q", "--quiet"},
        // "--tcp=loc" as bash splits it at "=", and as one word; without bash-completion.
        {"mq5830ctl --tcp = loc", "localhost"},
        {"mq5830ctl --tcp=loc", "--tcp=localhost"},
        {"mq5830ctl --tcp = 127.0.0.1 --j", "--json"},
        // No such devices: nothing is offered, not the patterns themselves.
        {"mq5830ctl --serial /dev/ttyMQ5830none", ""},
        {"mq5830ctl --serial=/dev/ttyMQ5830none", ""},
    };
    for (const Case& c : cases) {
        const std::string script = std::string("source '") + MQ5830CTL_BASH_COMPLETION +
                                   "'; COMP_WORDS=(" + c.line +
                                   "); COMP_CWORD=$((${#COMP_WORDS[@]}-1)); _mq5830ctl; "
                                   "printf '%s\\n' \"${COMPREPLY[@]}\" | sort | paste -sd' '";
        const ToolResult r = RunTool("/bin/bash", {"--norc", "-c", script});
        EXPECT_EQ(r.nExit, 0) << r.strErr;
        EXPECT_EQ(r.strOut, std::string(c.offered) + "\n") << c.line;
    }
    // Where the machine has none of the usual ports, the patterns stay unexpanded unless
    // the script drops them.
    const std::string script = std::string("source '") + MQ5830CTL_BASH_COMPLETION +
                               "'; COMP_WORDS=(mq5830ctl --serial ''); COMP_CWORD=2; _mq5830ctl; "
                               "printf '%s\\n' \"${COMPREPLY[@]}\"";
    const ToolResult r = RunTool("/bin/bash", {"--norc", "-c", script});
    EXPECT_THAT(r.strOut, Not(HasSubstr("*")));
}

TEST(CtlCommandLine, ListPortsShowsSerialPortsAndSwitchers) {
    // The ports found depend on the machine, so only the headings and the frame of the JSON object
    // are checked, not the entries.
    ToolResult r = Ctl({"list-ports"});
    EXPECT_EQ(r.nExit, CTL_EXIT_OK) << r.strErr;
    EXPECT_THAT(r.strOut, HasSubstr("Serial ports:\n"));
    EXPECT_THAT(r.strOut, HasSubstr("USB HID switchers (0483:5750):\n"));
    r = Ctl({"--json", "list-ports"});
    EXPECT_EQ(r.nExit, CTL_EXIT_OK) << r.strErr;
    EXPECT_EQ(r.strOut.rfind("{\"serial\":[", 0), 0u);
    EXPECT_THAT(r.strOut, HasSubstr("],\"hid\":["));
}

// A failed write of the output is a failure: a full disk, and a reader that goes away,
// which also ends monitor at once (it would otherwise poll the device for nobody).
TEST(CtlOutputFailures, AFailedWriteEndsTheToolWithStatusOne) {
    TcpSim sim(Config("normal"));
    const std::vector<std::vector<std::string>> runs = {
        {"--tcp", sim.Address(), "status"},
        {"--tcp", sim.Address(), "--json", "switch", "b"},
        {"--tcp", sim.Address(), "monitor"},
        {"--help"},
        {"list-ports"},
    };
    for (const auto& args : runs) {
        std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" > /dev/full", MQ5830CTL_PATH};
        shell.insert(shell.end(), args.begin(), args.end());
        const ToolResult r = RunTool("/bin/sh", shell, 30000);
        EXPECT_EQ(r.nExit, CTL_EXIT_FAILED) << args.back();
        EXPECT_THAT(r.strErr, HasSubstr("mq5830ctl: cannot write the output: No space left on device\n"))
            << args.back();
    }

    // Through a real pipe whose reader stops after three lines.
    const std::string script = "\"$0\" \"$@\" | head -n 3 > /dev/null; echo \"status ${PIPESTATUS[0]}\"";
    const ToolResult r = RunTool("/bin/bash", {"-c", script, MQ5830CTL_PATH, "--tcp", sim.Address(), "monitor"}, 30000);
    EXPECT_EQ(r.strOut, "status 1\n");
    EXPECT_THAT(r.strErr, HasSubstr("mq5830ctl: cannot write the output: Broken pipe\n"));
}

// A stray SIGUSR1 is no stop request, and after it Ctrl-C and SIGTERM still end monitor.
TEST(CtlTcp, AStraySignalLeavesTheStopSignalsWorking) {
    TcpSim sim(Config("normal"));
    for (const int sig : {SIGINT, SIGTERM}) {
        const ToolResult r = RunToolSignals(MQ5830CTL_PATH, {"--tcp", sim.Address(), "monitor"},
                                            {{"PC->DEV", 1, SIGUSR1}, {"PC->DEV", 3, sig}}, 20000);
        EXPECT_EQ(r.nExit, CTL_EXIT_OK) << sig << r.strErr;
        EXPECT_EQ(r.strErr, "");
    }
}

// What monitor gives a script: events alone, a count of them, a time with a fraction.
TEST(CtlTcp, MonitorCountsEventsAndLeavesFramesOut) {
    TcpSim sim(Config("normal", 1));
    // version, role, routing: the first reports.
    ToolResult r = Ctl({"--tcp", sim.Address(), "monitor", "--events-only", "--count", "3"});
    EXPECT_EQ(r.nExit, CTL_EXIT_OK) << r.strErr;
    EXPECT_THAT(r.strOut, Not(HasSubstr("->DEV")));
    EXPECT_THAT(r.strOut, Not(HasSubstr("DEV->")));
    EXPECT_THAT(r.strOut, HasSubstr(" event version KQ-DV1.00\n"));
    EXPECT_THAT(r.strOut, HasSubstr(" event role host\n"));
    EXPECT_THAT(r.strOut, HasSubstr(" event routing B->C\n"));
    EXPECT_EQ(std::count(r.strOut.begin(), r.strOut.end(), '\n'), 3);

    r = Ctl({"--tcp", sim.Address(), "--json", "monitor", "--events-only", "--count", "1"});
    EXPECT_EQ(r.nExit, CTL_EXIT_OK) << r.strErr;
    EXPECT_THAT(r.strOut, HasSubstr("\"event\":\"version\""));
    EXPECT_EQ(std::count(r.strOut.begin(), r.strOut.end(), '\n'), 1);

    // Nothing changes after the first reports: the time runs out first.
    const auto start = std::chrono::steady_clock::now();
    r = Ctl({"--tcp", sim.Address(), "monitor", "--count", "4", "--seconds", "1.5"});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.nExit, CTL_EXIT_NO_ANSWER);
    EXPECT_THAT(r.strErr, HasSubstr("mq5830ctl: Only 3 of 4 events within 1.5 s.\n"));
    EXPECT_THAT(r.strOut, HasSubstr("DEV->PC"));
    EXPECT_GT(seconds, 1.4);
}

// --quiet keeps standard error empty on a failure; the status and the JSON still tell.
TEST(CtlCommandLine, QuietFailuresSayNothingOnStandardError) {
    const std::string closed = "127.0.0.1:" + std::to_string(ClosedPort());
    ToolResult r = Ctl({"--quiet", "--tcp", closed, "status"});
    EXPECT_EQ(r.nExit, CTL_EXIT_OPEN);
    EXPECT_EQ(r.strErr, "");
    r = Ctl({"-q", "--json", "--tcp", closed, "status"});
    EXPECT_EQ(r.nExit, CTL_EXIT_OPEN);
    EXPECT_EQ(r.strErr, "");
    EXPECT_THAT(r.strOut, HasSubstr("\"exit\":3}"));
    // A bad command line is still reported.
    r = Ctl({"-q", "frobnicate"});
    EXPECT_EQ(r.nExit, CTL_EXIT_USAGE);
    EXPECT_THAT(r.strErr, HasSubstr("unknown command"));
    r = Ctl({"-V"});
    EXPECT_EQ(r.nExit, CTL_EXIT_OK);
    EXPECT_THAT(r.strOut, HasSubstr("mq5830ctl 1."));
}
