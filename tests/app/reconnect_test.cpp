// What the panel keeps between runs, and reconnecting a lost link by itself, against the
// simulated switcher on every link.
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QTimer>

#include "PanelFixture.h"
#include "app/WindowTestPeer.h"
#include "app/AppGlobals.h"
#include "app/ControlIds.h"
#include "app/PanelRun.h"
#include "app/SettingsFile.h"
#include "controls/BitButton.h"
#include "controls/GradientProgressCtrl.h"
#include "controls/SxGroupBox.h"
#include "links/NetPort.h"
#include "platform/LinkTiming.h"
#include "protocol/LinkBuffer.h"
#include "sim/SimSwitcher.h"

namespace {

QString IpText(CZELTO_DlgDlg& dlg) { return dlg.findChild<QLineEdit*>(QStringLiteral("1005"))->text(); }
QComboBox* PortBox(CZELTO_DlgDlg& dlg) { return qobject_cast<QComboBox*>(dlg.GetDlgItem(IDC_PORT_COMBO)); }

struct LinkButtons {
    const char* szName;
    int nButton;
    int nGroup;
    int nOthers[2];
};

const LinkButtons kLinks[] = {
    {"serial", IDC_SERIAL_CONNECT, IDC_SERIAL_GROUP, {IDC_USB_CONNECT, IDC_NET_CONNECT}},
    {"usb", IDC_USB_CONNECT, IDC_USB_GROUP, {IDC_SERIAL_CONNECT, IDC_NET_CONNECT}},
    {"network", IDC_NET_CONNECT, IDC_NET_GROUP, {IDC_SERIAL_CONNECT, IDC_USB_CONNECT}},
};

void PrintTo(const LinkButtons& link, std::ostream* os) { *os << link.szName; }

class ReconnectTest : public PanelTest, public ::testing::WithParamInterface<LinkButtons> {
protected:
    // Connects over the case's link with auto-reconnect on, then makes the device fall
    // silent until the window is trying to reconnect.
    void LoseTheLink() {
        SetLinkTiming(LinkTiming::Shrunk(10));
        StartWindow();
        CWindowTestPeer::SetAutoReconnect(*m_dlg, true);
        ASSERT_TRUE(Connect(GetParam().nButton));
        m_sim->Switcher().SetScenario("silent");
        ASSERT_TRUE(WaitUntil([this] { return CWindowTestPeer::IsReconnecting(*m_dlg); }, 60000));
    }
};

}  // namespace

// A first start shows the built-in defaults; a restart shows the address and the port of
// the last connect.
TEST_F(PanelTest, ARestartShowsTheAddressAndPortUsedBefore) {
    ClearPanelSettings();  // nothing kept: the built-in address shows; nothing is clicked
    StartWindow(false);
    EXPECT_EQ(IpText(*m_dlg), QStringLiteral("10.10.100.254"));

    SavePanelIpAddress("127.0.0.1");  // loopback again before the window that is clicked
    StartWindow();
    const QString pty = QString::fromStdString(m_sim->PtyEntry().strLabel);
    ASSERT_TRUE(Connect(IDC_NET_CONNECT));  // the simulator's 127.0.0.1
    ASSERT_TRUE(Disconnect(IDC_NET_CONNECT));
    ASSERT_TRUE(Connect(IDC_SERIAL_CONNECT));
    ASSERT_TRUE(Disconnect(IDC_SERIAL_CONNECT));

    g_strIpAddress = DEVICE_NET_ADDRESS;
    CZELTO_DlgDlg again;
    again.AddExtraPort(m_sim->PtyEntry());
    again.OnInitDialog();
    EXPECT_EQ(IpText(again), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(PortBox(again)->currentText(), pty);
    EXPECT_FALSE(CWindowTestPeer::AutoReconnect(again));
}

// Kept values that make no sense now are left out; a settings store that cannot be
// written keeps nothing and stops nothing.
TEST_F(PanelTest, KeptValuesThatNoLongerFitAreIgnored) {
    SavePanelIpAddress("not.an.address");
    SavePanelPort("ttyMQ5830-gone");
    StartWindow(false);
    EXPECT_EQ(IpText(*m_dlg), QStringLiteral("10.10.100.254"));
    EXPECT_NE(PortBox(*m_dlg)->currentText(), QStringLiteral("ttyMQ5830-gone"));

    // A file where the settings folder should be: nothing can be read or written there.
    const QString blocked = QDir::tempPath() + QStringLiteral("/mq5830-test-blocked-") +
                            QString::number(QCoreApplication::applicationPid());
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, blocked);
    SavePanelIpAddress("127.0.0.1");
    SavePanelAutoReconnect(true);
    const PanelSettings kept = LoadPanelSettings();
    QFile::remove(blocked);
    EXPECT_EQ(kept.strIpAddress, "");
    EXPECT_FALSE(kept.bAutoReconnect);
    StartWindow(false);
    EXPECT_EQ(IpText(*m_dlg), QStringLiteral("10.10.100.254"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QDir::tempPath() + QStringLiteral("/mq5830-test-settings-") +
                           QString::number(QCoreApplication::applicationPid()));
}

// A language chosen on the command line is kept; a start without one takes the kept
// choice over the desktop's, and with none kept the desktop's.
TEST_F(PanelTest, TheLanguageChosenOnTheCommandLineIsKept) {
    PanelOptions fromLocale;
    fromLocale.nLanguageSource = LANGUAGE_FROM_LOCALE;
    fromLocale.bEnglish = true;  // an English desktop
    EXPECT_EQ(ResolveLanguage(fromLocale), 1);

    PanelOptions chinese;
    chinese.nLanguageSource = LANGUAGE_CHINESE;
    chinese.bEnglish = false;
    EXPECT_EQ(ResolveLanguage(chinese), 0);
    EXPECT_EQ(ResolveLanguage(fromLocale), 0) << "the kept choice comes before the desktop's";

    PanelOptions english;
    english.nLanguageSource = LANGUAGE_ENGLISH;
    english.bEnglish = true;
    EXPECT_EQ(ResolveLanguage(english), 1);
    fromLocale.bEnglish = false;
    EXPECT_EQ(ResolveLanguage(fromLocale), 1);
}

// A lost link comes back by itself; the routing the device holds is not changed by the
// reconnect, even when it changed while the link was down.
TEST_P(ReconnectTest, ALostLinkComesBackByItself) {
    const LinkButtons& link = GetParam();
    ASSERT_NO_FATAL_FAILURE(LoseTheLink());
    EXPECT_EQ(Button(link.nButton)->isEnabled(), true);
    for (int other : link.nOthers) EXPECT_FALSE(Button(other)->isEnabled()) << other;

    m_sim->Switcher().SetRouting(1);  // switched at the unit while the link was down
    m_sim->Switcher().ClearRecords();
    m_sim->Switcher().SetScenario("normal");
    ASSERT_TRUE(WaitUntil([this] { return !CWindowTestPeer::IsReconnecting(*m_dlg) && Progress()->GetPos() == 2; }, 60000));
    ASSERT_TRUE(WaitUntil([this] { return Button(IDC_SWITCH)->GetState() == 1; }));
    EXPECT_EQ(m_sim->Switcher().Routing(), 1);
    for (const SimFrameRecord& r : m_sim->Switcher().Records())
        EXPECT_FALSE(r.bFromPc && r.nCmd == CMD_WRITE)
            << "the reconnect wrote to the device";
    EXPECT_EQ(Button(link.nButton)->GetState(), 1);
    for (int other : link.nOthers) EXPECT_FALSE(Button(other)->isEnabled()) << other;
    EXPECT_TRUE(Boxes().empty());
}

// The operator's press on the lost link's button stops the trying.
TEST_P(ReconnectTest, TheOperatorsPressStopsTheTrying) {
    const LinkButtons& link = GetParam();
    ASSERT_NO_FATAL_FAILURE(LoseTheLink());

    Click(link.nButton);
    EXPECT_FALSE(CWindowTestPeer::IsReconnecting(*m_dlg));
    ASSERT_TRUE(WaitLinkClosed());
    m_sim->Switcher().SetScenario("normal");
    // Several intervals later nothing has connected.
    QEventLoop loop;
    QTimer::singleShot(3 * Timing().nPanelReconnectInterval, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(m_dlg->LinkType(), LINK_NONE);
    for (int id : {IDC_SERIAL_CONNECT, IDC_USB_CONNECT, IDC_NET_CONNECT}) EXPECT_TRUE(Button(id)->isEnabled());
}

// Off by default: a lost link stays closed.
TEST_F(PanelTest, WithoutAutoReconnectALostLinkStaysClosed) {
    SetLinkTiming(LinkTiming::Shrunk(10));
    StartWindow();
    EXPECT_FALSE(CWindowTestPeer::AutoReconnect(*m_dlg));
    ASSERT_TRUE(Connect(IDC_NET_CONNECT));
    m_sim->Switcher().SetScenario("silent");
    ASSERT_TRUE(WaitUntil([this] { return m_dlg->LinkType() == LINK_NONE; }, 60000));
    ASSERT_TRUE(WaitLinkClosed());
    EXPECT_FALSE(CWindowTestPeer::IsReconnecting(*m_dlg));
}

INSTANTIATE_TEST_SUITE_P(AllLinks, ReconnectTest, ::testing::ValuesIn(kLinks));
