#include "PanelFixture.h"

#include "links/UsbPort.h"
#include "platform/HidDevice.h"
#include "platform/LinkTiming.h"
#include "protocol/LinkBuffer.h"

// One case per row of the kinds' table.
const std::vector<LinkCase> kAllLinks = [] {
    std::vector<LinkCase> cases;
    for (const LinkKindRow& row : LinkKindTable()) cases.push_back({row.szWord, row.eKind, row.nLinkType, row.eKind});
    return cases;
}();

void PanelControllerTest::SetUp() {
    SetLinkTiming(LinkTiming{});
    // Wakes the view's loop whenever the device sees or answers a frame.
    m_sw.SetRecordListener([this](const SimFrameRecord&) { m_view.Wake(); });
}

void PanelControllerTest::TearDown() {
    m_panel.reset();  // closes an open link first
    m_sw.SetRecordListener({});
    if (m_hid) SetHidBackend(nullptr);
    if (m_tcp) m_tcp->Stop();
    if (m_pty) m_pty->Stop();
    SetLinkTiming(LinkTiming{});
}

void PanelControllerTest::StartSimulator(LinkKind link) {
    switch (link) {
        case LinkKind::Serial:
            m_pty = std::make_unique<CSimPty>(m_sw);
            ASSERT_EQ(m_pty->Start(), 1);
            break;
        case LinkKind::Usb:
            m_hid = std::make_unique<CSimHidBackend>(m_sw);
            SetHidBackend(m_hid.get());
            break;
        case LinkKind::Tcp:
            m_tcp = std::make_unique<CSimTcpServer>(m_sw);
            ASSERT_EQ(m_tcp->Start(), 1);
            break;
    }
}

void PanelControllerTest::MakeController() {
    m_panel.reset();
    m_view.DropPosted();
    m_panel = std::make_unique<CPanelController>(m_view, &m_store);
    m_view.pController = m_panel.get();
    // The loopback address from the start: a reconnect or a connect no test aims never
    // reaches the built-in address, a real switcher's.
    m_panel->SetIpAddress("127.0.0.1");
    if (m_tcp) m_panel->SetNetPort(m_tcp->Port());
}

void PanelControllerTest::Press(LinkKind link) {
    switch (link) {
        case LinkKind::Serial:
            m_panel->OnSerialConnect(m_pty ? m_pty->PcPortName() : std::string("ttyMQ5830-absent"));
            break;
        case LinkKind::Usb:
            m_panel->OnUsbConnect();
            break;
        case LinkKind::Tcp:
            m_panel->OnNetConnect("127.0.0.1");
            break;
    }
}

bool PanelControllerTest::Connect(LinkKind link) {
    Press(link);
    const bool bConnected = m_view.RunUntil([this] {
        return m_view.nProgress == 2 && m_panel->LastSnapshot().bStateKnown == 1;
    });
    // The worker tells the device's state under the connection's lock: its news is posted
    // by the time the state reads as known, and the view shows it once it has run.
    m_view.RunPosted();
    return bConnected;
}

bool PanelControllerTest::WaitClosed(int timeoutMs) {
    return m_view.RunUntil(
        [this] {
            return !m_panel->IsOpening() && !m_panel->IsClosing() &&
                   m_panel->LinkType() == LINK_NONE;
        },
        timeoutMs);
}

int PanelControllerTest::DeviceWrites() const {
    int n = 0;
    for (const SimFrameRecord& r : m_sw.Records()) n += r.bFromPc && r.nCmd == CMD_WRITE ? 1 : 0;
    return n;
}

int PanelControllerTest::VersionQueries() const {
    int n = 0;
    for (const SimFrameRecord& r : m_sw.Records())
        n += r.bFromPc && r.nCmd == CMD_READ && r.nBlock == 1 ? 1 : 0;
    return n;
}

void PanelControllerTest::LoseTheLink(LinkKind link) {
    SetLinkTiming(LinkTiming::Shrunk(10));
    ASSERT_NO_FATAL_FAILURE(StartSimulator(link));
    MakeController();
    m_panel->SetAutoReconnect(true);
    m_sw.SetScenario("normal");
    ASSERT_TRUE(Connect(link));
    m_sw.SetScenario("silent");
    ASSERT_TRUE(m_view.RunUntil(
        [this] {
            return m_panel->IsReconnecting() && !m_panel->IsClosing() && !m_panel->IsOpening();
        },
        60000));
}
