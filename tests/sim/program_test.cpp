// mq5830-sim as a user runs it: it names its TCP port and terminal, serves an independent
// client on both, logs what went over the wire and ends cleanly on SIGTERM.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "SimClient.h"
#include "SimFrames.h"

namespace {

constexpr int kWaitMs = 5000;

// The program running with its standard output on a pipe.
class CProgram {
public:
    explicit CProgram(std::vector<std::string> args)
    {
        args.insert(args.begin(), MQ5830_SIM_PROGRAM);
        int fds[2];
        if (pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        m_nOut = fds[0];
    }
    ~CProgram()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_nOut >= 0)
            close(m_nOut);
    }

    // Reads what the program wrote next; false at its end or after kWaitMs of quiet.
    bool ReadMore()
    {
        pollfd p{m_nOut, POLLIN, 0};
        if (poll(&p, 1, kWaitMs) <= 0)
            return false;
        char buf[512];
        const ssize_t n = read(m_nOut, buf, sizeof buf);
        if (n <= 0)
            return false;
        m_strOut.append(buf, static_cast<size_t>(n));
        return true;
    }
    bool WaitForText(const std::string& text)
    {
        while (m_strOut.find(text) == std::string::npos)
            if (!ReadMore())
                return false;
        return true;
    }
    // Reads until the line holding `key` is complete.
    bool WaitForLine(const std::string& key)
    {
        for (;;) {
            const size_t at = m_strOut.find(key);
            if (at != std::string::npos && m_strOut.find('\n', at) != std::string::npos)
                return true;
            if (!ReadMore())
                return false;
        }
    }
    // The value after `key` up to the end of its line.
    std::string Value(const std::string& key) const
    {
        const size_t at = m_strOut.find(key);
        if (at == std::string::npos)
            return {};
        const size_t from = at + key.size();
        return m_strOut.substr(from, m_strOut.find('\n', from) - from);
    }
    // Sends `sig` and returns the exit status (-1 when it did not exit normally).
    int Stop(int sig)
    {
        kill(m_pid, sig);
        return Wait();
    }
    // Reads the output to its end and returns the exit status.
    int Wait()
    {
        while (ReadMore()) {
        }
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& Output() const { return m_strOut; }

private:
    pid_t m_pid = -1;
    int m_nOut = -1;
    std::string m_strOut;
};

TEST(SimProgram, ServesBothFrontEndsAndStopsOnSigterm)
{
    CProgram program({"--tcp", "0", "--pty", "--routing", "b"});
    ASSERT_TRUE(program.WaitForLine("tcp port: ")) << program.Output();
    ASSERT_TRUE(program.WaitForLine("pty: ")) << program.Output();

    CSimTestClient tcp = CSimTestClient::Tcp(std::stoi(program.Value("tcp port: ")));
    ASSERT_TRUE(tcp.IsOpen());
    tcp.Send(kQuery);
    EXPECT_EQ(tcp.Receive(29, kWaitMs), kQueryAnswer);

    CSimTestClient port = CSimTestClient::Terminal(program.Value("pty: "));
    ASSERT_TRUE(port.IsOpen());
    port.Send(kPoll);
    EXPECT_EQ(port.Receive(29, kWaitMs), kPollAnswerB) << "started with --routing b";
    port.Send(kWrite);
    EXPECT_EQ(port.Receive(29, kWaitMs), kWriteAnswer);

    ASSERT_TRUE(program.WaitForText("SW->PC cmd 51 link 2 seq 7")) << program.Output();
    EXPECT_NE(program.Output().find("PC->SW cmd A2 link 3 seq 16 addr 0 echo 0 block 1"), std::string::npos);
    EXPECT_EQ(program.Stop(SIGTERM), 0);
    EXPECT_NE(program.Output().find("stopped"), std::string::npos);
}

TEST(SimProgram, StopsOnCtrlC)
{
    CProgram program({"--pty", "--scenario", "slow", "--param", "100"});
    ASSERT_TRUE(program.WaitForLine("pty: ")) << program.Output();
    EXPECT_EQ(program.Output().find("tcp port:"), std::string::npos);
    CSimTestClient port = CSimTestClient::Terminal(program.Value("pty: "));
    port.Send(kPoll);
    ASSERT_EQ(port.Receive(1, kWaitMs).size(), 1u);  // stopped in the middle of an answer
    EXPECT_EQ(program.Stop(SIGINT), 0);
    EXPECT_NE(program.Output().find("stopped (SIGINT)"), std::string::npos);
}

TEST(SimProgram, ListsItsScenariosAndRefusesUnknownOnes)
{
    CProgram list({"--list-scenarios"});
    EXPECT_EQ(list.Wait(), 0);
    for (const SimScenarioInfo& s : SimScenarioNames())
        EXPECT_NE(list.Output().find(s.strName + " "), std::string::npos) << s.strName;

    CProgram bad({"--tcp", "0", "--scenario", "no-such"});
    EXPECT_EQ(bad.Wait(), 2);
}

// A raw version tag, for trials of hostile devices: its bytes go out exactly as given.
TEST(SimProgram, SendsARawVersionTag)
{
    CProgram program({"--tcp", "0", "--version-tag-hex", "4B 51 2D 44 56 31 0D 1B 63"});
    ASSERT_TRUE(program.WaitForLine("tcp port: ")) << program.Output();
    CSimTestClient tcp = CSimTestClient::Tcp(std::stoi(program.Value("tcp port: ")));
    ASSERT_TRUE(tcp.IsOpen());
    tcp.Send(kQuery);
    const Bytes answer = tcp.Receive(29, kWaitMs);
    ASSERT_EQ(answer.size(), 29u);
    EXPECT_EQ(Bytes(answer.begin() + 12, answer.begin() + 21),
              (Bytes{0x4B, 0x51, 0x2D, 0x44, 0x56, 0x31, 0x0D, 0x1B, 0x63}));
    EXPECT_EQ(program.Stop(SIGTERM), 0);

    for (const char* bad : {"", "4B5", "4G", "00112233445566778899"}) {
        CProgram refused({"--tcp", "0", "--version-tag-hex", bad});
        EXPECT_EQ(refused.Wait(), 2) << bad;
    }
}

}  // namespace
