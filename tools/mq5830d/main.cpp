// mq5830d: every switcher of a site in one long-running process, on MQTT. The
// configuration file names the broker and the switchers (man mq5830d); --simulate runs
// simulated switchers inside, to try it without hardware.
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "server/Server.h"
#include "server/ServerConfig.h"
#include "server/ServerLog.h"
#include "sim/SimSwitcher.h"
#include "sim/SimTcpHub.h"

#ifndef MQ5830_VERSION
#define MQ5830_VERSION "1.0.0"
#endif

namespace {

constexpr int EXIT_USAGE = 2;  // a bad command line or a bad configuration file
constexpr int MAX_SIMULATED = 1000;
// Each switcher's worker sleeps three times an exchange, twenty exchanges a second on a
// network link. With a little timer slack the kernel wakes the workers whose pauses end
// close together in one go, which at a hundred switchers takes about a fifth off the
// server's idle CPU (docs/performance.md). A pause may then end up to a millisecond late
// (a poll cycle of 52 ms in place of 50); the device answers whenever a frame comes, and
// the pauses only pace the PC.
constexpr unsigned long LINK_TIMER_SLACK_NS = SERVER_TIMER_SLACK_NS;

// SIGINT and SIGTERM stop the server cleanly, SIGHUP has it read its configuration again:
// the signals are blocked in every thread and one thread takes them with sigwait. SIGUSR1
// releases that thread when the server ends.
class CStopSignals {
public:
    CStopSignals() {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGINT);
        sigaddset(&m_set, SIGTERM);
        sigaddset(&m_set, SIGHUP);
        sigaddset(&m_set, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &m_set, nullptr);
    }
    void Watch(CServer& server) {
        m_thread = std::thread([this, &server] {
            for (;;) {
                int sig = 0;
                if (sigwait(&m_set, &sig) != 0) continue;
                if (sig == SIGUSR1) return;
                if (sig == SIGHUP)
                    server.Reload();
                else
                    server.Stop();
            }
        });
    }
    ~CStopSignals() { Release(); }
    // Ends the watching thread; the server it stops may go after this.
    void Release() {
        if (!m_thread.joinable()) return;
        pthread_kill(m_thread.native_handle(), SIGUSR1);
        m_thread.join();
    }

private:
    sigset_t m_set;
    std::thread m_thread;
};

// "host", "host:port" or "[v6]:port" into the broker's settings; false when malformed.
bool ParseBroker(const std::string& text, BrokerConfig& broker) {
    std::string host = text;
    std::string port;
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos) return false;
        host = text.substr(1, close - 1);
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':') return false;
            port = text.substr(close + 2);
        }
    } else if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (host.empty()) return false;
    broker.strHost = host;
    if (port.empty()) return true;
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
    const int n = std::stoi(port);
    if (n < 1 || n > 65535) return false;
    broker.nPort = n;
    return true;
}

// Every switcher holds a few descriptors (its link, its events, its worker's wakes), so a
// site's worth of them outgrows the soft limit a service starts with (1024 by default, kept
// there for programs that wait with select). The hard limit is what the administrator
// allows (LimitNOFILE in the unit): take all of it.
void RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    const rlim_t before = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        ServerLog(LogLevel::Warning, std::string("cannot raise the descriptor limit from ") + std::to_string(before) +
                                         ": " + std::strerror(errno));
        return;
    }
    ServerLog(LogLevel::Debug, "descriptor limit raised from " + std::to_string(before) + " to " +
                                   std::to_string(limit.rlim_cur));
}


}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"mq5830d: MQ5830 switchers on an MQTT broker (topics mq5830/<id>/...)", "mq5830d"};
    std::string configPath;
    int simulate = 0;
    std::string brokerText;
    app.add_option("-c,--config", configPath, "the configuration file (TOML; see man mq5830d)");
    app.add_option("--simulate", simulate, "run N simulated switchers inside (ids sim1..simN)")
        ->check(CLI::Range(1, MAX_SIMULATED));
    app.add_option("--broker", brokerText, "HOST[:PORT] of the broker, over the file's (default 127.0.0.1:1883)");
    std::string levelText;
    app.add_option("--log-level", levelText,
                   "error, warning, notice, info or debug: the least urgent lines written (over the file's "
                   "log_level; default info)");
    std::string checkPath;
    CLI::Option* check = app.add_option("--check-config", checkPath,
                                        "check FILE as the server would read it and exit: 0 when it is good, 2 "
                                        "with the line and the reason (connects to nothing)");
    check->excludes(app.get_option("--config"))->excludes(app.get_option("--simulate"))->excludes(app.get_option("--broker"));
    app.set_version_flag("--version", std::string("mq5830d ") + MQ5830_VERSION);
    try {
        app.parse(argc, argv);
        if (configPath.empty() && simulate == 0 && checkPath.empty())
            throw CLI::RequiredError("--config, --simulate or --check-config");
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : EXIT_USAGE;
    }
    std::optional<LogLevel> levelOption;
    if (!levelText.empty()) {
        levelOption = ParseLogLevel(levelText);
        if (!levelOption) {
            std::fprintf(stderr, "mq5830d: --log-level %s: expected error, warning, notice, info or debug\n",
                         levelText.c_str());
            return EXIT_USAGE;
        }
    }

    if (!checkPath.empty()) {
        const ConfigResult checked = LoadServerConfig(checkPath);
        if (!checked.config) {
            std::fprintf(stderr, "mq5830d: %s\n", checked.error.Text().c_str());
            return EXIT_USAGE;
        }
        const size_t n = checked.config->switchers.size();
        std::printf("%s: good: %zu switcher%s, broker %s:%d\n", checkPath.c_str(), n, n == 1 ? "" : "s",
                    checked.config->broker.strHost.c_str(), checked.config->broker.nPort);
        // A script that reads the verdict must not take a lost line for a good file.
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            std::fprintf(stderr, "mq5830d: cannot write the result: %s\n", std::strerror(errno));
            return 1;
        }
        return 0;
    }

    ServerConfig config;
    if (!configPath.empty()) {
        ConfigResult loaded = LoadServerConfig(configPath, simulate > 0);
        if (!loaded.config) {
            std::fprintf(stderr, "mq5830d: %s\n", loaded.error.Text().c_str());
            return EXIT_USAGE;
        }
        config = std::move(*loaded.config);
    }
    if (levelOption) config.eLogLevel = *levelOption;
    SetServerLogLevel(config.eLogLevel);
    RaiseDescriptorLimit();
    if (!brokerText.empty() && !ParseBroker(brokerText, config.broker)) {
        std::fprintf(stderr, "mq5830d: --broker %s: expected HOST or HOST:PORT\n", brokerText.c_str());
        return EXIT_USAGE;
    }

    // A broker or a switcher that closes its end must not end the server on a write.
    signal(SIGPIPE, SIG_IGN);
    prctl(PR_SET_TIMERSLACK, LINK_TIMER_SLACK_NS, 0, 0, 0);  // every thread started from here inherits it
    CStopSignals signals;  // before any thread starts, so that every thread inherits the mask
    // The simulated switchers' front ends share one thread, as the network links do.
    std::vector<std::unique_ptr<CSimSwitcher>> sims;
    CSimTcpHub simHub;
    std::vector<SwitcherConfig> simulated;  // kept through a reload
    for (int i = 1; i <= simulate; ++i) {
        sims.push_back(std::make_unique<CSimSwitcher>());
        const int port = simHub.Add(*sims.back());
        if (port == 0) {
            std::fprintf(stderr, "mq5830d: cannot start simulated switcher %d on 127.0.0.1\n", i);
            return 1;
        }
        SwitcherConfig sw;
        sw.strId = "sim" + std::to_string(i);
        sw.strName = "Simulated switcher " + std::to_string(i);
        sw.eLink = LinkKind::Tcp;
        sw.nLinkType = LINK_WIFI;
        sw.target.strIpAddress = "127.0.0.1";
        sw.target.nNetPort = port;
        for (const SwitcherConfig& other : config.switchers)
            if (other.strId == sw.strId) {
                std::fprintf(stderr, "mq5830d: id '%s' is taken by the configuration file\n", sw.strId.c_str());
                return EXIT_USAGE;
            }
        ServerLog(LogLevel::Info, sw.strId + ": simulated switcher on 127.0.0.1:" + std::to_string(sw.target.nNetPort));
        simulated.push_back(sw);
        config.switchers.push_back(std::move(sw));
    }
    if (simulate > 0 && !simHub.Start()) {
        std::fprintf(stderr, "mq5830d: cannot start the simulated switchers' thread\n");
        return 1;
    }

    int status = 0;
    {
        CServer server(std::move(config));
        server.SetVersion(MQ5830_VERSION);
        server.SetLogLevelName(LogLevelName(ServerLogLevel()));  // as bridge/info tells it
        if (!configPath.empty())
            server.SetReloader([&configPath, &brokerText, &simulated] {
                ConfigResult loaded = LoadServerConfig(configPath);
                if (loaded.config) {
                    if (!brokerText.empty()) ParseBroker(brokerText, loaded.config->broker);
                    for (const SwitcherConfig& sw : simulated) loaded.config->switchers.push_back(sw);
                }
                return loaded;
            });
        signals.Watch(server);
        status = server.Run();
        signals.Release();  // the signal thread must not reach a server that is gone
    }
    simHub.Stop();
    return status;
}
