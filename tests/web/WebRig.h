// What the web tests run against: mq5830d as a program with --simulate 3 and a [web]
// table, a real mosquitto of its own, a switcher that is never reachable (its port is
// closed) and one whose name carries markup; and a plain HTTP client (Boost.Beast's own,
// synchronous) for the API and the event stream.
#pragma once

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <string>
#include <vector>

#include "../server/MqttTestRig.h"

struct HttpAnswer {
    int nStatus = 0;
    std::string strBody;
    std::string strContentType;
};

// One request on a connection of its own; nStatus 0 when the server cannot be reached.
HttpAnswer HttpRequest(int port, boost::beast::http::verb method, const std::string& target,
                       const std::string& body = "", const std::string& token = "",
                       const std::vector<std::pair<std::string, std::string>>& headers = {});

// A client of the event stream: reads its frames as they come.
class CEventStream {
public:
    explicit CEventStream(int port);
    bool Open() const { return m_bOpen; }
    // The next "event: NAME" frame's data within `timeoutMs`; empty when none came.
    std::string Next(const std::string& name, int timeoutMs = RIG_PATIENCE_MS);

private:
    boost::asio::io_context m_ioc;
    boost::asio::ip::tcp::socket m_socket{m_ioc};
    boost::beast::flat_buffer m_buffer;
    boost::beast::http::response_parser<boost::beast::http::buffer_body> m_parser;
    std::string m_strPending;  // what arrived but is not a whole frame yet
    bool m_bOpen = false;
};

// mq5830d with three simulated switchers, two configured ones and a [web] table.
class CWebDaemon {
public:
    // `token`: written to the token file, or none when empty. `frontPanelMs`: the markup
    // switcher's routing is switched at its front panel this long after the server's first
    // request (0: never). `silentAfter`: the markup switcher answers that many requests, then
    // never again (0: it always answers).
    explicit CWebDaemon(const std::string& token = "", int frontPanelMs = 0, int silentAfter = 0);
    ~CWebDaemon();
    bool Start();  // true once the API answers with every switcher online but the absent one
    int Port() const { return m_nPort; }
    int BrokerPort() const { return m_broker.Port(); }
    std::string Log() const;
    std::string SimLog() const;  // the markup switcher's frames, one line each
    std::string Dir() const { return m_strDir; }

    static constexpr const char* ABSENT_ID = "absent";  // a tcp switcher whose port is closed
    static constexpr const char* MARKUP_ID = "markup";  // online, its name holds markup
    static constexpr const char* MARKUP_NAME = "<img src=x onerror=alert(1)><b>Hall</b>";

private:
    CBroker m_broker;
    std::string m_strDir;
    int m_nPort = 0;
    int m_nPid = -1;
    int m_nSimPid = -1;
};
