// tool_figures: how long the command-line tool takes for `status` and `switch`, run as the
// real mq5830ctl against the real mq5830-sim over TCP on 127.0.0.1 and over the
// simulator's pseudo-terminal, next to a minimal reference client: the same frames over
// the same link, with no pause but the device's pacing (the pauses its link's worker
// cycle ends in, bench/device_pacing.h), and nothing else. Both run as processes of their
// own and are timed from launch to exit.
//
//   tool_figures                 all figures (about a minute)
//   tool_figures --quick         fewer runs
//   tool_figures --reference tcp PORT status|switch       (internal) the reference client
//   tool_figures --reference serial PATH status|switch
//
// USB is not compared: the simulator's virtual HID device lives inside the process that
// uses it, so the tool, a process of its own, cannot reach it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "device_pacing.h"
#include "link_figures_stats.h"
#include "loopback_connect.h"

#ifndef MQ5830_CTL_EXE
#define MQ5830_CTL_EXE ""
#endif
#ifndef MQ5830_SIM_EXE
#define MQ5830_SIM_EXE ""
#endif

extern char** environ;

namespace {
using Clock = std::chrono::steady_clock;

constexpr double TOOL_GOAL = 1.5;  // the tool's median over the reference's
constexpr const char* LOOPBACK = "127.0.0.1";
constexpr int ANSWER_PATIENCE_MS = 5000;

// The frame on the wire: header, fields, 15 data bytes, checksum, trailer.
constexpr uint8_t SYNC_BYTE = 0x5A;
constexpr int SYNC_COUNT = 3;
constexpr uint8_t REQUEST_MARK = 0xAE;
constexpr int FIELD_CMD = 4;
constexpr int FIELD_LEN = 11;
constexpr int FIELD_DATA = 12;
constexpr int FRAME_OVERHEAD = 14;
constexpr int DATA_LEN = 15;
constexpr uint8_t TRAILER = 0xAA;
constexpr uint8_t CMD_WRITE = 0xA1;
constexpr uint8_t CMD_READ = 0xA2;
constexpr uint8_t ANSWER_ACK = 0x51;
constexpr uint8_t BLOCK_VERSION = 1;
constexpr uint8_t BLOCK_STATE = 2;
constexpr uint8_t SUB_DEFAULT = 1;
constexpr uint8_t LINK_TYPE_COM = 1;
constexpr uint8_t LINK_TYPE_WIFI = 3;
constexpr int SEQ_MODULUS = 101;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
void PauseMs(double ms) { std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms)); }

// ---- The reference client ------------------------------------------------------------

// The pauses of one exchange, in the order the link's worker takes them: after preparing
// the frame, after writing it, after taking the answer.
struct Pacing {
    double dPrepareMs, dWriteMs, dAnswerMs;
};
constexpr Pacing SERIAL_PACING{DEVICE_SERIAL_TURN_MS, DEVICE_SERIAL_TURN_MS, DEVICE_SERIAL_TURN_MS};
constexpr Pacing NET_PACING{DEVICE_NET_CYCLE_MS, DEVICE_NET_CYCLE_MS, DEVICE_NET_RECEIVE_MS};

class CRefClient {
public:
    CRefClient(int fd, uint8_t linkType, Pacing pacing)
        : m_fd(fd), m_nLinkType(linkType), m_pacing(pacing), m_nSeq(static_cast<uint8_t>(getpid() % SEQ_MODULUS)) {}
    ~CRefClient() {
        if (m_fd >= 0) close(m_fd);
    }

    // One request and its answer, paced as the link paces it; the answer's frame.
    bool Exchange(uint8_t cmd, uint8_t block, const uint8_t* data, std::vector<uint8_t>& answer) {
        const std::vector<uint8_t> frame = Request(cmd, block, data);
        PauseMs(m_pacing.dPrepareMs);
        if (!WriteAll(frame)) return false;
        PauseMs(m_pacing.dWriteMs);
        return ReadFrame(answer);
    }
    void AfterAnswer() const { PauseMs(m_pacing.dAnswerMs); }

private:
    std::vector<uint8_t> Request(uint8_t cmd, uint8_t block, const uint8_t* data) {
        std::vector<uint8_t> f = {SYNC_BYTE, SYNC_BYTE, SYNC_BYTE, REQUEST_MARK, cmd, m_nLinkType, m_nSeq, 0, 0,
                                  block, SUB_DEFAULT, DATA_LEN};
        m_nSeq = static_cast<uint8_t>((m_nSeq + 1) % SEQ_MODULUS);
        for (int i = 0; i < DATA_LEN; ++i) f.push_back(data ? data[i] : 0);
        uint8_t checksum = 0;
        for (size_t i = FIELD_CMD; i < f.size(); ++i) checksum ^= f[i];
        f.push_back(checksum);
        f.push_back(TRAILER);
        return f;
    }

    bool WriteAll(const std::vector<uint8_t>& bytes) const {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(m_fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // Reads until one whole frame from the first header on, by its length byte.
    bool ReadFrame(std::vector<uint8_t>& frame) {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ANSWER_PATIENCE_MS);
        for (;;) {
            size_t start = 0;
            while (start + SYNC_COUNT <= m_buffer.size() &&
                   !(m_buffer[start] == SYNC_BYTE && m_buffer[start + 1] == SYNC_BYTE && m_buffer[start + 2] == SYNC_BYTE))
                ++start;
            if (start + FIELD_LEN < m_buffer.size()) {
                const size_t size = static_cast<size_t>(m_buffer[start + FIELD_LEN]) + FRAME_OVERHEAD;
                if (m_buffer.size() - start >= size) {
                    frame.assign(m_buffer.begin() + static_cast<long>(start), m_buffer.begin() + static_cast<long>(start + size));
                    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<long>(start + size));
                    return true;
                }
            }
            const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
            pollfd p{m_fd, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, left) <= 0) return false;
            uint8_t chunk[512];
            const ssize_t n = read(m_fd, chunk, sizeof chunk);
            if (n <= 0) return false;
            m_buffer.insert(m_buffer.end(), chunk, chunk + n);
        }
    }

    int m_fd;
    uint8_t m_nLinkType;
    Pacing m_pacing;
    uint8_t m_nSeq;
    std::vector<uint8_t> m_buffer;
};

int OpenSerial(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        cfsetispeed(&t, B9600);
        cfsetospeed(&t, B9600);
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS);
        tcsetattr(fd, TCSANOW, &t);
    }
    tcflush(fd, TCIOFLUSH);
    return fd;
}

// status: the version query, then the first state poll. switch: then the write of the
// other routing and its acknowledgement. Exit status 0 on success.
int RunReference(const std::string& link, const std::string& target, const std::string& command) {
    const bool serial = link == "serial";
    const int fd = serial ? OpenSerial(target) : ConnectLoopback(std::atoi(target.c_str()));
    if (fd < 0) return 3;
    CRefClient client(fd, serial ? LINK_TYPE_COM : LINK_TYPE_WIFI, serial ? SERIAL_PACING : NET_PACING);
    std::vector<uint8_t> answer;
    if (!client.Exchange(CMD_READ, BLOCK_VERSION, nullptr, answer)) return 4;
    client.AfterAnswer();
    if (!client.Exchange(CMD_READ, BLOCK_STATE, nullptr, answer) || answer.size() < FIELD_DATA + DATA_LEN) return 5;
    if (command != "switch") return 0;
    uint8_t state[DATA_LEN];
    std::memcpy(state, answer.data() + FIELD_DATA, DATA_LEN);
    state[0] ^= 1;
    client.AfterAnswer();
    if (!client.Exchange(CMD_WRITE, BLOCK_STATE, state, answer) || answer[FIELD_CMD] != ANSWER_ACK) return 6;
    return 0;
}

// ---- Running processes ---------------------------------------------------------------

std::string SelfPath() {
    char path[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : "tool_figures";
}

// Launch to exit of one process, its output discarded; -1 when it did not succeed.
double TimeRun(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const Clock::time_point t0 = Clock::now();
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    const double ms = Ms(Clock::now() - t0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

// mq5830-sim serving TCP on a free port of 127.0.0.1 and a pseudo-terminal. Its frame log
// is read to the end by a thread of its own, so the simulator never blocks on its output.
class CSimProcess {
public:
    bool Start(std::string& error) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) {
            error = "no pipe";
            return false;
        }
        const std::string exe = MQ5830_SIM_EXE;
        std::vector<std::string> args = {exe, "--tcp", "0", "--bind", LOOPBACK, "--pty"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const int spawned = posix_spawn(&m_pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (spawned != 0) {
            close(out[0]);
            m_pid = 0;
            error = "mq5830-sim does not start (" + exe + ")";
            return false;
        }
        m_pOut = fdopen(out[0], "r");
        char line[1024];
        while ((m_nPort == 0 || m_strPty.empty()) && m_pOut && std::fgets(line, sizeof line, m_pOut)) {
            const std::string text = line;
            if (text.rfind("tcp port: ", 0) == 0) m_nPort = std::atoi(text.c_str() + 10);
            if (text.rfind("pty: ", 0) == 0) m_strPty = text.substr(5, text.find_last_not_of("\r\n") - 4);
        }
        if (m_nPort == 0 || m_strPty.empty()) {
            error = "mq5830-sim did not say where it serves";
            return false;
        }
        m_drain = std::thread([this] {
            char discard[4096];
            while (std::fgets(discard, sizeof discard, m_pOut)) {
            }
        });
        return true;
    }
    ~CSimProcess() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);  // our own child, by its id
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
        if (m_drain.joinable()) m_drain.join();
        if (m_pOut) fclose(m_pOut);
    }
    int Port() const { return m_nPort; }
    const std::string& Pty() const { return m_strPty; }

private:
    pid_t m_pid = 0;
    FILE* m_pOut = nullptr;
    std::thread m_drain;
    int m_nPort = 0;
    std::string m_strPty;
};


// The reference's own floor: the pauses it sleeps (status: two exchanges and the pause
// between them; switch: three).
double PacingFloor(const Pacing& p, bool bSwitch) {
    const double exchange = p.dPrepareMs + p.dWriteMs;
    return bSwitch ? 3 * exchange + 2 * p.dAnswerMs : 2 * exchange + p.dAnswerMs;
}

struct LinkCase {
    const char* szName;
    const char* szLinkArg;  // for the reference
    Pacing pacing;
    int nRuns;
};
}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--reference") return RunReference(argv[2], argv[3], argv[4]);
    int netRuns = 20, serialRuns = 10;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--quick") {
            netRuns = 5;
            serialRuns = 3;
        } else {
            std::fprintf(stderr, "usage: tool_figures [--quick]\n");
            return 2;
        }
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("== tool_figures: mq5830ctl against a minimal reference client, both against mq5830-sim ==\n");
    PrintMachine();
    if (std::string(MQ5830_CTL_EXE).empty() || std::string(MQ5830_SIM_EXE).empty()) {
        std::printf("mq5830ctl or mq5830-sim was not built: no figures.\n");
        return 1;
    }
    CSimProcess sim;
    std::string error;
    if (!sim.Start(error)) {
        std::printf("not measured: %s\n", error.c_str());
        return 1;
    }
    std::printf("Simulator: TCP %s:%d, pseudo-terminal %s\n", LOOPBACK, sim.Port(), sim.Pty().c_str());
    std::printf("Each run is a process of its own, launch to exit. The reference sends the tool's frames with\n"
                "the pauses of the link's worker cycle (serial %.0f/%.0f/%.0f ms, network %.0f/%.0f/%.0f ms: after\n"
                "preparing, after writing, after the answer) and nothing else; tool and reference take turns.\n"
                "USB is not compared: the virtual HID device lives inside the process that uses it.\n\n",
                SERIAL_PACING.dPrepareMs, SERIAL_PACING.dWriteMs, SERIAL_PACING.dAnswerMs, NET_PACING.dPrepareMs,
                NET_PACING.dWriteMs, NET_PACING.dAnswerMs);

    const std::string self = SelfPath();
    const std::string ctl = MQ5830_CTL_EXE;
    const LinkCase cases[] = {{"TCP 127.0.0.1", "tcp", NET_PACING, netRuns},
                              {"serial (pty)", "serial", SERIAL_PACING, serialRuns}};
    int failures = 0;
    std::vector<std::string> misses;
    int routing = 0;  // the simulator starts at A to C; every switch below changes it
    std::printf("| link | command | n | tool median ms | tool p95 ms | reference median ms | reference p95 ms | "
                "reference pauses ms | ratio median | goal |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    for (const LinkCase& c : cases) {
        const bool serial = std::string(c.szLinkArg) == "serial";
        const std::string target = serial ? sim.Pty() : std::to_string(sim.Port());
        const std::vector<std::string> linkArgs =
            serial ? std::vector<std::string>{"--serial", sim.Pty()}
                   : std::vector<std::string>{"--tcp", std::string(LOOPBACK) + ":" + std::to_string(sim.Port())};
        for (const char* command : {"status", "switch"}) {
            const bool bSwitch = std::string(command) == "switch";
            std::vector<double> tool, reference;
            std::string failed;
            for (int i = 0; i < c.nRuns && failed.empty(); ++i) {
                std::vector<std::string> args = {ctl};
                args.insert(args.end(), linkArgs.begin(), linkArgs.end());
                args.push_back(command);
                if (bSwitch) args.push_back(routing == 0 ? "b" : "a");
                const double t = TimeRun(args);
                if (t < 0) {
                    failed = "mq5830ctl " + std::string(command) + " failed";
                    break;
                }
                if (bSwitch) routing ^= 1;
                tool.push_back(t);
                const double r = TimeRun({self, "--reference", c.szLinkArg, target, command});
                if (r < 0) {
                    failed = "the reference client's " + std::string(command) + " failed";
                    break;
                }
                if (bSwitch) routing ^= 1;
                reference.push_back(r);
            }
            if (!failed.empty()) {
                std::printf("| %s | %s | | not measured: %s | | | | | | |\n", c.szName, command, failed.c_str());
                ++failures;
                continue;
            }
            const Spread ts = SpreadOf(tool), rs = SpreadOf(reference);
            const double ratio = ts.dMedian / rs.dMedian;
            const bool met = ratio <= TOOL_GOAL;
            if (!met) misses.push_back(std::string(c.szName) + " " + command);
            std::printf("| %s | %s | %zu | %.1f | %.1f | %.1f | %.1f | %.0f | %.2f | <= %.1f: %s |\n", c.szName,
                        command, ts.n, ts.dMedian, ts.dP95, rs.dMedian, rs.dP95, PacingFloor(c.pacing, bSwitch),
                        ratio, TOOL_GOAL, met ? "met" : "MISSED");
        }
    }
    std::printf("\nLoad average at the end: %s\n", LoadAverage().c_str());
    if (misses.empty() && failures == 0) std::printf("Goals: all met.\n");
    for (const std::string& m : misses) std::printf("Goal missed: %s\n", m.c_str());
    if (failures) std::printf("%d figure(s) could not be measured.\n", failures);
    return failures == 0 ? 0 : 1;
}
