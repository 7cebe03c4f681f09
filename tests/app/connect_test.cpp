// Connecting, disconnecting, switching and following the device over the three links,
// against the simulated switcher, by clicking the window's own buttons.
#include <QAbstractButton>
#include <cstdio>
#include <fstream>
#include <QApplication>
#include <QElapsedTimer>
#include <QComboBox>
#include <QTimer>
#include <QLineEdit>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include "PanelFixture.h"
#include "app/WindowTestPeer.h"
#include "app/AppGlobals.h"
#include "app/ControlIds.h"
#include "controls/BitButton.h"
#include "controls/GradientProgressCtrl.h"
#include "controls/SxGroupBox.h"
#include "links/NetPort.h"
#include "links/UsbPort.h"
#include "platform/DeviceMonitor.h"
#include "platform/HidDevice.h"
#include "platform/LinkTiming.h"
#include "platform/SharedValue.h"
#include "app/WindowMessages.h"
#include "ConnectionTestPeer.h"

namespace {

struct LinkCase {
    const char* szName;
    int nButton;
    int nGroup;
    int nLinkType;
    int nOthers[2];
};

const LinkCase kLinks[] = {
    {"serial", IDC_SERIAL_CONNECT, IDC_SERIAL_GROUP, LINK_COM, {IDC_USB_CONNECT, IDC_NET_CONNECT}},
    {"usb", IDC_USB_CONNECT, IDC_USB_GROUP, LINK_USB, {IDC_SERIAL_CONNECT, IDC_NET_CONNECT}},
    {"network", IDC_NET_CONNECT, IDC_NET_GROUP, LINK_WIFI, {IDC_SERIAL_CONNECT, IDC_USB_CONNECT}},
};

void PrintTo(const LinkCase& link, std::ostream* os) { *os << link.szName; }

constexpr COLORREF kRed = RGB(255, 0, 1);
constexpr COLORREF kNearBlack = RGB(0, 0, 1);

COLORREF Line1(CSxGroupBox* group) {
    COLORREF one = 0, two = 0;
    group->GetColors(one, two);
    EXPECT_EQ(one, two);
    return one;
}

class LinkTest : public PanelTest, public ::testing::WithParamInterface<LinkCase> {};

// A port on 127.0.0.1 where nothing listens.
int ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// A HID system with no devices at all.
class CNoHidDevices : public CHidBackend {
public:
    std::vector<HidDeviceInfo> Enumerate() override { return {}; }
    int GetAttributes(const std::string&, HidDeviceInfo&) override { return 0; }
    std::unique_ptr<CHidHandle> OpenForRead(const std::string&) override { return nullptr; }
    std::unique_ptr<CHidHandle> OpenForWrite(const std::string&) override { return nullptr; }
};

// Counts the ticks of a 10 ms timer on the window's thread while `during` holds, and notes
// whether any connect button was enabled at such a tick.
struct CLiveWatch {
    CLiveWatch(std::function<bool()> during, std::function<bool(int)> enabled) {
        QObject::connect(&tick, &QTimer::timeout, [this, during, enabled] {
            if (!during()) return;
            ++nTicks;
            for (int id : {IDC_SERIAL_CONNECT, IDC_USB_CONNECT, IDC_NET_CONNECT})
                bButtonEnabled = bButtonEnabled || enabled(id);
        });
        tick.start(10);
    }
    QTimer tick;
    int nTicks = 0;
    bool bButtonEnabled = false;
};

}  // namespace

// Real link timing: the connection and the disconnection as the operator sees them.
TEST_P(LinkTest, ConnectsAndDisconnects) {
    const LinkCase& link = GetParam();
    StartWindow();

    Click(link.nButton);
    EXPECT_EQ(m_dlg->LinkType(), link.nLinkType);
    EXPECT_EQ(Progress()->GetLower(), 0);
    EXPECT_EQ(Progress()->GetUpper(), 2);
    EXPECT_EQ(Button(link.nButton)->GetState(), 1);
    EXPECT_EQ(Line1(Group(link.nGroup)), kRed);
    for (int other : link.nOthers) EXPECT_FALSE(Button(other)->isEnabled()) << other;

    ASSERT_TRUE(WaitUntil([this] { return Progress()->GetPos() == 2; })) << link.szName;
    EXPECT_TRUE(Boxes().empty());

    ASSERT_TRUE(Disconnect(link.nButton));
    EXPECT_EQ(Button(link.nButton)->GetState(), 0);
    EXPECT_EQ(Line1(Group(link.nGroup)), kNearBlack);
    for (int other : link.nOthers) EXPECT_TRUE(Button(other)->isEnabled()) << other;
    EXPECT_EQ(Progress()->GetPos(), 0);
    EXPECT_EQ(CConnectionTestPeer::Snapshot(m_dlg->Session()).nRole, 1);
    EXPECT_EQ(CConnectionTestPeer::QueueSize(m_dlg->Session()), 0);
}

// The operator's switch reaches the device over each link.
TEST_P(LinkTest, SwitchReachesTheDevice) {
    SetLinkTiming(LinkTiming::Shrunk(4));
    StartWindow();
    ASSERT_TRUE(Connect(GetParam().nButton));

    Click(IDC_SWITCH);
    EXPECT_EQ(Button(IDC_SWITCH)->GetState(), 1);
    ASSERT_TRUE(WaitUntil([this] { return m_sim->Switcher().Routing() == 1; }));
    ASSERT_TRUE(WaitUntil([this] { return CConnectionTestPeer::Snapshot(m_dlg->Session()).bSwitchPending == 0; }));
    EXPECT_EQ(Button(IDC_SWITCH)->GetState(), 1);
}

INSTANTIATE_TEST_SUITE_P(Links, LinkTest, ::testing::ValuesIn(kLinks),
                         [](const auto& info) { return std::string(info.param.szName); });

// A link that cannot be opened shows its text and changes nothing else.
TEST_F(PanelTest, FailedOpenShowsTheLinksMessageOnly) {
    struct Case {
        const char* szName;
        int nButton;
        const char* szChinese;
    };
    const Case cases[] = {
        {"serial", IDC_SERIAL_CONNECT, "不能打开串口"},
        {"usb", IDC_USB_CONNECT, "不能打开USB"},
        {"network", IDC_NET_CONNECT, "不能打开WIFI网络"},
    };
    CNoHidDevices noDevices;
    StartWindow(false);
    SetHidBackend(&noDevices);
    g_nNetPort = ClosedPort();
    m_dlg->findChild<QLineEdit*>(QStringLiteral("1005"))->setText(QStringLiteral("127.0.0.1"));
    auto* ports = qobject_cast<QComboBox*>(m_dlg->GetDlgItem(IDC_PORT_COMBO));
    ports->addItem(QStringLiteral("ttyMQ5830-absent"));
    ports->setCurrentIndex(ports->count() - 1);

    for (const Case& c : cases) {
        m_boxes.clear();
        Click(c.nButton);
        ProcessPending();
        ASSERT_EQ(Boxes().size(), 1u) << c.szName;
        EXPECT_EQ(Boxes()[0].strText, c.szChinese);
        EXPECT_EQ(Boxes()[0].strCaption, "mq5830-panel");
        EXPECT_EQ(m_dlg->LinkType(), LINK_NONE);
        EXPECT_EQ(Progress()->GetPos(), 0);
        for (int id : {IDC_SERIAL_CONNECT, IDC_USB_CONNECT, IDC_NET_CONNECT}) {
            EXPECT_TRUE(Button(id)->isEnabled());
            EXPECT_EQ(Button(id)->GetState(), 0);
        }
    }
    EXPECT_EQ(g_strIpAddress, "127.0.0.1");
}

// A routing changed at the unit's front panel turns the face and resets the command box.
TEST_F(PanelTest, RoutingChangedAtTheDeviceTurnsTheFace) {
    SetLinkTiming(LinkTiming::Shrunk(4));
    StartWindow();
    ASSERT_TRUE(Connect(IDC_NET_CONNECT));
    auto* commands = qobject_cast<QComboBox*>(m_dlg->GetDlgItem(IDC_COMMAND_COMBO));
    commands->setCurrentIndex(2);
    CWindowTestPeer::OnCommandSelChange(*m_dlg);
    ASSERT_EQ(CWindowTestPeer::CommandSel(*m_dlg), 2);

    m_sim->Switcher().SetRouting(1);
    ASSERT_TRUE(WaitUntil([this] { return Button(IDC_SWITCH)->GetState() == 1; }));
    EXPECT_EQ(CWindowTestPeer::CommandSel(*m_dlg), 0);
    EXPECT_EQ(commands->currentIndex(), 0);
    EXPECT_EQ(Text(IDC_COMMAND_CODE), "6a 6a 6a 01 01 01");
    EXPECT_EQ(m_dlg->LinkType(), LINK_WIFI);
}

// A unit that turns out to be a slave is refused, at the version check or by a state report.
TEST_F(PanelTest, SlaveUnitClosesTheLinkWithItsMessage) {
    SetLinkTiming(LinkTiming::Shrunk(4));
    StartWindow();
    m_sim->Switcher().SetScenario("slave");
    Click(IDC_NET_CONNECT);
    ASSERT_TRUE(WaitUntil([this] { return !Boxes().empty(); }));
    EXPECT_EQ(Boxes()[0].strText, "PC不能连接从机！");
    EXPECT_TRUE(WaitLinkClosed());
    EXPECT_EQ(Progress()->GetPos(), 0);

    m_boxes.clear();
    m_sim->Switcher().SetScenario("normal");
    ASSERT_TRUE(Connect(IDC_NET_CONNECT));
    m_sim->Switcher().SetRole(0);
    ASSERT_TRUE(WaitUntil([this] { return !Boxes().empty(); }));
    EXPECT_EQ(Boxes()[0].strText, "PC不能连接从机器！");
    EXPECT_TRUE(WaitLinkClosed());
    EXPECT_EQ(CConnectionTestPeer::Snapshot(m_dlg->Session()).nRole, 1);
    EXPECT_EQ(Button(IDC_NET_CONNECT)->GetState(), 0);
}

// Versions out of range close the link and name the versions that would connect.
TEST_F(PanelTest, RefusedVersionsNameTheAcceptedRange) {
    struct Case {
        const char* szScenario;
        const char* szFrom;
        const char* szTo;
    };
    const Case cases[] = {
        {"version-high", "KQ-SV4.00到KQ-SV4.99", "PC软件版本比机器版本号低"},
        {"version-low", "KQ-DV1.00到KQ-DV1.99", "机器版本比PC软件版本号低"},
    };
    SetLinkTiming(LinkTiming::Shrunk(4));
    StartWindow();
    for (const Case& c : cases) {
        m_boxes.clear();
        m_sim->Switcher().SetScenario(c.szScenario);
        Click(IDC_NET_CONNECT);
        ASSERT_TRUE(WaitUntil([this] { return !Boxes().empty(); })) << c.szScenario;
        EXPECT_NE(Boxes()[0].strText.find(c.szFrom), std::string::npos) << Boxes()[0].strText;
        EXPECT_EQ(Boxes()[0].strText.rfind(c.szTo, 0), 0u) << Boxes()[0].strText;
        EXPECT_TRUE(WaitLinkClosed());
        EXPECT_EQ(Progress()->GetPos(), 0);
        EXPECT_EQ(CConnectionTestPeer::QueueSize(m_dlg->Session()), 0);
    }
}

// A version block without the tag closes the link with a message that says so.
TEST_F(PanelTest, MissingVersionTagClosesWithARealMessage) {
    SetLinkTiming(LinkTiming::Shrunk(4));
    StartWindow();
    m_sim->Switcher().SetScenario("foreign-tag");
    Click(IDC_NET_CONNECT);
    ASSERT_TRUE(WaitUntil([this] { return !Boxes().empty(); }));
    EXPECT_NE(Boxes()[0].strText.find("没有返回版本号"), std::string::npos) << Boxes()[0].strText;
    EXPECT_TRUE(WaitLinkClosed());
}

// A link lost for good closes without any message.
TEST_F(PanelTest, LostLinkClosesSilently) {
    SetLinkTiming(LinkTiming::Shrunk(20));
    StartWindow();
    ASSERT_TRUE(Connect(IDC_SERIAL_CONNECT));
    m_sim->Switcher().SetScenario("silent");
    ASSERT_TRUE(WaitUntil([this] { return m_dlg->LinkType() == LINK_NONE; }, 60000));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Button(IDC_SERIAL_CONNECT)->GetState(), 0);
    EXPECT_TRUE(Button(IDC_NET_CONNECT)->isEnabled());
    EXPECT_EQ(Progress()->GetPos(), 0);
}

// What a closed link posted never acts: no poll queued with no link open, and a late
// link-closed leaves a link opened since alone.
TEST_F(PanelTest, LateMessagesOfAClosedLinkAreDropped) {
    SetLinkTiming(LinkTiming::Shrunk(4));
    StartWindow();
    Click(IDC_NET_CONNECT);
    CWindowTestPeer::PostMessage(*m_dlg, WM_VERSION_RESULT, static_cast<intptr_t>(HandshakeVerdict::Accepted), 0);
    CWindowTestPeer::PostMessage(*m_dlg, WM_LINK_CLOSED, 1, 0);
    ASSERT_TRUE(Disconnect(IDC_NET_CONNECT));  // closed before the window saw either message
    Click(IDC_NET_CONNECT);  // a new link
    ProcessPending();
    EXPECT_EQ(m_dlg->LinkType(), LINK_WIFI);
    EXPECT_EQ(Button(IDC_NET_CONNECT)->GetState(), 1);
    EXPECT_TRUE(WaitUntil([this] { return Progress()->GetPos() == 2; }));

    // With no link open a version result queues nothing.
    ASSERT_TRUE(Disconnect(IDC_NET_CONNECT));
    CWindowTestPeer::PostMessage(*m_dlg, WM_VERSION_RESULT, static_cast<intptr_t>(HandshakeVerdict::Accepted), 0);
    ProcessPending();
    EXPECT_EQ(CConnectionTestPeer::QueueSize(m_dlg->Session()), 0);
    EXPECT_EQ(Progress()->GetPos(), 0);
}

// A close request takes the window away at once, whatever its link is doing: open,
// opening to a device that does not answer, or closing. The link's close (the network
// link's pauses of seconds, at the device's timing) ends behind it, and only then does the
// window's run end; nothing of the link outlives it.
TEST_F(PanelTest, ClosingTheWindowGoesAtOnceAndItsLinkClosesBehindIt) {
    const struct {
        const char* szName;
        int nButton;
        bool bSilent;        // the device takes the connection and never answers
        bool bCloseFirst;    // the operator's disconnect is under way
    } cases[] = {
        {"network connected", IDC_NET_CONNECT, false, false},
        {"network connecting to a silent device", IDC_NET_CONNECT, true, false},
        {"network closing", IDC_NET_CONNECT, false, true},
        {"usb connected", IDC_USB_CONNECT, false, false},
    };
    for (const auto& c : cases) {
        StartWindow();
        if (c.bSilent) {
            m_sim->Switcher().SetScenario("silent");
            Click(c.nButton);
            ASSERT_EQ(m_dlg->LinkType() != LINK_NONE, true) << c.szName;
        } else {
            ASSERT_TRUE(Connect(c.nButton)) << c.szName;
        }
        if (c.bCloseFirst) {
            Click(c.nButton);
            ASSERT_TRUE(m_dlg->IsLinkClosing()) << c.szName;
        }
        bool finished = false;
        bool closedWhenFinished = false;
        QObject::connect(m_dlg.get(), &QDialog::finished, [&] { finished = true; });
        QObject::connect(m_dlg.get(), &CZELTO_DlgDlg::shutDown, [&] {
            closedWhenFinished = finished && m_dlg->LinkType() == LINK_NONE && !m_dlg->IsLinkClosing();
        });

        QElapsedTimer clock;
        clock.start();
        m_dlg->close();
        EXPECT_LT(clock.elapsed(), 1000) << c.szName << ": the close request waited for the link";
        EXPECT_FALSE(m_dlg->isVisible()) << c.szName;
        EXPECT_TRUE(finished) << c.szName;

        m_dlg->WaitUntilShutDown();
        EXPECT_LT(clock.elapsed(), 10000) << c.szName;
        EXPECT_TRUE(closedWhenFinished) << c.szName;
        EXPECT_EQ(m_dlg->LinkType(), LINK_NONE) << c.szName;
        EXPECT_EQ(CConnectionTestPeer::Usb(m_dlg->Session()).DeviceOpen(), 0) << c.szName;
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << c.szName;
        EXPECT_TRUE(Boxes().empty()) << c.szName << ": " << Boxes().front().strText;
        m_dlg.reset();
        m_sim.reset();
    }
}

// The network link pauses for seconds when it closes. The window's event loop runs on
// meanwhile (a 10 ms timer keeps ticking), the cursor shows the wait, no connect button
// can be pressed, and a message of the closing link is dropped. At the device's timing.
TEST_F(PanelTest, WindowStaysLiveWhileTheNetworkLinkCloses) {
    StartWindow();
    ASSERT_TRUE(Connect(IDC_NET_CONNECT));

    CLiveWatch watch([this] { return m_dlg->IsLinkClosing(); }, [this](int id) { return Button(id)->isEnabled(); });

    Click(IDC_NET_CONNECT);
    ASSERT_TRUE(m_dlg->IsLinkClosing());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    CWindowTestPeer::PostMessage(*m_dlg, WM_LINK_CLOSED, LINK_WIFI, 0);
    ASSERT_TRUE(WaitLinkClosed());

    EXPECT_GE(watch.nTicks, 10) << "the window's loop stalled during the close";
    EXPECT_FALSE(watch.bButtonEnabled);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    for (int id : {IDC_SERIAL_CONNECT, IDC_USB_CONNECT, IDC_NET_CONNECT}) EXPECT_TRUE(Button(id)->isEnabled());
    EXPECT_EQ(Button(IDC_NET_CONNECT)->GetState(), 0);
    // The dropped link-closed message did not touch the next link.
    EXPECT_TRUE(Connect(IDC_NET_CONNECT));
    EXPECT_EQ(m_dlg->LinkType(), LINK_WIFI);
}

// What the port box shows is what opens: a listed port, a bare name typed in, a whole
// path typed in; an empty box opens nothing.
TEST_F(PanelTest, TheTypedPortIsTheOneOpened) {
    SetLinkTiming(LinkTiming::Shrunk(4));
    StartWindow();
    auto* ports = qobject_cast<QComboBox*>(m_dlg->GetDlgItem(IDC_PORT_COMBO));
    ASSERT_TRUE(ports->isEditable());
    const std::string bare = m_sim->PtyEntry().strLabel;
    const std::string path = "/dev/" + bare;
    ports->addItem(QStringLiteral("ttyMQ5830-absent"));
    ports->setCurrentIndex(ports->count() - 1);
    for (const std::string& typed : {bare, path}) {
        SCOPED_TRACE(typed);
        ports->setEditText(QString::fromStdString(typed));
        ASSERT_TRUE(Connect(IDC_SERIAL_CONNECT));
        EXPECT_EQ(CWindowTestPeer::Panel(*m_dlg).SerialPath(), path);
        ASSERT_TRUE(Disconnect(IDC_SERIAL_CONNECT));
    }
    m_boxes.clear();
    ports->setEditText(QString());
    Click(IDC_SERIAL_CONNECT);
    ProcessPending();
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].strText, "不能打开串口");
    EXPECT_EQ(m_dlg->LinkType(), LINK_NONE);
}

// The system's word that the switcher was unplugged reaches the window at once: the USB
// link's device flag drops, so its next failure gives the link up without searching
// again. Another device's removal changes nothing.
TEST_F(PanelTest, RemovalOfTheSwitcherIsHeardAtOnce) {
    CInjectedDeviceMonitor monitor;
    SetDeviceMonitor(&monitor);
    SetLinkTiming(LinkTiming::Shrunk(4));
    StartWindow();
    ASSERT_TRUE(Connect(IDC_USB_CONNECT));
    ASSERT_EQ(CConnectionTestPeer::Usb(m_dlg->Session()).DeviceOpen(), 1);

    monitor.Inject(DEVMON_ACTION_REMOVE, "/dev/hidraw-other");
    ProcessPending();
    EXPECT_EQ(CConnectionTestPeer::Usb(m_dlg->Session()).DeviceOpen(), 1);

    m_sim->Hid().SetPresent(false);
    monitor.Inject(DEVMON_ACTION_REMOVE, CConnectionTestPeer::Usb(m_dlg->Session()).DevicePath());
    ProcessPending();
    EXPECT_EQ(CConnectionTestPeer::Usb(m_dlg->Session()).DeviceOpen(), 0);
    // The link gives up at its next failure instead of after three.
    ASSERT_TRUE(WaitLinkClosed(60000));
    m_dlg.reset();
    SetDeviceMonitor(nullptr);
}

// Opening runs off the window's thread too: the USB link pauses a quarter of a second as
// it opens (the device's pacing), and the window's loop runs on meanwhile with the connect
// buttons waiting.
TEST_F(PanelTest, WindowStaysLiveWhileALinkOpens) {
    StartWindow();
    CLiveWatch watch([this] { return CWindowTestPeer::IsLinkOpening(*m_dlg); }, [this](int id) { return Button(id)->isEnabled(); });

    qobject_cast<QAbstractButton*>(m_dlg->GetDlgItem(IDC_USB_CONNECT))->click();
    ASSERT_TRUE(CWindowTestPeer::IsLinkOpening(*m_dlg));
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    ASSERT_TRUE(WaitUntil([this] { return Progress()->GetPos() == 2; }));
    EXPECT_GE(watch.nTicks, 5) << "the window's loop stalled during the open";
    EXPECT_FALSE(watch.bButtonEnabled);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(Button(IDC_USB_CONNECT)->GetState(), 1);
    EXPECT_TRUE(Button(IDC_USB_CONNECT)->isEnabled());
}

// Something typed in the port box that opens but is no serial port (a regular file,
// /dev/null) fails once and says so once: one box, naming the path and what it is, in
// each language; the failed set-up step's own box does not come on top of it.
TEST_F(PanelTest, ANonSerialPathGivesOneBoxSayingWhatItIs) {
    SetLinkTiming(LinkTiming::Shrunk(4));
    const std::string file = testing::TempDir() + "mq5830-not-a-port";
    { std::ofstream(file) << "host\n"; }
    const struct {
        std::string strTyped;
        int english;
        const char* szOpenError;
        const char* szWhat;
    } cases[] = {
        {file, 1, "Unable to Open COM-Port", "is not a serial port: it is a regular file"},
        {file, 0, "不能打开串口", "不是串口，而是普通文件"},
        {"/dev/null", 1, "Unable to Open COM-Port", "is not a serial port: it is a device that is no terminal"},
        {"/dev/null", 0, "不能打开串口", "不是串口，而是非终端设备"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strTyped + (c.english ? " english" : " chinese"));
        g_bEnglish = c.english;
        StartWindow(false);
        qobject_cast<QComboBox*>(m_dlg->GetDlgItem(IDC_PORT_COMBO))->setEditText(QString::fromStdString(c.strTyped));
        m_boxes.clear();
        Click(IDC_SERIAL_CONNECT);
        ProcessPending();
        ASSERT_EQ(Boxes().size(), 1u) << Boxes().front().strText << "\n---\n" << Boxes().back().strText;
        const std::string text = Boxes()[0].strText;
        EXPECT_EQ(text.rfind(c.szOpenError, 0), 0u) << text;
        EXPECT_NE(text.find(c.strTyped), std::string::npos) << text;
        EXPECT_NE(text.find(c.szWhat), std::string::npos) << text;
        EXPECT_EQ(m_dlg->LinkType(), LINK_NONE);
        m_dlg.reset();
    }
    std::remove(file.c_str());
}
