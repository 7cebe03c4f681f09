/*
 * Runs the web tests' processes and talks to them over blocking sockets. CWebDaemon's constructor
 * writes the config and launches the switcher simulator; Start brings up the broker, then the
 * daemon, and polls through HttpRequest until the API shows the expected state. The ports and the
 * temporary directory tie these together: config, token and logs all live there until the
 * destructor has ended both processes. CEventStream holds one connection open and cuts its body
 * into frames.
 */
#include "WebRig.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

// Any failure to connect, write or read returns early, so nStatus stays 0 and a caller can tell it
// from every real HTTP status.
HttpAnswer HttpRequest(int port, http::verb method, const std::string& target, const std::string& body,
                       const std::string& token, const std::vector<std::pair<std::string, std::string>>& headers) {
    HttpAnswer answer;
    net::io_context ioc;
    beast::tcp_stream stream(ioc);
    beast::error_code ec;
    stream.expires_after(std::chrono::milliseconds(RIG_PATIENCE_MS));
    stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
    if (ec) return answer;
    http::request<http::string_body> req(method, target, 11);
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    if (!token.empty()) req.set(http::field::authorization, "Bearer " + token);
    // set() replaces a field of the same name, so an Authorization passed in `headers` wins over
    // the one built from `token`.
    for (const auto& [name, value] : headers) req.set(name, value);
    if (!body.empty()) req.set(http::field::content_type, "application/json");
    req.body() = body;
    // Derives Content-Length from the body, so it has to follow the body's assignment.
    req.prepare_payload();
    http::write(stream, req, ec);
    if (ec) return answer;
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // A response body beyond 16 MiB makes the read fail and comes back as status 0.
    parser.body_limit(16 * 1024 * 1024);
    http::read(stream, buffer, parser, ec);
    if (ec) return answer;
    answer.nStatus = static_cast<int>(parser.get().result_int());
    answer.strBody = parser.get().body();
    answer.strContentType = std::string(parser.get()[http::field::content_type]);
    return answer;
}

CEventStream::CEventStream(int port) {
    beast::error_code ec;
    m_socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
    if (ec) return;
    http::request<http::empty_body> req(http::verb::get, "/api/events", 11);
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::accept, "text/event-stream");
    http::write(m_socket, req, ec);
    if (ec) return;
    // Reads the header only, because an event stream's body has no end to wait for. Body bytes
    // that arrive along with it stay in m_buffer for Next.
    http::read_header(m_socket, m_buffer, m_parser, ec);
    m_bOpen = !ec && m_parser.get().result() == http::status::ok;
}

// Frames with another name are dropped on the way to the wanted one, so callers must ask in the
// order of arrival. For "log", the pending text "event: log\ndata: {}\n\n" is cut at 19, 21
// characters are erased, and "{}" is returned.
std::string CEventStream::Next(const std::string& name, int timeoutMs) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        for (size_t end; (end = m_strPending.find("\n\n")) != std::string::npos;) {
            const std::string frame = m_strPending.substr(0, end);
            m_strPending.erase(0, end + 2);
            const std::string head = "event: " + name + "\ndata: ";
            if (frame.rfind(head, 0) == 0) return frame.substr(head.size());
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
        // Zero must not reach SO_RCVTIMEO, where it means no time-out at all. 2500 ms left becomes
        // 2 s and 500000 µs.
        if (left.count() <= 0 || !m_bOpen) return "";
        // The socket's own time-out bounds each read.
        const timeval tv{static_cast<time_t>(left.count() / 1000), static_cast<suseconds_t>((left.count() % 1000) * 1000)};
        setsockopt(m_socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char chunk[4096];
        // The parser writes straight into this local array, so pointer and size are set anew for
        // each read.
        m_parser.get().body().data = chunk;
        m_parser.get().body().size = sizeof chunk;
        beast::error_code ec;
        http::read_some(m_socket, m_buffer, m_parser, ec);
        // need_buffer only says that the chunk is full; its bytes are kept like those of any other
        // read.
        if (ec && ec != http::error::need_buffer) {
            // The socket's time-out is only a pause; anything else ends the stream.
            if (ec != boost::asio::error::would_block && ec != boost::asio::error::try_again) m_bOpen = false;
            return "";
        }
        // The parser lowers size to the room left: after 100 bytes it is 3996, so 100 are
        // appended.
        m_strPending.append(chunk, sizeof chunk - m_parser.get().body().size);
    }
}

namespace {

// Returns the child's pid, or -1 when it could not be started. argv[0] must be a path, since
// posix_spawn does not search PATH.
pid_t Spawn(const std::vector<std::string>& args, const std::string& logPath) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Standard output and error are opened separately, each with its own offset; O_APPEND keeps
    // them from overwriting each other.
    posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void Finish(int& pid) {
    // kill() with -1 would signal every process it may reach, so a child that never started is
    // skipped.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    // Reaps the child, and returns only once it has exited.
    waitpid(pid, &status, 0);
    pid = -1;
}

}  // namespace

CWebDaemon::CWebDaemon(const std::string& token, int frontPanelMs, int silentAfter) : m_nPort(FreeLocalPort()) {
    char dir[] = "/tmp/mq5830-web-XXXXXX";
    // mkdtemp fills in the X's in place, hence the writable array.
    m_strDir = mkdtemp(dir);
    const int simPort = FreeLocalPort();
    const int closedPort = FreeLocalPort();  // nothing listens there
    std::vector<std::string> sim = {MQ5830_SIM_PATH, "--tcp", std::to_string(simPort)};
    if (frontPanelMs > 0) sim.insert(sim.end(), {"--scenario", "front-panel", "--param", std::to_string(frontPanelMs)});
    if (silentAfter > 0) sim.insert(sim.end(), {"--scenario", "silent-after", "--param", std::to_string(silentAfter)});
    m_nSimPid = Spawn(sim, m_strDir + "/sim.log");
    std::ofstream conf(m_strDir + "/mq5830d.toml");
    conf << "[web]\nport = " << m_nPort << "\nroot = \"" << MQ5830_WEB_ROOT_DIR << "\"\n";
    if (!token.empty()) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // its mode changes.
        std::ofstream(m_strDir + "/token") << token << "\n";
        chmod((m_strDir + "/token").c_str(), 0600);
        // Must precede the first [[switcher]] header, or TOML would assign the key to that table
        // instead of [web].
        conf << "token_file = \"token\"\n";
    }
    conf << "\n[[switcher]]\nid = \"" << MARKUP_ID << "\"\nname = \"" << MARKUP_NAME
         << "\"\nlink = \"tcp\"\nhost = \"127.0.0.1\"\nport = " << simPort << "\n";
    conf << "\n[[switcher]]\nid = \"" << ABSENT_ID << "\"\nname = \"Absent\"\nlink = \"tcp\"\nhost = \"127.0.0.1\"\nport = "
         << closedPort << "\n";
}

// The daemon goes first, while its switcher and broker still run; the directory goes last, after
// the processes logging into it have ended.
CWebDaemon::~CWebDaemon() {
    Finish(m_nPid);
    Finish(m_nSimPid);
    m_broker.Stop();
    std::error_code ignored;
    std::filesystem::remove_all(m_strDir, ignored);
}

bool CWebDaemon::Start() {
    if (!m_broker.Start() || m_nSimPid <= 0) return false;
    m_nPid = Spawn({MQ5830D_PATH, "--simulate", "3", "--config", m_strDir + "/mq5830d.toml", "--broker",
                    "127.0.0.1:" + std::to_string(m_broker.Port())},
                   m_strDir + "/mq5830d.log");
    if (m_nPid <= 0) return false;
    return Eventually([this] {
        const HttpAnswer a = HttpRequest(m_nPort, http::verb::get, "/api/switchers");
        if (a.nStatus != 200) return false;
        // Every switcher online but the absent one, which has told its problem.
        size_t online = 0;
        for (size_t at = 0; (at = a.strBody.find("\"online\":true", at)) != std::string::npos; ++at) ++online;
        // Four are the three simulated switchers plus the markup one. Waiting for "cannot open"
        // too lets tests read the absent switcher's problem at once.
        return online == 4 && a.strBody.find("cannot open") != std::string::npos;
    });
}

// Reads the whole file afresh on each call, so a test can poll it while the simulator is still
// writing.
std::string CWebDaemon::SimLog() const {
    std::ifstream in(m_strDir + "/sim.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string CWebDaemon::Log() const {
    std::ifstream in(m_strDir + "/mq5830d.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
