// mq5830d as a program: a bad file stops it before anything starts, --simulate serves
// simulated switchers, a stop signal leaves everything offline, and a crash leaves the
// server's last will.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../tools/ToolRunner.h"
#include "MqttTestRig.h"

extern char** environ;

namespace {

constexpr int EXIT_USAGE = 2;

// The program running as a child, its output thrown away.
class CDaemon {
public:
    explicit CDaemon(const std::vector<std::string>& args) {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(MQ5830D_PATH));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        if (posix_spawn(&pid, MQ5830D_PATH, &actions, nullptr, argv.data(), environ) == 0) m_nPid = pid;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~CDaemon() {
        if (m_nPid > 0) Signal(SIGKILL);
    }
    // Sends `sig` and returns the exit status (-1 when killed by a signal).
    int Signal(int sig) {
        kill(m_nPid, sig);
        int status = 0;
        waitpid(m_nPid, &status, 0);
        m_nPid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    bool Started() const { return m_nPid > 0; }
    int Pid() const { return m_nPid; }

private:
    int m_nPid = -1;
};

TEST(ServerProgramTest, ABadFileExitsTwoWithItsLine) {
    char dir[] = "/tmp/mq5830d-prog-XXXXXX";
    const std::string path = std::string(mkdtemp(dir)) + "/bad.toml";
    std::ofstream(path) << "[[switcher]]\nid = \"a\"\nlink = \"tcp\"\nhost = \"127.0.0.1\"\nport = 0\n";
    const ToolResult result = RunTool(MQ5830D_PATH, {"--config", path});
    EXPECT_EQ(result.nExit, EXIT_USAGE);
    EXPECT_NE(result.strErr.find(path + ":5: port must be a whole number from 1 to 65535"), std::string::npos)
        << result.strErr;
    std::filesystem::remove_all(dir);

    EXPECT_EQ(RunTool(MQ5830D_PATH, {}).nExit, EXIT_USAGE);
    EXPECT_EQ(RunTool(MQ5830D_PATH, {"--simulate", "0"}).nExit, EXIT_USAGE);
    EXPECT_EQ(RunTool(MQ5830D_PATH, {"--simulate", "1", "--broker", "127.0.0.1:x"}).nExit, EXIT_USAGE);
}

TEST(ServerProgramTest, SimulatedSwitchersObeyTheBrokerAndStopOffline) {
    CBroker broker;
    ASSERT_TRUE(broker.Start());
    CTestClient client(broker.Port());
    ASSERT_TRUE(client.Connected());
    CDaemon daemon({"--simulate", "3", "--broker", "127.0.0.1:" + std::to_string(broker.Port())});
    ASSERT_TRUE(daemon.Started());
    for (const char* id : {"sim1", "sim2", "sim3"})
        ASSERT_TRUE(client.WaitFor(std::string("mq5830/") + id + "/availability", "online")) << id;

    client.Publish("mq5830/sim3/routing/set", "B");
    EXPECT_TRUE(client.WaitFor("mq5830/sim3/routing", "B"));
    EXPECT_EQ(client.Last("mq5830/sim1/routing"), "A");

    EXPECT_EQ(daemon.Signal(SIGTERM), 0);
    EXPECT_TRUE(client.WaitFor("mq5830/sim3/availability", "offline"));
    EXPECT_TRUE(client.WaitFor("mq5830/bridge/availability", "offline"));
}

TEST(ServerProgramTest, SighupReloadsTheFileAndABadOneIsKeptOut) {
    CBroker broker;
    ASSERT_TRUE(broker.Start());
    CTestClient client(broker.Port());
    ASSERT_TRUE(client.Connected());
    char dir[] = "/tmp/mq5830d-prog-XXXXXX";
    const std::string path = std::string(mkdtemp(dir)) + "/site.toml";
    // Switchers where nothing answers: each is told offline once its first open fails.
    const auto write = [&](const std::string& switchers) {
        std::ofstream(path) << "[broker]\nport = " << broker.Port() << "\nclient_id = \"prog-reload\"\n" << switchers;
    };
    const auto tcp = [](const char* id) {
        return std::string("[[switcher]]\nid = \"") + id + "\"\nlink = \"tcp\"\nhost = \"127.0.0.1\"\nport = " +
               std::to_string(FreeLocalPort()) + "\n";
    };
    write(tcp("first"));
    CDaemon daemon({"--config", path});
    ASSERT_TRUE(daemon.Started());
    ASSERT_TRUE(client.WaitFor("mq5830/first/availability", "offline"));

    write("[[switcher]]\nid = \"broken\"\n");  // no link: refused, the running one stays
    kill(daemon.Pid(), SIGHUP);
    // Answered after the reload above has run: the server takes both on its one loop.
    client.Publish("mq5830/bridge/request/health_check", "{}");
    ASSERT_TRUE(client.WaitForAny("mq5830/bridge/response/health_check"));
    write(tcp("second"));
    kill(daemon.Pid(), SIGHUP);
    EXPECT_TRUE(client.WaitFor("mq5830/second/availability", "offline"));
    EXPECT_TRUE(client.WaitFor("mq5830/first/availability", ""));  // removed: its topics cleared
    EXPECT_EQ(client.Count("mq5830/broken/availability"), 0);
    EXPECT_EQ(daemon.Signal(SIGTERM), 0);
    std::filesystem::remove_all(dir);
}

TEST(ServerProgramTest, AKilledServerLeavesItsLastWill) {
    CBroker broker;
    ASSERT_TRUE(broker.Start());
    CTestClient client(broker.Port());
    ASSERT_TRUE(client.Connected());
    CDaemon daemon({"--simulate", "1", "--broker", "127.0.0.1:" + std::to_string(broker.Port())});
    ASSERT_TRUE(client.WaitFor("mq5830/bridge/availability", "online"));
    daemon.Signal(SIGKILL);
    EXPECT_TRUE(client.WaitFor("mq5830/bridge/availability", "offline"));
}

}  // namespace
