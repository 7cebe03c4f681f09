// What the page and the HTTP API need from the server, and nothing more: each switcher's
// state as a value, a routing request whose outcome comes back by callback, and the
// notifications the server hands over as things change. The web side never reaches into a
// connection, and the server never waits on a web client.
#pragma once

#include <functional>
#include <string>
#include <vector>

// One switcher as the page shows it.
struct WebSwitcherState {
    std::string strId;
    std::string strName;
    std::string strLink;    // "serial", "usb", "tcp"
    std::string strTarget;  // where it is reached: "tcp 127.0.0.1:8899", "serial /dev/ttyUSB0"
    bool bOnline = false;
    bool bKnown = false;    // the routing and the version have been read from the device
    int nRouting = 0;       // ROUTING_A or ROUTING_B
    std::string strVersion;     // the tag's raw bytes; empty: not known yet
    std::string strLastChange;  // ISO 8601 UTC; empty: none seen
    std::string strProblem;     // the last problem, while it lasts; empty: none
};

enum class WebRoutingOutcome {
    Acknowledged,  // the device took it; the state carries the new routing
    NotConnected,  // the switcher is not online: nothing was sent
    NoAnswer,      // sent, but the device did not acknowledge it
    Refused,       // the server would not send it; the reason says why
    Unknown,       // no switcher has that id
};

struct WebRoutingResult {
    WebRoutingOutcome eOutcome = WebRoutingOutcome::Refused;
    std::string strReason;
    WebSwitcherState state;  // the switcher after the request (Acknowledged, NotConnected, NoAnswer)
};

// Implemented by the server. Called on the web's own thread; must return at once. The
// callback may run on any thread, exactly once.
class CWebBackend {
public:
    virtual ~CWebBackend() = default;
    virtual void RequestRouting(const std::string& id, int routing, std::function<void(WebRoutingResult)> done) = 0;
};
