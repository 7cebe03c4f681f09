// mq5830d as a program: a bad file stops it before anything starts, --check-config checks
// a file and connects to nothing, --simulate serves simulated switchers, a stop signal
// leaves everything offline, a crash leaves the server's last will, the log level, and the
// descriptor limit it takes at start.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../tools/ToolRunner.h"
#include "MqttTestRig.h"

// POSIX leaves this declaration to the program. It stands outside the unnamed namespace because it
// must refer to the C library's own variable.
extern char** environ;

namespace {

constexpr int EXIT_USAGE = 2;

// The program running as a child, its log written to `logPath` (thrown away by default),
// with `extraEnv` ("NAME=value") added to the environment.
class CDaemon {
public:
    explicit CDaemon(const std::vector<std::string>& args, const std::string& logPath = "/dev/null",
                     const std::vector<std::string>& extraEnv = {}) {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(MQ5830D_PATH));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> env;
        for (char** e = environ; *e; ++e) env.push_back(*e);
        for (const std::string& e : extraEnv) env.push_back(const_cast<char*>(e.c_str()));
        env.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        if (posix_spawn(&pid, MQ5830D_PATH, &actions, nullptr, argv.data(), env.data()) == 0) m_nPid = pid;
        posix_spawn_file_actions_destroy(&actions);
    }
    int Pid() const { return m_nPid; }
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

private:
    int m_nPid = -1;
};

TEST(ServerProgramTest, ABadFileExitsTwoWithItsLine) {
    // A writable array, because mkdtemp replaces the X characters in place; dir then names the
    // directory to remove.
    char dir[] = "/tmp/mq5830d-prog-XXXXXX";
    const std::string path = std::string(mkdtemp(dir)) + "/bad.toml";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // program reads it. The port is on the fifth line, hence ":5:" below.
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

    // A status of 0 means the program handled SIGTERM and returned; dying from the signal would
    // give -1.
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
    // SIGKILL cannot be caught, so the "offline" that follows must come from the broker, which
    // publishes the will when the connection breaks. Waiting for "online" first ensures that the
    // will was registered.
    daemon.Signal(SIGKILL);
    EXPECT_TRUE(client.WaitFor("mq5830/bridge/availability", "offline"));
}

class CTempDir {
public:
    CTempDir() {
        char dir[] = "/tmp/mq5830d-prog-XXXXXX";
        m_strPath = mkdtemp(dir);
    }
    ~CTempDir() { std::filesystem::remove_all(m_strPath); }
    std::string Write(const std::string& name, const std::string& text, mode_t mode = 0600) const {
        const std::string path = m_strPath + "/" + name;
        std::ofstream(path) << text;
        chmod(path.c_str(), mode);
        return path;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(m_strPath + "/" + name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    const std::string& Path() const { return m_strPath; }

private:
    std::string m_strPath;
};

// A listening socket on a free port of 127.0.0.1 that never accepts: what connected to it
// is still queued, so Connected() tells whether anything tried.
class CSilentListener {
public:
    CSilentListener() {
        m_nFd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (bind(m_nFd, reinterpret_cast<sockaddr*>(&addr), len) == 0 && listen(m_nFd, 16) == 0 &&
            getsockname(m_nFd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            m_nPort = ntohs(addr.sin_port);
    }
    ~CSilentListener() { close(m_nFd); }
    int Port() const { return m_nPort; }
    bool Connected() const {
        const int fd = accept(m_nFd, nullptr, nullptr);
        if (fd >= 0) close(fd);
        return fd >= 0 || errno != EAGAIN;
    }

private:
    int m_nFd = -1;
    int m_nPort = 0;
};

TEST(ServerProgramTest, CheckConfigJudgesAFileAndConnectsToNothing) {
    CTempDir dir;
    CSilentListener listener;
    ASSERT_GT(listener.Port(), 0);
    const std::string port = std::to_string(listener.Port());
    // Broker and switcher both at the listener: any connection would be queued there.
    const std::string good = dir.Write("good.toml", "[broker]\nport = " + port +
                                                        "\n[[switcher]]\nid = \"a\"\nlink = \"tcp\"\nhost = "
                                                        "\"127.0.0.1\"\nport = " + port + "\n");
    ToolResult result = RunTool(MQ5830D_PATH, {"--check-config", good});
    EXPECT_EQ(result.nExit, 0) << result.strErr;
    EXPECT_EQ(result.strOut, good + ": good: 1 switcher, broker 127.0.0.1:" + port + "\n");
    EXPECT_FALSE(listener.Connected());
    // A verdict that cannot be written is no verdict.
    result = RunTool("/bin/sh", {"-c", "exec \"$0\" --check-config \"$1\" >/dev/full", MQ5830D_PATH, good});
    EXPECT_EQ(result.nExit, 1) << result.strErr;
    EXPECT_NE(result.strErr.find("cannot write the result"), std::string::npos) << result.strErr;

    struct Case {
        const char* name;
        std::string text;
        mode_t secretMode;
        std::string expected;  // in stderr
    };
    const Case cases[] = {
        {"bad.toml", "[[switcher]]\nid = \"a\"\nlink = \"tcp\"\n", 0600, ":1: tcp switcher 'a' needs a host"},
        {"open.toml", "[broker]\nusername = \"u\"\npassword_file = \"secret\"\n[[switcher]]\nid = \"a\"\nlink = \"usb\"\n",
         0644, ":3: password_file '" + dir.Path() + "/secret' has mode 0644"},
    };
    for (const Case& c : cases) {
        dir.Write("secret", "pass\n", c.secretMode);
        const std::string path = dir.Write(c.name, c.text);
        for (const char* option : {"--check-config", "--config"}) {
            result = RunTool(MQ5830D_PATH, {option, path});
            EXPECT_EQ(result.nExit, EXIT_USAGE) << option << " " << c.name;
            EXPECT_NE(result.strErr.find("mq5830d: " + path + c.expected), std::string::npos)
                << option << " " << c.name << ": " << result.strErr;
        }
    }
    EXPECT_EQ(RunTool(MQ5830D_PATH, {"--check-config", "/nonexistent/mq5830d.toml"}).nExit, EXIT_USAGE);
    EXPECT_EQ(RunTool(MQ5830D_PATH, {"--check-config", good, "--simulate", "1"}).nExit, EXIT_USAGE);
    EXPECT_EQ(RunTool(MQ5830D_PATH, {"--simulate", "1", "--log-level", "loud"}).nExit, EXIT_USAGE);
}

// Under systemd each line carries its journal priority; the log level leaves out the less
// urgent ones. At start the server takes the whole hard descriptor limit.
TEST(ServerProgramTest, TheLogLevelFiltersJournalLinesAndTheDescriptorLimitIsRaised) {
    CBroker broker;
    ASSERT_TRUE(broker.Start());
    CTestClient client(broker.Port());
    ASSERT_TRUE(client.Connected());
    CTempDir dir;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    const rlim_t hard = saved.rlim_max;
    ASSERT_GT(hard, 64u);

    for (const char* level : {"debug", "warning"}) {
        const std::string log = dir.Path() + "/" + level + ".log";
        // The child inherits a lowered soft limit, as a service starts with 1024.
        rlimit low = saved;
        low.rlim_cur = 64;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
        CDaemon daemon({"--simulate", "1", "--broker", "127.0.0.1:" + std::to_string(broker.Port()), "--log-level", level},
                       log, {"JOURNAL_STREAM=8:1"});
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
        ASSERT_TRUE(daemon.Started());
        ASSERT_TRUE(client.WaitFor("mq5830/sim1/availability", "online")) << level;

        std::ifstream limits("/proc/" + std::to_string(daemon.Pid()) + "/limits");
        std::string line, soft;
        while (std::getline(limits, line))
            if (line.rfind("Max open files", 0) == 0) soft = line;
        std::istringstream fields(soft.substr(std::string("Max open files").size()));
        rlim_t cur = 0, max = 0;
        fields >> cur >> max;
        EXPECT_EQ(cur, hard) << soft;
        EXPECT_EQ(max, hard) << soft;

        EXPECT_EQ(daemon.Signal(SIGTERM), 0);
        client.WaitFor("mq5830/sim1/availability", "offline");
        const std::string text = dir.Read(std::string(level) + ".log");
        const std::string raised = "<7>descriptor limit raised from 64 to " + std::to_string(hard);
        if (std::string(level) == "debug") {
            EXPECT_NE(text.find(raised), std::string::npos) << text;
            EXPECT_NE(text.find("<6>"), std::string::npos) << text;
        } else {
            EXPECT_EQ(text.find("<7>"), std::string::npos) << text;
            EXPECT_EQ(text.find("<6>"), std::string::npos) << text;
        }
        EXPECT_EQ(text.find("mq5830d: "), std::string::npos) << "journal lines carry no program name: " << text;
    }
}

// Out of descriptors (a hard limit the server cannot raise), the switchers it has no
// descriptors left for are named in the log and left closed, and the others run; the
// server neither aborts nor stops.
TEST(ServerProgramTest, OutOfDescriptorsTheOthersRunAndTheRestAreNamed) {
    CBroker broker;
    ASSERT_TRUE(broker.Start());
    CTestClient client(broker.Port());
    ASSERT_TRUE(client.Connected());
    CTempDir dir;
    const std::string log = dir.Path() + "/server.log";
    const std::string broker_ = "127.0.0.1:" + std::to_string(broker.Port());
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const rlimit tight{48, 48};  // a dozen simulated switchers and their links need more
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || dup2(fd, 2) < 0 || setrlimit(RLIMIT_NOFILE, &tight) != 0) _exit(127);
        // Only the standard three: what the test process holds open is not the server's.
        for (int other = 3; other < 1024; ++other) close(other);
        execl(MQ5830D_PATH, MQ5830D_PATH, "--simulate", "12", "--broker", broker_.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Some switchers come online (which ones depends on the order the links open in); the
    // log names those that could not open.
    auto anyOnline = [&] {
        for (int i = 1; i <= 12; ++i)
            if (client.Last("mq5830/sim" + std::to_string(i) + "/availability") == std::optional<std::string>("online"))
                return true;
        return false;
    };
    EXPECT_TRUE(Eventually(anyOnline)) << dir.Read("server.log");
    EXPECT_TRUE(Eventually([&] { return dir.Read("server.log").find("too few file descriptors left") != std::string::npos; }))
        << dir.Read("server.log");
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the server ended: " << dir.Read("server.log");
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << dir.Read("server.log");
}

}  // namespace
