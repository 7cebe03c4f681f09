// server_figures: mq5830d serving simulated switchers over TCP through a real mosquitto.
// Three processes are measured apart: the server (mq5830d, as installed), the simulators
// (one process holding every simulated switcher and its TCP front end) and the broker.
// For 1 and for N switchers: the server's idle CPU and resident memory once every switcher
// is online, and the time from a routing/set publish to the retained routing showing the
// change, against the network link's switch-to-acknowledgement floor. Each count runs
// twice, with the network links on the server's event loop and with a worker thread per
// link (network_links = "workers"), so that the two designs are measured in one run.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MqttTestRig.h"
#include "device_pacing.h"
#include "exchange_floor.h"
#include "link_figures_stats.h"
#include "server/ServerConfig.h"
#include "sim/SimFrame.h"
#include "sim/SimSwitcher.h"
#include "sim/SimTcpHub.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int ONLINE_PATIENCE_MS = 120000;
constexpr int SETTLE_MS = 3000;  // after the last switcher came online, before measuring

// The network link's floor (bench/device_pacing.h): a poll cycle P and the frame leaving
// W after its prepare step; a switch at a random phase of the cycle is written no sooner
// than W + u·P, u uniform in [0, 1).
constexpr double NET_POLL_MS = 2 * DEVICE_NET_CYCLE_MS + DEVICE_NET_RECEIVE_MS;
constexpr double NET_WRITE_MS = DEVICE_NET_CYCLE_MS;
double FloorQuantile(double q) { return NET_WRITE_MS + q * NET_POLL_MS; }

// The simulators in a child process of their own, forked before this process has threads
// of its own for the run. It reports the ports, then serves until its control pipe closes.
struct SimProcess {
    pid_t pid = -1;
    int nControlFd = -1;
    int nAckFd = -1;  // the time of every acknowledgement the simulators send, one line each
    FILE* pReplies = nullptr;  // the ports, then the frame counts asked for
    std::vector<int> ports;

    // `firstScenario`: the fault the first switcher plays (null: none).
    bool Start(int count, const char* firstScenario = nullptr) {
        int portsPipe[2], controlPipe[2], ackPipe[2];
        // Close-on-exec: the broker and the server started later must not hold the pipes open.
        if (pipe2(portsPipe, O_CLOEXEC) != 0 || pipe2(controlPipe, O_CLOEXEC) != 0 ||
            pipe2(ackPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return false;
        pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            close(portsPipe[0]);
            close(controlPipe[1]);
            close(ackPipe[0]);
            const int ackFd = ackPipe[1];
            auto frames = std::make_shared<std::atomic<long>>(0);
            std::vector<std::unique_ptr<CSimSwitcher>> sws;
            CSimTcpHub hub;
            std::string line;
            for (int i = 0; i < count; ++i) {
                sws.push_back(std::make_unique<CSimSwitcher>());
                if (i == 0 && firstScenario) sws.back()->SetScenario(firstScenario);
                // The steady clock is the machine's monotonic clock: the parent compares.
                sws.back()->SetRecordListener([ackFd, frames](const SimFrameRecord& r) {
                    if (r.bFromPc) ++*frames;
                    if (r.bFromPc || r.nCmd != SIM_ANS_ACK) return;
                    const std::string line = std::to_string(r.time.time_since_epoch().count()) + "\n";
                    if (write(ackFd, line.data(), line.size()) < 0) return;
                });
                const int port = hub.Add(*sws.back());
                if (port == 0) _exit(1);
                line += std::to_string(port) + " ";
            }
            if (!hub.Start()) _exit(1);
            line += "\n";
            if (write(portsPipe[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(1);
            // 'c' asks for the count of frames received from the PC so far.
            char byte;
            while (read(controlPipe[0], &byte, 1) > 0) {
                const std::string count = std::to_string(frames->load()) + "\n";
                if (write(portsPipe[1], count.data(), count.size()) < 0) break;
            }
            hub.Stop();
            _exit(0);
        }
        close(portsPipe[1]);
        close(controlPipe[0]);
        close(ackPipe[1]);
        nControlFd = controlPipe[1];
        nAckFd = ackPipe[0];
        pReplies = fdopen(portsPipe[0], "r");
        std::string text(static_cast<size_t>(count) * 8 + 64, '\0');
        if (!pReplies || !fgets(text.data(), static_cast<int>(text.size()), pReplies)) return false;
        std::istringstream in(text);
        int port;
        while (in >> port) ports.push_back(port);
        return static_cast<int>(ports.size()) == count;
    }
    // The last acknowledgement reported so far; false when none came since the last call.
    bool LastAck(Clock::time_point& at) {
        char buffer[4096];
        ssize_t n;
        bool bAny = false;
        while ((n = read(nAckFd, buffer, sizeof buffer)) > 0) m_strAcks.append(buffer, static_cast<size_t>(n));
        size_t end;
        while ((end = m_strAcks.find('\n')) != std::string::npos) {
            at = Clock::time_point(Clock::duration(std::stoll(m_strAcks.substr(0, end))));
            m_strAcks.erase(0, end + 1);
            bAny = true;
        }
        return bAny;
    }
    std::string m_strAcks;

    // Frames the simulators have received from the PC so far; -1 when they cannot say.
    long Frames() {
        if (write(nControlFd, "c", 1) != 1) return -1;
        char line[64];
        if (!fgets(line, sizeof line, pReplies)) return -1;
        return std::atol(line);
    }

    void Stop() {
        if (pReplies) fclose(pReplies);
        pReplies = nullptr;
        if (nAckFd >= 0) close(nAckFd);
        nAckFd = -1;
        if (nControlFd >= 0) close(nControlFd);
        nControlFd = -1;
        if (pid > 0) waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

pid_t SpawnDaemon(const std::string& config, const std::string& log) {
    const char* argv[] = {MQ5830D_PATH, "--config", config.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, MQ5830D_PATH, &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Ends a run's server, simulators and broker, and takes its folder away.
void EndRun(pid_t daemon, SimProcess& sims, CBroker& broker, const std::string& dir) {
    if (daemon > 0) {
        kill(daemon, SIGTERM);
        waitpid(daemon, nullptr, 0);
    }
    sims.Stop();
    broker.Stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

struct RunFigures {
    int nSwitchers = 0;
    double dServerCpuPercent = -1;
    double dSimCpuPercent = -1;
    long nServerRssKb = -1;
    Spread latencyMs;
    Spread toAckMs;      // publish to the device's acknowledgement
    Spread afterAckMs;   // the acknowledgement to the retained routing at the client
    double dLoopCpuPercent = -1;  // the server's links' event loop thread alone (-1: workers)
    double dPollMs = -1;          // each switcher's mean poll period over the idle window
    int nServerFds = -1;          // the server's open descriptors, idle
    int nServerThreads = -1;
    std::string strError;
};

// CPU of one thread of another process, from /proc (clock ticks); -1 when gone.
double TaskCpuMs(pid_t pid, pid_t tid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) { stime = std::stoull(field); break; }
    }
    return static_cast<double>(utime + stime) * 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string PercentOrDash(double percent) {
    if (percent < 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", percent);
    return text;
}

// The thread of `pid` named `name` (its comm); -1 when it has none.
pid_t TaskNamed(pid_t pid, const std::string& name) {
    std::error_code error;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    for (auto it = std::filesystem::directory_iterator(dir, error); !error && it != std::filesystem::directory_iterator();
         it.increment(error)) {
        std::ifstream in(it->path() / "comm");
        std::string comm;
        if (std::getline(in, comm) && comm == name) return static_cast<pid_t>(std::stol(it->path().filename()));
    }
    return -1;
}

int CountEntries(const std::string& dir) {
    std::error_code error;
    int n = 0;
    for (auto it = std::filesystem::directory_iterator(dir, error); !error && it != std::filesystem::directory_iterator();
         it.increment(error))
        ++n;
    return error ? -1 : n;
}

RunFigures Run(int count, int idleSeconds, int samples, unsigned seed, const char* design) {
    RunFigures f;
    f.nSwitchers = count;
    SimProcess sims;
    if (!sims.Start(count)) {
        f.strError = "the simulators did not start";
        return f;
    }
    CBroker broker;
    if (!broker.Start()) {
        f.strError = "mosquitto did not start";
        sims.Stop();
        return f;
    }
    char dirTemplate[] = "/tmp/mq5830-server-figures-XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    {
        std::ofstream config(dir + "/mq5830d.toml");
        config << "network_links = \"" << design << "\"\n";
        config << "[broker]\nhost = \"127.0.0.1\"\nport = " << broker.Port() << "\n";
        for (int i = 0; i < count; ++i)
            config << "\n[[switcher]]\nid = \"s" << i + 1 << "\"\nlink = \"tcp\"\nhost = \"127.0.0.1\"\nport = "
                   << sims.ports[static_cast<size_t>(i)] << "\n";
    }
    CTestClient client(broker.Port());
    client.Connected();
    const pid_t daemon = SpawnDaemon(dir + "/mq5830d.toml", dir + "/mq5830d.log");
    for (int i = 0; i < count && f.strError.empty(); ++i)
        if (!client.WaitFor("mq5830/s" + std::to_string(i + 1) + "/availability", "online", ONLINE_PATIENCE_MS))
            f.strError = "switcher s" + std::to_string(i + 1) + " did not come online";

    if (f.strError.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(SETTLE_MS));
        const auto t0 = Clock::now();
        const double server0 = OtherProcessCpuMs(daemon);
        const double sims0 = OtherProcessCpuMs(sims.pid);
        const pid_t loopTask = TaskNamed(daemon, SERVER_LINKS_THREAD_NAME);
        const double loop0 = loopTask > 0 ? TaskCpuMs(daemon, loopTask) : -1;
        const long frames0 = sims.Frames();
        std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
        const double wall = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        f.dServerCpuPercent = 100.0 * (OtherProcessCpuMs(daemon) - server0) / wall;
        f.dSimCpuPercent = 100.0 * (OtherProcessCpuMs(sims.pid) - sims0) / wall;
        if (loopTask > 0) f.dLoopCpuPercent = 100.0 * (TaskCpuMs(daemon, loopTask) - loop0) / wall;
        const long frames = sims.Frames() - frames0;
        if (frames > 0) f.dPollMs = wall * count / static_cast<double>(frames);
        f.nServerRssKb = ResidentKb(daemon);
        f.nServerFds = CountEntries("/proc/" + std::to_string(daemon) + "/fd");
        f.nServerThreads = CountEntries("/proc/" + std::to_string(daemon) + "/task");

        std::mt19937 random(seed);
        std::uniform_real_distribution<double> phase(0.0, NET_POLL_MS);
        std::vector<int> routing(static_cast<size_t>(count), 0);
        std::vector<double> latencies, toAck, afterAck;
        Clock::time_point ack;
        sims.LastAck(ack);  // none yet: nothing was switched
        for (int i = 0; i < samples; ++i) {
            const int which = i % count;
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(NET_POLL_MS + phase(random)));
            int& r = routing[static_cast<size_t>(which)];
            r ^= 1;
            const std::string id = "s" + std::to_string(which + 1);
            const std::string word = r ? "B" : "A";
            const auto sent = Clock::now();
            client.Publish("mq5830/" + id + "/routing/set", word);
            if (!client.WaitFor("mq5830/" + id + "/routing", word, ONLINE_PATIENCE_MS)) {
                f.strError = "no routing " + word + " for " + id;
                break;
            }
            const auto seen = Clock::now();
            latencies.push_back(std::chrono::duration<double, std::milli>(seen - sent).count());
            if (sims.LastAck(ack) && ack >= sent && ack <= seen) {
                toAck.push_back(std::chrono::duration<double, std::milli>(ack - sent).count());
                afterAck.push_back(std::chrono::duration<double, std::milli>(seen - ack).count());
            }
        }
        f.latencyMs = SpreadOf(latencies);
        f.toAckMs = SpreadOf(toAck);
        f.afterAckMs = SpreadOf(afterAck);
    }
    EndRun(daemon, sims, broker, dir);
    return f;
}

// Two switchers, the first of which breaks off each acknowledgement after 8 of its 29
// bytes ("cut-ack"): its worker then waits out the receive time-out and reconnects, for
// seconds. Each sample asks the first for a set, lets its answer stall, and times a set on
// the second, healthy one to its retained routing: the loop must not wait for the first.
Spread RunStall(int samples, std::string& error) {
    SimProcess sims;
    CBroker broker;
    if (!sims.Start(2, "cut-ack") || !broker.Start()) {
        error = "the simulators or mosquitto did not start";
        sims.Stop();
        return {};
    }
    char dirTemplate[] = "/tmp/mq5830-server-stall-XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    {
        std::ofstream config(dir + "/mq5830d.toml");
        config << "[broker]\nhost = \"127.0.0.1\"\nport = " << broker.Port() << "\n";
        for (int i = 0; i < 2; ++i)
            config << "\n[[switcher]]\nid = \"s" << i + 1 << "\"\nlink = \"tcp\"\nhost = \"127.0.0.1\"\nport = "
                   << sims.ports[static_cast<size_t>(i)] << "\n";
    }
    CTestClient client(broker.Port());
    client.Connected();
    const pid_t daemon = SpawnDaemon(dir + "/mq5830d.toml", dir + "/mq5830d.log");
    std::vector<double> latencies;
    int stuck = 0, healthy = 0;
    for (int i = 0; i < samples && error.empty(); ++i) {
        // The stalled switcher's link is lost after its retries and opened again: wait for it.
        for (const char* id : {"s1", "s2"})
            if (!client.WaitFor(std::string("mq5830/") + id + "/availability", "online", ONLINE_PATIENCE_MS))
                error = std::string("switcher ") + id + " did not come online";
        if (!error.empty()) break;
        stuck ^= 1;
        client.Publish("mq5830/s1/routing/set", stuck ? "B" : "A");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // its answer has broken off
        healthy ^= 1;
        const std::string word = healthy ? "B" : "A";
        const auto sent = Clock::now();
        client.Publish("mq5830/s2/routing/set", word);
        if (!client.WaitFor("mq5830/s2/routing", word, ONLINE_PATIENCE_MS)) {
            error = "no routing " + word + " for s2";
            break;
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        // The first one's link gives up and comes back before the next sample.
        client.WaitFor("mq5830/s1/availability", "offline", ONLINE_PATIENCE_MS);
    }
    EndRun(daemon, sims, broker, dir);
    return SpreadOf(latencies);
}

}  // namespace

int main(int argc, char** argv) {
    int many = 1000, idleSeconds = 30, samples = 200;  // the median of a uniform phase wants a few hundred
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--switchers")) many = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--idle-seconds")) idleSeconds = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--samples")) samples = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--design")) only = argv[i + 1];  // loop, workers or floor: that one alone
    }
    signal(SIGPIPE, SIG_IGN);
    // A thousand simulated switchers hold two thousand descriptors in their process.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    PrintMachine();
    std::printf("\nmq5830d over TCP to simulated switchers, through mosquitto on 127.0.0.1\n");
    std::printf("idle: %d s once every switcher is online; set to retained routing: %d sets at random phase\n",
                idleSeconds, samples);
    std::printf("floor (network link, random phase): median %.1f ms, p95 %.1f ms; poll period %.1f ms\n\n",
                FloorQuantile(0.5), FloorQuantile(0.95), NET_POLL_MS);
    std::printf("| network links | switchers | poll period ms | server CPU %% | its links' loop thread %% | simulators CPU %% | server RSS MiB | descriptors | threads | set to routing median ms | p95 ms | ratio median | ratio p95 | set to device ack median ms | ack to routing median ms | p95 ms |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    std::vector<int> counts = {1};
    if (many > 100) counts.push_back(100);
    if (many > 1) counts.push_back(many);
    struct Design {
        const char* szWord;
        std::vector<RunFigures> runs;
    };
    std::vector<Design> designs = {{"workers", {}}, {"loop", {}}};
    if (!only.empty())
        designs.erase(std::remove_if(designs.begin(), designs.end(), [&](const Design& d) { return only != d.szWord; }),
                      designs.end());
    if (designs.empty() && only != "floor") return 1;
    std::vector<ExchangeFloor> floors;  // per count
    for (int count : counts) {
        for (Design& design : designs) {
            RunFigures f = Run(count, idleSeconds, samples, 5830u + static_cast<unsigned>(count), design.szWord);
            if (!f.strError.empty()) {
                std::printf("| %s | %d | error: %s |\n", design.szWord, count, f.strError.c_str());
                std::fflush(stdout);
                return 1;
            }
            std::printf("| %s | %d | %.1f | %.2f | %s | %.2f | %.1f | %d | %d | %.1f | %.1f | %.2f | %.2f | %.1f | %.1f | %.1f |\n",
                        design.szWord, count, f.dPollMs, f.dServerCpuPercent,
                        PercentOrDash(f.dLoopCpuPercent).c_str(),
                        f.dSimCpuPercent,
                        f.nServerRssKb / 1024.0, f.nServerFds, f.nServerThreads, f.latencyMs.dMedian,
                        f.latencyMs.dP95, f.latencyMs.dMedian / FloorQuantile(0.5),
                        f.latencyMs.dP95 / FloorQuantile(0.95), f.toAckMs.dMedian, f.afterAckMs.dMedian,
                        f.afterAckMs.dP95);
            std::fflush(stdout);
            design.runs.push_back(f);
        }
        if (!only.empty() && only != "floor") continue;
        SimProcess sims;
        ExchangeFloor floor;
        if (!sims.Start(count)) floor.strError = "the simulators did not start";
        else floor = MeasureExchangeFloor(sims.ports, idleSeconds, NET_POLL_MS, SERVER_TIMER_SLACK_NS / 1e6);
        sims.Stop();
        if (!floor.strError.empty()) {
            std::printf("| floor | %d | error: %s |\n", count, floor.strError.c_str());
            return 1;
        }
        std::printf("| floor: the exchanges alone | %d | %.1f | %.2f | %.2f | - | - | - | - | - | - | - | - | - | - | - |\n",
                    count, floor.dPollMs, floor.dCpuPercent, floor.dCpuPercent);
        std::fflush(stdout);
        floors.push_back(floor);
    }
    if (designs.empty()) return 0;  // the floor alone
    std::string stallError;
    // Each stalled set waits until the stalled switcher's link has been lost and opened again.
    const Spread stall = RunStall(std::clamp(samples / 10, 3, 12), stallError);
    if (!stallError.empty()) {
        std::printf("\nstall: error: %s\n", stallError.c_str());
        return 1;
    }
    std::printf("\nwhile another switcher's answer has stalled mid-frame (%zu sets, links on the loop): set to routing "
                "median %.1f ms, p95 %.1f ms, max %.1f ms (alone: median %.1f ms)\n",
                stall.n, stall.dMedian, stall.dP95, stall.dMax, designs.back().runs[0].latencyMs.dMedian);
    if (counts.size() < 2) return 0;
    for (const Design& design : designs) {
        const RunFigures& one = design.runs.front();
        const RunFigures& all = design.runs.back();
        const double n = all.nSwitchers - 1;
        const double kb = double(all.nServerRssKb - one.nServerRssKb) / n;
        const double fds = double(all.nServerFds - one.nServerFds) / n;
        const double ratio1 = one.latencyMs.dMedian / FloorQuantile(0.5);
        const double ratioAll = all.latencyMs.dMedian / FloorQuantile(0.5);
        const double poll = all.dPollMs / NET_POLL_MS;
        std::printf("\n%s at %d: per switcher %.1f KiB, %.2f descriptors, %.2f threads\n", design.szWord,
                    all.nSwitchers, kb, fds, double(all.nServerThreads - one.nServerThreads) / n);
        std::printf("goals: idle CPU < 10 %%: %s (%.2f); <= 2 descriptors each: %s; < 64 KiB each: %s; ratio median "
                    "<= 1.1 at 1 and %d: %s (%.2f, %.2f); poll period <= 1.05 floor: %s (%.3f)\n",
                    all.dServerCpuPercent < 10 ? "met" : "MISSED", all.dServerCpuPercent, fds <= 2 ? "met" : "MISSED",
                    kb < 64 ? "met" : "MISSED", all.nSwitchers, ratio1 <= 1.1 && ratioAll <= 1.1 ? "met" : "MISSED",
                    ratio1, ratioAll, poll <= 1.05 ? "met" : "MISSED", poll);
        if (floors.size() == design.runs.size())
            std::printf("the exchanges alone at %d: %.2f %% of a core, so the rest of the server costs %.2f %%\n",
                        all.nSwitchers, floors.back().dCpuPercent, all.dServerCpuPercent - floors.back().dCpuPercent);
    }
    return 0;
}
