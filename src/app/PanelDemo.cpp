#include "app/PanelDemo.h"

#include <QAbstractButton>
#include <QDir>
#include <QPixmap>
#include <QProgressBar>

#include <cstdio>

#include "app/ControlIds.h"
#include "app/SimDemo.h"
#include "app/ZELTO_DlgDlg.h"
#include "controls/BitButton.h"
#include "controls/GradientProgressCtrl.h"

namespace {
// Generous: the network link's first cycle and the USB link's reopen pace are seconds.
constexpr int DEMO_STEP_TIMEOUT_MS = 30000;
// How far into the network link's close (about 2.8 s of pauses) its picture is taken.
constexpr int DEMO_CLOSING_SHOT_MS = 1000;
}

CPanelDemo::CPanelDemo(CZELTO_DlgDlg& dlg, CSimDemo* sim, std::string screenshot, std::string demoDir)
    : m_dlg(dlg), m_sim(sim), m_strScreenshot(std::move(screenshot)), m_strDemoDir(std::move(demoDir)) {
    m_stepTimeout.setSingleShot(true);
    connect(&m_stepTimeout, &QTimer::timeout, this, [this] {
        std::fprintf(stderr, "demo: step \"%s\" did not complete\n",
                     m_steps[m_nStep].strName.c_str());
        Finish(1);
    });
    connect(&m_dlg, &CZELTO_DlgDlg::messageHandled, this, [this] { Check(); });
    connect(&m_dlg, &CZELTO_DlgDlg::linkClosed, this, [this] { Check(); });
    BuildSteps();
}

void CPanelDemo::Click(int id) {
    if (auto* button = qobject_cast<QAbstractButton*>(m_dlg.GetDlgItem(id))) button->click();
}

int CPanelDemo::Progress() const {
    auto* bar = qobject_cast<QProgressBar*>(m_dlg.GetDlgItem(IDC_PROGRESS));
    return bar ? bar->value() : -1;
}

int CPanelDemo::ButtonState(int id) const {
    auto* button = qobject_cast<CBitButton*>(m_dlg.GetDlgItem(id));
    return button ? button->GetState() : -1;
}

void CPanelDemo::BuildSteps() {
    if (m_strDemoDir.empty() || !m_sim) {
        if (!m_strScreenshot.empty())
            m_steps.push_back({"start", [] {}, [] { return true; }, m_strScreenshot});
        return;
    }
    const std::string dir = m_strDemoDir + "/";
    CSimSwitcher& sim = m_sim->Switcher();
    // Connected: the version accepted and the device's state known, so that the next
    // click is the operator's switch (one made before gives way to the device's routing).
    auto connected = [this] { return Progress() == 2 && m_dlg.LastSnapshot().bStateKnown == 1; };
    // A link closes in the background: the next connect waits for the panel to show it.
    auto closed = [this] { return !m_dlg.IsLinkClosing() && m_dlg.LinkType() == LINK_NONE; };
    m_steps = {
        {"started", [] {}, [] { return true; }, dir + "panel-started.png"},
        {"network link connected", [this] { Click(IDC_NET_CONNECT); }, connected,
         dir + "panel-network-connected.png"},
        {"switched to B->C", [this] { Click(IDC_SWITCH); },
         [&sim] { return sim.Routing() == 1; }, dir + "panel-switched.png"},
        {"device switched back to A->C at its front panel", [&sim] { sim.SetRouting(0); },
         [this] { return ButtonState(IDC_SWITCH) == 0; }, dir + "panel-followed-device.png"},
        // The network link pauses for seconds as it closes: a picture taken from the
        // window's own loop a moment into the close shows the window live meanwhile.
        {"network link closing",
         [this] {
             m_bCloseSettled = false;
             Click(IDC_NET_CONNECT);
             QTimer::singleShot(DEMO_CLOSING_SHOT_MS, this, [this] {
                 m_bCloseSettled = true;
                 Check();
             });
         },
         [this] { return m_bCloseSettled && m_dlg.IsLinkClosing(); }, dir + "panel-network-closing.png"},
        {"network link disconnected", [] {}, closed, {}},
        {"serial link connected", [this] { Click(IDC_SERIAL_CONNECT); }, connected,
         dir + "panel-serial-connected.png"},
        {"serial link disconnected", [this] { Click(IDC_SERIAL_CONNECT); }, closed, {}},
        {"USB link connected", [this] { Click(IDC_USB_CONNECT); }, connected, dir + "panel-usb-connected.png"},
        {"disconnected", [this] { Click(IDC_USB_CONNECT); }, closed, {}},
    };
    if (!m_strScreenshot.empty()) m_steps.front().strFile = m_strScreenshot;
}

void CPanelDemo::Begin() {
    if (m_steps.empty()) return;
    if (!m_strDemoDir.empty()) QDir().mkpath(QString::fromStdString(m_strDemoDir));
    m_bRunning = true;
    StartStep();
}

void CPanelDemo::StartStep() {
    m_stepTimeout.start(DEMO_STEP_TIMEOUT_MS);
    m_steps[m_nStep].action();
    Check();
}

void CPanelDemo::Check() {
    if (!m_bRunning || !m_steps[m_nStep].done()) return;
    m_stepTimeout.stop();
    const Step& step = m_steps[m_nStep];
    std::printf("demo: %s\n", step.strName.c_str());
    if (!step.strFile.empty() && !Save(step.strFile)) {
        Finish(1);
        return;
    }
    if (++m_nStep == m_steps.size()) {
        Finish(0);
        return;
    }
    StartStep();
}

bool CPanelDemo::Save(const std::string& path) {
    // The image buttons take their images' size at their first paint: let a window that
    // has not been painted yet settle before the picture is taken.
    m_dlg.grab();
    const QPixmap picture = m_dlg.grab();
    if (!picture.save(QString::fromStdString(path), "PNG")) {
        std::fprintf(stderr, "demo: cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("wrote %s\n", path.c_str());
    std::fflush(stdout);
    return true;
}

void CPanelDemo::Finish(int exitCode) {
    m_bRunning = false;
    m_nExitCode = exitCode;
    std::fflush(stdout);
    m_dlg.done(0);
}
