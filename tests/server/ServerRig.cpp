/*
 * Puts together a server test: a broker, a recording client, simulated switchers and a CServer
 * running on a thread of its own. AddSim builds a switcher with its front end and the matching
 * configuration, Config gathers these, and StartServer hands them over, so switchers have to be
 * added before it or brought in by a reload. TearDown stops the server before the simulators and
 * the broker it talks to.
 */
#include "ServerRig.h"

#include "platform/HidDevice.h"
#include "platform/LinkTiming.h"
#include "server/ServerLog.h"
#include "server/ServerMessages.h"

namespace {

constexpr int TIMING_DIVISOR = 5;  // the links' pauses and the reconnect interval, shrunk
const MqttTiming FAST_BROKER_BACKOFF{100, 500};

// One bus shared by the USB ends of a test. It holds backends that the CSimEnd objects own, so
// each end takes its own off again in its destructor.
CSimHidBus& RigHidBus() {
    static CSimHidBus bus;
    return bus;
}

}  // namespace

std::string Topic(const std::string& id, const char* leaf) { return SwitcherTopic(id, leaf); }

CSimEnd::CSimEnd(std::string id, LinkKind kind) {
    config.strId = id;
    config.strName = "Switcher " + id;
    config.eLink = kind;
    switch (kind) {
        case LinkKind::Tcp:
            pTcp = std::make_unique<CSimTcpServer>(sw);
            EXPECT_TRUE(pTcp->Start());
            config.nLinkType = LINK_WIFI;
            config.target.strIpAddress = "127.0.0.1";
            config.target.nNetPort = pTcp->Port();
            break;
        case LinkKind::Serial:
            pPty = std::make_unique<CSimPty>(sw);
            EXPECT_TRUE(pPty->Start());
            config.nLinkType = LINK_COM;
            config.target.strSerialPath = pPty->PcPath();
            break;
        case LinkKind::Usb:
            // Every USB switcher of a test on one bus, each at its own path with its own
            // serial number; the configuration chooses none (the only one) unless a test does.
            pHid = std::make_unique<CSimHidBackend>(sw, "sim-hid:" + id, "SN-" + id);
            RigHidBus().Add(*pHid);
            SetHidBackend(&RigHidBus());
            config.nLinkType = LINK_USB;
            break;
    }
}

CSimEnd::~CSimEnd() {
    if (pHid) {
        RigHidBus().Remove(*pHid);
        if (RigHidBus().Empty()) SetHidBackend(nullptr);
    }
    if (pTcp) pTcp->Stop();
    if (pPty) pPty->Stop();
}

int CSimEnd::DeviceWrites() const {
    int n = 0;
    // The conditional binds loosest: both tests together choose between 1 and 0.
    for (const SimFrameRecord& r : sw.Records()) n += r.bFromPc && r.nCmd == CMD_WRITE ? 1 : 0;
    return n;
}

bool CSimEnd::RestartTcp() {
    // The port comes from the configuration, so a server that is already running finds the
    // switcher again at the address it knows.
    pTcp = std::make_unique<CSimTcpServer>(sw, "127.0.0.1", config.target.nNetPort);
    return pTcp->Start() == 1;
}

void ServerTest::SetUp() {
    SetLinkTiming(LinkTiming::Shrunk(TIMING_DIVISOR));
    // The server logs from its own thread while the test reads, hence the lock here and in
    // LogLines.
    SetServerLogSink([this](LogLevel, const std::string& line) {
        std::lock_guard<std::mutex> lock(m_logMutex);
        m_log.push_back(line);
    });
    ASSERT_TRUE(m_broker.Start());
    m_client = std::make_unique<CTestClient>(m_broker.Port());
    ASSERT_TRUE(m_client->Connected());
}

void ServerTest::TearDown() {
    StopServer();
    m_sims.clear();
    m_client.reset();
    m_broker.Stop();
    SetServerLogSink({});
    SetLinkTiming(LinkTiming{});
}

CSimEnd& ServerTest::AddSim(const std::string& id, LinkKind kind) {
    // Held by pointer so that the reference returned stays valid when the vector grows.
    m_sims.push_back(std::make_unique<CSimEnd>(id, kind));
    return *m_sims.back();
}

ServerConfig ServerTest::Config() const {
    ServerConfig config;
    config.broker.strHost = "127.0.0.1";
    config.broker.nPort = m_broker.Port();
    config.broker.strClientId = "mq5830d-test";
    for (const auto& end : m_sims) config.switchers.push_back(end->config);
    return config;
}

void ServerTest::StartServer(const std::function<void(ServerConfig&)>& edit) {
    ServerConfig config = Config();
    // `edit` works on a copy: the simulators' own tables stay as they were, and a later Config()
    // does not show the change.
    if (edit) edit(config);
    m_server = std::make_unique<CServer>(std::move(config), FAST_BROKER_BACKOFF);
    m_server->SetVersion("9.8.7");
    if (m_reloader) m_server->SetReloader(m_reloader);
    // Written on the server's thread, so read m_nRunResult after StopServer has joined it.
    m_thread = std::thread([this] { m_nRunResult = m_server->Run(); });
}

void ServerTest::StopServer() {
    // Lets a test stop the server itself and TearDown call this again.
    if (!m_server) return;
    m_server->Stop();
    m_thread.join();
    m_server.reset();
}

std::vector<std::string> ServerTest::LogLines() const {
    std::lock_guard<std::mutex> lock(m_logMutex);
    return m_log;
}

bool ServerTest::Logged(const std::string& part) const {
    for (const std::string& line : LogLines())
        if (line.find(part) != std::string::npos) return true;
    return false;
}
