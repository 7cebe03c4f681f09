// web_figures: mq5830d's HTTP API and page against one simulated switcher over TCP, with a
// real mosquitto. The time from a PUT of a new routing to its 200 answer (sent once the
// device has acknowledged), at random phases of the poll cycle, against the network link's
// switch-to-acknowledgement floor (goal: median at most 1.1 times the floor's median); then
// the page's first paint and the time until its switchers are shown, in Debian's chromium.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "MqttTestRig.h"
#include "device_pacing.h"

extern char** environ;

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Clock = std::chrono::steady_clock;

// The network link's floor, as server_figures takes it: the frame leaves W after its
// prepare step, at a random phase u of a poll cycle P: W + u·P.
constexpr double NET_POLL_MS = 2 * DEVICE_NET_CYCLE_MS + DEVICE_NET_RECEIVE_MS;
constexpr double NET_WRITE_MS = DEVICE_NET_CYCLE_MS;
double FloorQuantile(double q) { return NET_WRITE_MS + q * NET_POLL_MS; }

double Quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

// One request on a kept connection; the status, or 0.
int Request(beast::tcp_stream& stream, http::verb method, const std::string& target, const std::string& body) {
    http::request<http::string_body> req(method, target, 11);
    req.set(http::field::host, "127.0.0.1");
    req.body() = body;
    req.prepare_payload();
    beast::error_code ec;
    http::write(stream, req, ec);
    if (ec) return 0;
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(stream, buffer, res, ec);
    return ec ? 0 : static_cast<int>(res.result_int());
}

}  // namespace

int main(int argc, char** argv) {
    int samples = 60;
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--samples")) samples = std::atoi(argv[i + 1]);
    CBroker broker;
    if (!broker.Start()) {
        std::fprintf(stderr, "web_figures: mosquitto does not start\n");
        return 1;
    }
    const int port = FreeLocalPort();
    char dirTemplate[] = "/tmp/mq5830-web-figures-XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    std::ofstream(dir + "/web.toml") << "[web]\nport = " << port << "\nroot = \"" << MQ5830_WEB_ROOT_DIR << "\"\n";
    const std::string config = dir + "/web.toml";
    const std::string brokerArg = "127.0.0.1:" + std::to_string(broker.Port());
    const char* args[] = {MQ5830D_PATH, "--simulate", "1", "--config", config.c_str(), "--broker", brokerArg.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    posix_spawn(&pid, MQ5830D_PATH, &actions, nullptr, const_cast<char**>(args), environ);
    posix_spawn_file_actions_destroy(&actions);

    net::io_context ioc;
    beast::tcp_stream stream(ioc);
    const bool bUp = Eventually([&] {
        beast::error_code ec;
        stream.socket().close(ec);
        stream.connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
        return !ec && Request(stream, http::verb::put, "/api/switchers/sim1/routing", R"({"routing":"A"})") == 200;
    });
    std::vector<double> ms;
    if (bUp) {
        std::mt19937 random(5830);
        std::uniform_real_distribution<double> phase(0, NET_POLL_MS);
        for (int i = 0; i < samples; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int>((100 + phase(random)) * 1000)));
            const auto t0 = Clock::now();
            const int status = Request(stream, http::verb::put, "/api/switchers/sim1/routing",
                                       i % 2 == 0 ? R"({"routing":"B"})" : R"({"routing":"A"})");
            const auto t1 = Clock::now();
            if (status != 200) {
                std::fprintf(stderr, "web_figures: PUT answered %d\n", status);
                break;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
    }
    std::printf("\nmq5830d's HTTP API: PUT routing to its 200 answer (after the device's acknowledgement), one "
                "simulated switcher over TCP, %zu PUTs at random phase on a kept connection\n",
                ms.size());
    std::printf("floor (network link, random phase): median %.1f ms, p95 %.1f ms\n", FloorQuantile(0.5), FloorQuantile(0.95));
    if (!ms.empty()) {
        const double median = Quantile(ms, 0.5), p95 = Quantile(ms, 0.95);
        std::printf("| PUT to answer median ms | p95 ms | ratio median | ratio p95 |\n|---|---|---|---|\n");
        std::printf("| %.1f | %.1f | %.2f | %.2f |\n", median, p95, median / FloorQuantile(0.5), p95 / FloorQuantile(0.95));
        std::printf("goal: ratio median <= 1.1: %s\n", median / FloorQuantile(0.5) <= 1.1 ? "met" : "NOT met");
    }

    // The page's first paint, in Debian's chromium with playwright-core from the tests' lock file.
    std::fflush(stdout);
    if (std::filesystem::exists("/usr/bin/chromium")) {
        const std::string page = dir + "/page";
        std::filesystem::create_directories(page);
        for (const char* f : {"package.json", "package-lock.json"})
            std::filesystem::copy_file(std::string(WEB_PAGE_SOURCE_DIR) + "/" + f, page + "/" + f);
        std::filesystem::copy_file(std::string(WEB_BENCH_DIR) + "/web_first_paint.mjs", page + "/web_first_paint.mjs");
        const std::string run = "cd '" + page + "' && npm ci --no-audit --no-fund --loglevel=error >/dev/null 2>&1 && node web_first_paint.mjs " +
                                std::to_string(port);
        if (std::system(run.c_str()) != 0) std::printf("first paint: not measured (npm or chromium failed)\n");
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return ms.empty() ? 1 : 0;
}
