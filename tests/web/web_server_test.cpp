// The web module on its own, on a backend the test answers for: each outcome's status,
// clients that stall or stop reading while others are served, the token's comparison,
// and the [web] table's refusals.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>

#include <atomic>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include <nlohmann/json.hpp>

#include "WebRig.h"
#include "server/ServerConfig.h"
#include "web/WebServer.h"

namespace http = boost::beast::http;
using Json = nlohmann::json;

namespace {

// Answers every request at once with the outcome set.
class CFakeBackend : public CWebBackend {
public:
    // Calls done on the caller's thread before returning, and echoes the id and the asked routing
    // whatever the outcome. The mutex is still held during that call, so a done that came back
    // into RequestRouting or Set would deadlock.
    void RequestRouting(const std::string& id, int routing, std::function<void(WebRoutingResult)> done) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        WebRoutingResult r;
        r.eOutcome = m_eOutcome;
        r.strReason = "because";
        r.state.strId = id;
        r.state.bOnline = true;
        r.state.bKnown = true;
        r.state.nRouting = routing;
        done(r);
    }
    void Set(WebRoutingOutcome outcome) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_eOutcome = outcome;
    }

private:
    std::mutex m_mutex;
    WebRoutingOutcome m_eOutcome = WebRoutingOutcome::Acknowledged;
};

WebSwitcherState Switcher(const std::string& id) {
    WebSwitcherState s;
    s.strId = id;
    s.strName = "Name of " + id;
    s.strLink = "tcp";
    s.bOnline = true;
    s.bKnown = true;
    return s;
}

// Each test gets a fresh server with two switchers and the token "tok". There is no TearDown: the
// server goes when the fixture is destroyed.
class WebServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        WebConfig config;
        // Port 0 lets the system pick a free port; the real number comes from m_web->Port() after
        // Start.
        config.nPort = 0;
        config.strToken = "tok";
        m_web = std::make_unique<CWebServer>(config, m_backend);
        m_web->SetSwitchers({Switcher("one"), Switcher("two")});
        std::string error;
        ASSERT_TRUE(m_web->Start(error)) << error;
    }
    HttpAnswer Put(const std::string& body = R"({"routing":"B"})") {
        return HttpRequest(m_web->Port(), http::verb::put, "/api/switchers/one/routing", body, "tok");
    }
    // A raw connection to the server.
    int Connect() {
        // The caller owns the descriptor and closes it. EXPECT is used because an ASSERT macro
        // returns without a value and so fits only a void function.
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(m_web->Port()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        return fd;
    }

    // Declared before m_web, which is built on it: members are destroyed in reverse order, so the
    // server is gone before its backend.
    CFakeBackend m_backend;
    std::unique_ptr<CWebServer> m_web;
};

TEST_F(WebServerTest, EachOutcomeHasItsStatus) {
    // NotConnected and Refused share 409, so the status alone does not tell them apart.
    const struct {
        WebRoutingOutcome outcome;
        int status;
    } cases[] = {
        {WebRoutingOutcome::Acknowledged, 200}, {WebRoutingOutcome::NotConnected, 409},
        {WebRoutingOutcome::NoAnswer, 504},     {WebRoutingOutcome::Refused, 409},
        {WebRoutingOutcome::Unknown, 404},
    };
    for (const auto& c : cases) {
        m_backend.Set(c.outcome);
        const HttpAnswer a = Put();
        EXPECT_EQ(a.nStatus, c.status) << static_cast<int>(c.outcome);
        if (c.status != 200) {
            EXPECT_EQ(Json::parse(a.strBody)["reason"], "because");
        }
    }
}

TEST_F(WebServerTest, AStalledClientDelaysNobody) {
    // One sends half a request and waits; another opens the event stream and never reads
    // while a flood of changes goes out. Both stall only themselves.
    const int stalled = Connect();
    // The blank line that ends the headers is left out, so the server keeps waiting for the rest.
    // sizeof counts the closing NUL, hence the minus one.
    const char half[] = "GET /api/switchers HTTP/1.1\r\nHost: x\r\n";
    ASSERT_GT(write(stalled, half, sizeof half - 1), 0);
    const int deaf = Connect();
    const char events[] = "GET /api/events HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_GT(write(deaf, events, sizeof events - 1), 0);
    // A small receive buffer leaves the kernel less room for unread events, so the server's
    // sending side backs up sooner.
    int small = 4096;
    setsockopt(deaf, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);

    // The snapshot is awaited before the flood starts, so this client is known to be on the stream
    // when the first change goes out.
    CEventStream reader(m_web->Port());
    ASSERT_TRUE(reader.Open());
    ASSERT_FALSE(reader.Next("snapshot").empty());
    // A client that reads keeps up, on a thread of its own, however busy the machine is.
    std::atomic<int> nRead{0};
    // Atomic because the test sets it while the drain thread reads it. From the thread's start to
    // its join, only that thread touches reader.
    std::atomic<bool> bDone{false};
    std::thread drain([&] {
        // A pause longer than one wait (a busy machine) is not the end; a closed stream is.
        while (!bDone.load() && reader.Open())
            if (!reader.Next("switcher", 200).empty()) ++nRead;
    });
    WebSwitcherState s = Switcher("two");
    s.strName = std::string(2000, 'n');  // large events fill the deaf client's window soon
    // 400 changes with a 2000-byte name make at least 800,000 bytes for a listener. The routing
    // alternates between 0 and 1, so no two updates in a row are equal.
    for (int i = 0; i < 400; ++i) {
        s.nRouting = i % 2;
        m_web->Update(s);
    }
    EXPECT_EQ(HttpRequest(m_web->Port(), http::verb::get, "/api/switchers/one").nStatus, 200);
    EXPECT_TRUE(Eventually([&] { return nRead.load() > 0; }));
    // The flag comes before the join, or the loop would run on while the stream stays open. The
    // join must come before reader and the atomics go out of scope.
    bDone = true;
    drain.join();
    // The deaf client fell too far behind: it is closed, not kept at any cost.
    bool bClosed = false;
    char sink[65536];
    // Bytes the kernel already holds are delivered first, so the close shows only after some
    // reads, as 0 (end) or -1 (reset). 1000 rounds allow about 65 MB, far more than the flood.
    for (int i = 0; i < 1000 && !bClosed; ++i) {
        const ssize_t n = read(deaf, sink, sizeof sink);
        bClosed = n <= 0;
    }
    EXPECT_TRUE(bClosed);
    close(stalled);
    close(deaf);
}

TEST(WebHostTest, WithoutATokenOnlyThisMachinesNamesAreServed) {
    CFakeBackend backend;
    WebConfig config;
    config.nPort = 0;
    CWebServer web(config, backend);
    web.SetSwitchers({Switcher("one")});
    std::string error;
    ASSERT_TRUE(web.Start(error)) << error;
    // The port in the header need not be the one the server got, and a name without a port passes
    // too.
    for (const char* host : {"127.0.0.1:8080", "localhost:8080", "[::1]:8080", "localhost"})
        EXPECT_EQ(HttpRequest(web.Port(), http::verb::get, "/api/switchers", "", "", {{"Host", host}}).nStatus, 200) << host;
    // Sent as the request that switches, to show that a foreign name is turned away there as well.
    // An empty Host counts as foreign.
    for (const char* host : {"attacker.example:8080", "attacker.example", ""})
        EXPECT_EQ(HttpRequest(web.Port(), http::verb::put, "/api/switchers/one/routing", R"({"routing":"B"})", "", {{"Host", host}}).nStatus, 421)
            << host;
}

// With tls_cert and tls_key the API is https only.
TEST(WebTlsTest, TheApiSpeaksTlsWithTheGivenCertificate) {
    // mkdtemp writes the chosen name over the X's, so the template has to be a writable array.
    char dirTemplate[] = "/tmp/mq5830-web-tls-XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    // Self-signed, so that the certificate can serve as its own authority below; -nodes leaves the
    // key without a passphrase, which nobody could type in here.
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -keyout '" + dir +
                             "/key.pem' -out '" + dir + "/cert.pem' >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0) << "openssl (scripts/packages/web.txt)";
    CFakeBackend backend;
    WebConfig config;
    config.nPort = 0;
    config.strTlsCert = dir + "/cert.pem";
    config.strTlsKey = dir + "/key.pem";
    CWebServer web(config, backend);
    web.SetSwitchers({Switcher("one")});
    std::string error;
    ASSERT_TRUE(web.Start(error)) << error;

    namespace net = boost::asio;
    namespace ssl = net::ssl;
    net::io_context ioc;
    ssl::context tls(ssl::context::tls_client);
    // The server's own certificate is the only authority loaded, so the handshake fails if the
    // server presents an unrelated one. The host name is not compared: the certificate says
    // localhost, the connection goes to 127.0.0.1.
    tls.load_verify_file(config.strTlsCert);
    tls.set_verify_mode(ssl::verify_peer);
    boost::beast::ssl_stream<boost::beast::tcp_stream> stream(ioc, tls);
    boost::beast::error_code ec;
    boost::beast::get_lowest_layer(stream).expires_after(std::chrono::milliseconds(RIG_PATIENCE_MS));
    boost::beast::get_lowest_layer(stream).connect(
        net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(web.Port())), ec);
    ASSERT_FALSE(ec) << ec.message();
    stream.handshake(ssl::stream_base::client, ec);
    ASSERT_FALSE(ec) << ec.message();
    http::request<http::empty_body> req(http::verb::get, "/api/switchers/one", 11);
    req.set(http::field::host, "127.0.0.1");
    http::write(stream, req, ec);
    ASSERT_FALSE(ec) << ec.message();
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(stream, buffer, res, ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(res.result_int(), 200u);
    EXPECT_EQ(Json::parse(res.body())["id"], "one");
    // Plain HTTP on the same port gets no answer.
    EXPECT_EQ(HttpRequest(web.Port(), http::verb::get, "/api/switchers").nStatus, 0);
    // The server stops before its certificate and key are deleted; the error_code overload keeps a
    // failed clean-up from throwing.
    web.Stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

TEST(WebTokenTest, OnlyTheSameBytesMatch) {
    EXPECT_TRUE(WebTokenEquals("abc", "abc"));
    // An empty token, a prefix, one wrong byte at equal length, a longer token, other case and a
    // trailing blank.
    for (const char* other : {"", "ab", "abd", "abcd", "ABC", "abc "}) EXPECT_FALSE(WebTokenEquals(other, "abc")) << other;
    EXPECT_FALSE(WebTokenEquals("", ""));  // no token configured never matches an empty one
}

// The [web] table as the server reads it.
TEST(WebConfigTest, TheTableIsCheckedAsAWhole) {
    // Appended after the table under test, because in TOML a key belongs to the last header above
    // it. The top-level "web = 1" must stand before any header for the same reason.
    const std::string sw = "\n[[switcher]]\nid = \"a\"\nlink = \"tcp\"\nhost = \"127.0.0.1\"\n";
    const ConfigResult plain = ParseServerConfig("[web]\n" + sw, "t.toml", "");
    ASSERT_TRUE(plain.config) << plain.error.Text();
    ASSERT_TRUE(plain.config->web);
    EXPECT_EQ(plain.config->web->strHost, "127.0.0.1");
    EXPECT_EQ(plain.config->web->nPort, 8080);
    EXPECT_FALSE(ParseServerConfig(sw, "t.toml", "").config->web) << "off unless present";

    // Each reason is a fragment of the message, not the whole. Port 0 is refused in the file,
    // though the tests above set it straight in WebConfig.
    const struct {
        const char* table;
        const char* reason;
    } refused[] = {
        {"[web]\nhost = \"0.0.0.0\"\n", "name a token_file"},
        {"[web]\nhost = \"192.0.2.1\"\n", "name a token_file"},
        {"[web]\nhost = \"::\"\n", "name a token_file"},
        {"[web]\nhost = \"example.com\"\n", "must be an IPv4 or IPv6 address"},
        {"[web]\ntoken = \"x\"\n", "never written here"},
        {"[web]\ntoken_file = \"/nonexistent/token\"\n", "cannot be read"},
        {"[web]\ntls_cert = \"/etc/hostname\"\n", "tls_cert and tls_key are given together"},
        {"[web]\nport = 0\n", "port must be a whole number"},
        {"[web]\nlisten = 1\n", "unknown key 'listen' in [web]"},
        {"web = 1\n", "[web] must be a table"},
    };
    for (const auto& c : refused) {
        const ConfigResult r = ParseServerConfig(std::string(c.table) + sw, "t.toml", "");
        ASSERT_FALSE(r.config) << c.table;
        EXPECT_NE(r.error.strReason.find(c.reason), std::string::npos) << c.table << " -> " << r.error.Text();
    }
    for (const char* host : {"127.0.0.1", "127.1.2.3", "::1", "localhost"})
        EXPECT_TRUE(ParseServerConfig(std::string("[web]\nhost = \"") + host + "\"\n" + sw, "t.toml", "").config) << host;
    EXPECT_TRUE(ParseServerConfig("[web]\n", "t.toml", "", true).config) << "--simulate brings the switchers";
}

}  // namespace
