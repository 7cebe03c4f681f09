// The panel controller against the simulated switcher on every link, with a view that
// records what it is asked to show: connecting, switching, following the device, the
// answer to the version check, a lost link and its news.
#include "PanelFixture.h"
#include "links/UsbPort.h"
#include "platform/LinkTiming.h"
#include "platform/SharedValue.h"
#include "protocol/LinkBuffer.h"
#include "ConnectionTestPeer.h"

namespace {

LinkKind Others(LinkKind own, int i) {
    const LinkKind all[] = {LinkKind::Serial, LinkKind::Usb, LinkKind::Tcp};
    int n = 0;
    for (LinkKind link : all)
        if (link != own && n++ == i) return link;
    return own;
}

}  // namespace

// At the device's own timing: the connect as the operator sees it, a switch that reaches
// the device, the disconnect, and what is kept of the connect.
TEST_P(PanelLinkTest, ConnectsSwitchesAndDisconnects) {
    const LinkCase& link = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartSimulator(link.eLink));
    MakeController();

    Press(link.eLink);
    EXPECT_TRUE(m_panel->IsOpening());
    EXPECT_EQ(m_view.nBusy, 1);
    EXPECT_FALSE(m_view.LookOf(link.eButton).bEnabled) << "no click while the link opens";
    ASSERT_TRUE(m_view.RunUntil([this] { return m_view.nOpensEnded == 1; }));
    EXPECT_EQ(m_panel->LinkType(), link.nLinkType);
    EXPECT_EQ(m_view.nBusy, 0);
    EXPECT_EQ(m_view.nProgressUpper, 2);
    EXPECT_EQ(m_view.LookOf(link.eButton).nState, 1);
    EXPECT_TRUE(m_view.LookOf(link.eButton).bRed);
    EXPECT_TRUE(m_view.LookOf(link.eButton).bEnabled);
    for (int i : {0, 1}) EXPECT_FALSE(m_view.LookOf(Others(link.eButton, i)).bEnabled);

    ASSERT_TRUE(m_view.RunUntil([this] {
        return m_view.nProgress == 2 && m_panel->LastSnapshot().bStateKnown == 1;
    }));
    m_view.RunPosted();
    EXPECT_EQ(m_view.nRouting, ROUTING_A);
    EXPECT_EQ(m_panel->OnSwitch(), ROUTING_B);
    ASSERT_TRUE(m_view.RunUntil([this] { return m_sw.Routing() == ROUTING_B; }));
    ASSERT_TRUE(
        m_view.RunUntil([this] { return CConnectionTestPeer::Snapshot(m_panel->Connection()).bSwitchPending == 0; }));

    Press(link.eLink);
    EXPECT_TRUE(m_panel->IsClosing());
    EXPECT_EQ(m_view.nBusy, 1);
    ASSERT_TRUE(WaitClosed());
    EXPECT_EQ(m_view.nBusy, 0);
    EXPECT_EQ(m_view.LookOf(link.eButton).nState, 0);
    EXPECT_FALSE(m_view.LookOf(link.eButton).bRed);
    EXPECT_TRUE(m_view.AllEnabled());
    EXPECT_EQ(m_view.nProgress, 0);
    EXPECT_EQ(CConnectionTestPeer::QueueSize(m_panel->Connection()), 0);
    EXPECT_TRUE(m_view.messages.empty());

    // The port and the address of a connect that opened are kept.
    std::map<std::string, std::string> kept;
    if (link.eLink == LinkKind::Serial) kept[KEY_PORT] = m_pty->PcPortName();
    if (link.eLink == LinkKind::Tcp) kept[KEY_IP_ADDRESS] = "127.0.0.1";
    EXPECT_EQ(m_store.values, kept);
}

// A link that cannot be opened shows its message and changes nothing else; nothing of it
// is kept.
TEST_P(PanelLinkTest, ALinkThatCannotOpenShowsItsMessageOnly) {
    const LinkCase& link = GetParam();
    SetLinkTiming(LinkTiming::Shrunk(10));
    ASSERT_NO_FATAL_FAILURE(StartSimulator(link.eLink));
    MakeController();
    if (m_hid) m_hid->SetPresent(false);
    if (m_tcp) m_tcp->Stop();  // its port now refuses
    if (m_pty) m_pty.reset();  // Press then names a port that is not there

    Press(link.eLink);
    ASSERT_TRUE(WaitClosed());
    ASSERT_EQ(m_view.messages.size(), 1u);
    EXPECT_EQ(m_view.messages[0].eId, PanelMessageId::OpenError);
    EXPECT_EQ(m_view.messages[0].nLinkType, link.nLinkType);
    EXPECT_EQ(m_view.messages[0].bAdvice, link.eLink != LinkKind::Tcp)
        << "the serial port and USB advise on access";
    EXPECT_EQ(m_view.nBusy, 0);
    EXPECT_TRUE(m_view.AllEnabled());
    EXPECT_EQ(m_view.LookOf(link.eButton).nState, 0);
    EXPECT_EQ(m_view.nProgressUpper, 0) << "no version query was queued";
    EXPECT_TRUE(m_store.values.empty());

    // An empty port box opens nothing, and has no advice to give.
    if (link.eLink != LinkKind::Serial) return;
    m_panel->OnSerialConnect("");
    ASSERT_EQ(m_view.messages.size(), 2u);
    EXPECT_FALSE(m_view.messages[1].bAdvice);
    EXPECT_FALSE(m_panel->IsOpening());
}

// A lost link comes back by itself with auto-reconnect on: the frame blinks and only its
// button takes a click meanwhile. The routing the device holds is not changed by the
// reconnect, even when it changed while the link was down.
TEST_P(PanelLinkTest, ALostLinkComesBackByItself) {
    const LinkCase& link = GetParam();
    ASSERT_NO_FATAL_FAILURE(LoseTheLink(link.eLink));
    EXPECT_TRUE(m_view.TimerRunning(PanelTimer::Blink));
    EXPECT_TRUE(m_view.LookOf(link.eButton).bEnabled);
    for (int i : {0, 1}) EXPECT_FALSE(m_view.LookOf(Others(link.eButton, i)).bEnabled);
    ASSERT_TRUE(m_view.RunUntil([&] { return m_view.LookOf(link.eButton).bRed; }));
    ASSERT_TRUE(m_view.RunUntil([&] { return !m_view.LookOf(link.eButton).bRed; }));

    m_sw.SetRouting(ROUTING_B);  // switched at the unit while the link was down
    m_sw.ClearRecords();
    m_sw.SetScenario("normal");
    ASSERT_TRUE(m_view.RunUntil(
        [this] { return !m_panel->IsReconnecting() && m_view.nProgress == 2; }, 60000));
    ASSERT_TRUE(m_view.RunUntil([this] { return m_view.nRouting == ROUTING_B; }));
    EXPECT_EQ(m_sw.Routing(), ROUTING_B);
    EXPECT_EQ(DeviceWrites(), 0) << "the reconnect wrote to the device";
    EXPECT_FALSE(m_view.TimerRunning(PanelTimer::Reconnect));
    EXPECT_FALSE(m_view.TimerRunning(PanelTimer::Blink));
    EXPECT_EQ(m_view.LookOf(link.eButton).nState, 1);
    EXPECT_TRUE(m_view.LookOf(link.eButton).bRed);
    EXPECT_TRUE(m_view.messages.empty());

    // The operator's press ends a link that came back like any other.
    Press(link.eLink);
    ASSERT_TRUE(WaitClosed());
    EXPECT_FALSE(m_panel->IsReconnecting());
}

INSTANTIATE_TEST_SUITE_P(Links, PanelLinkTest, ::testing::ValuesIn(kAllLinks),
                         [](const auto& info) { return std::string(info.param.szName); });

// Every refusal closes the link and names its reason; a refused device never sees a write.
TEST_F(PanelControllerTest, ARefusedDeviceIsClosedWithItsMessage) {
    struct Case {
        const char* szScenario;
        PanelMessageId eId;
        HandshakeVerdict eVerdict;
    };
    const Case cases[] = {
        {"slave", PanelMessageId::SlaveVersion, HandshakeVerdict::Accepted},
        {"version-high", PanelMessageId::VersionRefused, HandshakeVerdict::VersionTooHigh},
        {"version-low", PanelMessageId::VersionRefused, HandshakeVerdict::VersionTooLow},
        {"foreign-tag", PanelMessageId::VersionRefused, HandshakeVerdict::TagMissing},
    };
    SetLinkTiming(LinkTiming::Shrunk(4));
    ASSERT_NO_FATAL_FAILURE(StartSimulator(LinkKind::Tcp));
    MakeController();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szScenario);
        m_view.messages.clear();
        m_sw.SetScenario(c.szScenario);
        Press(LinkKind::Tcp);
        ASSERT_TRUE(m_view.RunUntil([this] { return !m_view.messages.empty(); }));
        ASSERT_TRUE(WaitClosed());
        ASSERT_EQ(m_view.messages.size(), 1u);
        EXPECT_EQ(m_view.messages[0].eId, c.eId);
        if (c.eId == PanelMessageId::VersionRefused) {
            EXPECT_EQ(m_view.messages[0].eVerdict, c.eVerdict);
        }
        EXPECT_EQ(m_view.nProgress, 0);
        EXPECT_EQ(m_view.LookOf(LinkKind::Tcp).nState, 0);
    }
    // The refusal names the range the device would need.
    EXPECT_EQ(m_panel->VersionMessage(HandshakeVerdict::VersionTooLow).strDevTag, "KQ-DV1");

    // A host that turns into a slave while polled is refused by its state report.
    m_view.messages.clear();
    m_sw.SetScenario("normal");
    ASSERT_TRUE(Connect(LinkKind::Tcp));
    m_sw.SetRole(0);
    ASSERT_TRUE(m_view.RunUntil([this] { return !m_view.messages.empty(); }));
    EXPECT_EQ(m_view.messages[0].eId, PanelMessageId::SlaveRefused);
    ASSERT_TRUE(WaitClosed());
    EXPECT_EQ(CConnectionTestPeer::Snapshot(m_panel->Connection()).nRole, 1);
    EXPECT_EQ(DeviceWrites(), 0);
}

// News a link posted acts only while that link is the open one: a late link-lost leaves a
// link opened since alone, a late version result queues nothing with no link open, a late
// box is dropped. A box posted while no link ran (an open that failed) is shown.
TEST_F(PanelControllerTest, LateNewsOfAClosedLinkIsDropped) {
    SetLinkTiming(LinkTiming::Shrunk(4));
    ASSERT_NO_FATAL_FAILURE(StartSimulator(LinkKind::Tcp));
    MakeController();
    ASSERT_TRUE(Connect(LinkKind::Tcp));
    // As the worker would tell them, just before a close that ends before the view gets
    // to them; a new link is opening when they arrive.
    m_panel->OnLinkLost(LINK_WIFI, LinkFailure::NoAnswer, "receive: timed out");
    m_panel->OnLinkMessage("", "late", LinkMessageKind::Plain);
    ASSERT_EQ(m_panel->CloseLink(), 1);
    m_panel->FinishCloseLink();
    ASSERT_TRUE(Connect(LinkKind::Tcp));
    m_view.RunFor(50);
    EXPECT_EQ(m_panel->LinkType(), LINK_WIFI);
    EXPECT_FALSE(m_panel->IsClosing());
    EXPECT_TRUE(m_view.messages.empty());

    Press(LinkKind::Tcp);
    ASSERT_TRUE(WaitClosed());
    m_panel->OnHandshake(HandshakeVerdict::Accepted, ConnectionSnapshot());
    m_panel->OnLinkMessage("Application Error", "after", LinkMessageKind::Error);
    m_view.RunFor(50);
    EXPECT_EQ(CConnectionTestPeer::QueueSize(m_panel->Connection()), 0);
    EXPECT_EQ(m_view.nProgress, 0);
    ASSERT_EQ(m_view.messages.size(), 1u);
    EXPECT_EQ(m_view.messages[0].strText, "after");
    EXPECT_EQ(m_view.messages[0].eKind, PanelBoxKind::Error);
}

// A routing changed at the unit's front panel is shown; a click made before the device's
// state is known is never written.
TEST_F(PanelControllerTest, TheDevicesRoutingIsShownAndWins) {
    SetLinkTiming(LinkTiming::Shrunk(4));
    ASSERT_NO_FATAL_FAILURE(StartSimulator(LinkKind::Usb));
    MakeController();
    EXPECT_EQ(m_panel->OnSwitch(), ROUTING_B);  // no link open
    Press(LinkKind::Usb);
    EXPECT_EQ(m_panel->OnSwitch(), ROUTING_A);  // while the link opens
    EXPECT_EQ(m_panel->OnSwitch(), ROUTING_B);
    ASSERT_TRUE(m_view.RunUntil([this] {
        return m_view.nProgress == 2 && m_panel->LastSnapshot().bStateKnown == 1;
    }));
    m_view.RunFor(200);
    EXPECT_EQ(DeviceWrites(), 0);
    EXPECT_EQ(m_sw.Routing(), ROUTING_A);
    EXPECT_EQ(m_view.nRouting, ROUTING_A);

    m_sw.SetRouting(ROUTING_B);
    ASSERT_TRUE(m_view.RunUntil([this] { return m_view.nRouting == ROUTING_B; }));
    EXPECT_EQ(m_panel->LinkType(), LINK_USB);
}

// The system's word that the switcher was unplugged reaches the USB link: its device flag
// drops, so its next failure gives the link up without searching again. Another device's
// removal changes nothing.
TEST_F(PanelControllerTest, TheSwitchersRemovalReachesTheUsbLink) {
    SetLinkTiming(LinkTiming::Shrunk(4));
    ASSERT_NO_FATAL_FAILURE(StartSimulator(LinkKind::Usb));
    MakeController();
    ASSERT_TRUE(Connect(LinkKind::Usb));
    CUsbPort& usb = CConnectionTestPeer::Usb(m_panel->Connection());
    ASSERT_EQ(usb.DeviceOpen(), 1);

    m_panel->OnDeviceRemoved("/dev/hidraw-other");
    EXPECT_EQ(usb.DeviceOpen(), 1);
    m_hid->SetPresent(false);
    m_panel->OnDeviceRemoved(usb.DevicePath());
    EXPECT_EQ(usb.DeviceOpen(), 0);
    ASSERT_TRUE(WaitClosed(60000));
    EXPECT_TRUE(m_view.messages.empty());
}

// The operator's press on the lost link's button stops the trying: several intervals later
// nothing has opened, though the device is back. Without auto-reconnect a lost link stays
// closed.
TEST_F(PanelControllerTest, TheOperatorsPressStopsTheTrying) {
    ASSERT_NO_FATAL_FAILURE(LoseTheLink(LinkKind::Tcp));
    Press(LinkKind::Tcp);
    EXPECT_FALSE(m_panel->IsReconnecting());
    ASSERT_TRUE(WaitClosed());
    m_sw.SetScenario("normal");
    const int queries = VersionQueries();
    m_view.RunFor(3 * Timing().nPanelReconnectInterval);
    EXPECT_EQ(VersionQueries(), queries);
    EXPECT_TRUE(m_view.AllEnabled());
    EXPECT_FALSE(m_view.LooksConnected(LinkKind::Tcp));

    m_panel->SetAutoReconnect(false);
    ASSERT_TRUE(Connect(LinkKind::Tcp));
    m_sw.SetScenario("silent");
    ASSERT_TRUE(m_view.RunUntil([this] { return m_panel->LinkType() == LINK_NONE; }, 60000));
    ASSERT_TRUE(WaitClosed());
    EXPECT_FALSE(m_panel->IsReconnecting());
    EXPECT_TRUE(m_view.messages.empty());
}

// The port box at start-up, the same for every window: sorted labels, "NULL" alone for a
// machine without ports; the kept port first, then the preferred one, then the first USB
// port in list order, then the first item; every name whole and in any case.
TEST(PanelStartupPorts, ChooseKeptThenPreferredThenUsbThenFirst) {
    const SerialPortList ports = {{"/dev/ttyUSB12", "ttyUSB12", "ttyUSB12", 1, ""},
                                  {"/dev/ttyS0", "ttyS0", "ttyS0", 0, ""},
                                  {"/dev/ttyACM1", "ttyACM1", "ttyACM1", 1, ""},
                                  {"", "", "", 1, "no label"}};
    const std::vector<std::string> sorted = {"ttyACM1", "ttyS0", "ttyUSB12"};
    const struct {
        const char* szName;
        std::string strPreferred;
        std::string strKept;
        const char* szChosen;
    } cases[] = {
        {"kept wins", "ttyS0", "TTYACM1", "ttyACM1"},
        {"a kept port that is gone", "ttyS0", "ttyUSB1", "ttyS0"},
        {"no prefix match", "ttyUSB1", "", "ttyUSB12"},  // the first USB port, not by prefix
        {"the first USB port", "", "", "ttyUSB12"},
    };
    for (const auto& c : cases) {
        const PanelPortChoice choice = CPanelController::StartupPorts(ports, c.strPreferred, c.strKept);
        EXPECT_EQ(choice.labels, sorted) << c.szName;
        ASSERT_LT(choice.nChosen, choice.labels.size()) << c.szName;
        EXPECT_EQ(choice.labels[choice.nChosen], c.szChosen) << c.szName;
    }
    const SerialPortList noUsb = {{"/dev/ttyS1", "ttyS1", "ttyS1", 0, ""}, {"/dev/ttyS0", "ttyS0", "ttyS0", 0, ""}};
    const PanelPortChoice first = CPanelController::StartupPorts(noUsb, "", "");
    EXPECT_EQ(first.labels[first.nChosen], "ttyS0");
    const PanelPortChoice none = CPanelController::StartupPorts({}, "ttyS0", "ttyS0");
    EXPECT_EQ(none.labels, std::vector<std::string>{NULL_PORT_ITEM});
    EXPECT_EQ(none.nChosen, 0u);
}
