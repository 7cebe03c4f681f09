#include "PanelFixture.h"
#include "app/WindowTestPeer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <cstdlib>

#include "app/AppGlobals.h"
#include "app/SettingsFile.h"
#include "controls/BitButton.h"
#include "controls/GradientProgressCtrl.h"
#include "controls/SxGroupBox.h"
#include "links/NetPort.h"
#include "platform/HidDevice.h"
#include "platform/LinkTiming.h"

void EnsureApplication() {
    static int argc = 1;
    static char name[] = "mq5830-panel";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    new QApplication(argc, argv);
    // What the panel keeps between runs goes to a folder of the test's own, never to the
    // user's settings.
    const QString folder = QDir::tempPath() + QStringLiteral("/mq5830-test-settings-") +
                           QString::number(QCoreApplication::applicationPid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
}

void PanelTest::SetUp() {
    EnsureApplication();
    // The test's own settings hold the loopback address before any window opens, so a
    // network click that no test aims never reaches the template's address, a real
    // switcher's. A test of the template's own look clears it and clicks nothing.
    ClearPanelSettings();
    SavePanelIpAddress("127.0.0.1");
    g_bEnglish = 0;
    g_strAppDisplayName = "mq5830-panel";
    g_strIpAddress = "10.10.100.254";  // the built-in default, as a fresh start has it
    SetLinkTiming(LinkTiming{});
}

void PanelTest::TearDown() {
    m_dlg.reset();  // closes an open link first
    if (m_sim) {
        m_sim->Switcher().SetRecordListener({});
        m_sim.reset();
    }
    SetHidBackend(nullptr);
    SetLinkTiming(LinkTiming{});
    g_bEnglish = 0;
    ProcessPending();
}

void PanelTest::StartWindow(bool withSimulator) {
    if (withSimulator) {
        m_sim = std::make_unique<CSimDemo>();
        std::string error;
        ASSERT_TRUE(m_sim->Start(error)) << error;
        CWakeRelay* relay = &m_relay;
        m_sim->Switcher().SetRecordListener([relay](const SimFrameRecord&) {
            QMetaObject::invokeMethod(relay, [relay] { emit relay->wake(); }, Qt::QueuedConnection);
        });
    }
    m_dlg = std::make_unique<CZELTO_DlgDlg>();
    CWindowTestPeer::SetMessageBoxTypeSink(*m_dlg, [this](const std::string& caption, const std::string& text, unsigned int type) {
        m_boxes.push_back({caption, text, type});
    });
    if (m_portLister) CWindowTestPeer::SetPortLister(*m_dlg, m_portLister);
    if (m_sim) {
        m_dlg->AddExtraPort(m_sim->PtyEntry());
        m_dlg->SetPreferredPort(m_sim->PtyEntry().strLabel);
    }
    m_dlg->OnInitDialog();
    m_dlg->show();
}

bool PanelTest::WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    if (done()) return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    auto check = [&] {
        if (done()) loop.quit();
    };
    QObject::connect(m_dlg.get(), &CZELTO_DlgDlg::messageHandled, &loop, check);
    QObject::connect(m_dlg.get(), &CZELTO_DlgDlg::messageBoxShown, &loop, check);
    QObject::connect(m_dlg.get(), &CZELTO_DlgDlg::linkClosed, &loop, check);
    QObject::connect(m_dlg.get(), &CZELTO_DlgDlg::linkOpened, &loop, check);
    QObject::connect(&m_relay, &CWakeRelay::wake, &loop, check);
    deadline.start(timeoutMs);
    loop.exec();
    return done();
}

void PanelTest::ProcessPending() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

void PanelTest::Click(int id) {
    auto* button = qobject_cast<QAbstractButton*>(m_dlg->GetDlgItem(id));
    ASSERT_NE(button, nullptr) << id;
    button->click();
    // A connect opens its link in the background: a test goes on once the open has ended
    // (a close is left under way: tests look at the window during it).
    ASSERT_TRUE(WaitUntil([this] { return !CWindowTestPeer::IsLinkOpening(*m_dlg); }));
}

CBitButton* PanelTest::Button(int id) const { return qobject_cast<CBitButton*>(m_dlg->GetDlgItem(id)); }
CSxGroupBox* PanelTest::Group(int id) const { return qobject_cast<CSxGroupBox*>(m_dlg->GetDlgItem(id)); }

CGradientProgressCtrl* PanelTest::Progress() const {
    return qobject_cast<CGradientProgressCtrl*>(m_dlg->GetDlgItem(1024));
}

QString PanelTest::Text(int id) const {
    QWidget* widget = m_dlg->GetDlgItem(id);
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
    if (auto* group = qobject_cast<CSxGroupBox*>(widget)) return group->GetTitle();
    return {};
}

// Connected: the version accepted and the device's first report taken, so that a click
// from here on is the operator's switch (one made before it gives way to the device).
bool PanelTest::Connect(int buttonId) {
    Click(buttonId);
    return WaitUntil([this] { return Progress()->GetPos() == 2 && m_dlg->LastSnapshot().bStateKnown == 1; });
}

bool PanelTest::WaitLinkClosed(int timeoutMs) {
    return WaitUntil([this] { return !m_dlg->IsLinkClosing() && m_dlg->LinkType() == LINK_NONE; }, timeoutMs);
}

bool PanelTest::Disconnect(int buttonId) {
    Click(buttonId);
    return WaitLinkClosed();
}
