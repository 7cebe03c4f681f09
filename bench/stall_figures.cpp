// stall_figures: the longest stall of the panel window's event loop while it connects,
// disconnects, loses a link and works with a slow device, on each link against the
// simulated switcher at the device's own timing. A 10 ms timer ticks on the window's
// thread; a stall is the largest gap between two of its ticks.
//
//   stall_figures           all figures (about five minutes)
//   stall_figures --quick   one round of each step, for a first look
//   stall_figures --verbose  each round's figures as it ends
//
// The window takes its connection's lock when it queues a frame (the version query) and
// when it reads the version texts; a handler that may do so (a version result, a device
// state) is told apart: the goal holds for all the others.
#include <sys/utsname.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link_figures_stats.h"
#include "app/AppGlobals.h"
#include "app/ControlIds.h"
#include "app/SettingsFile.h"
#include "app/WindowTestPeer.h"
#include "app/ZELTO_DlgDlg.h"
#include "controls/GradientProgressCtrl.h"
#include "links/Connection.h"
#include "links/LinkKinds.h"
#include "links/NetPort.h"
#include "platform/HidDevice.h"
#include "platform/LinkTiming.h"
#include "platform/Socket.h"
#include "protocol/LinkBuffer.h"
#include "app/AppGlobals.h"
#include "app/WindowMessages.h"
#include "sim/SimHidBackend.h"
#include "sim/SimPty.h"
#include "sim/SimSwitcher.h"
#include "sim/SimTcpServer.h"

namespace {
using Clock = std::chrono::steady_clock;

constexpr int TICK_MS = 10;
constexpr double STALL_GOAL_MS = 100.0;
constexpr const char* LOOPBACK = "127.0.0.1";
constexpr int IDC_PROGRESS = 1024;

// How long a step may take before it counts as not measured: a silent device is given up
// after its link's retries (serial about 14 s, USB 15 s, network 10 s), a close of the
// network link takes 2.8 s of pauses.
constexpr int STEP_PATIENCE_MS = 40000;
constexpr int SLOW_POLLS = 2;

bool g_bVerbose = false;  // every round's figures as it ends  // polls answered under the slow device before the switch

constexpr LinkKind LINKS[] = {LinkKind::Serial, LinkKind::Usb, LinkKind::Tcp};
enum class Step { Connect, Disconnect, Lose, SlowConnect, SlowSwitch, SlowDisconnect };
constexpr Step STEPS[] = {Step::Connect,     Step::Disconnect, Step::Lose,
                          Step::SlowConnect, Step::SlowSwitch, Step::SlowDisconnect};

const char* LinkName(LinkKind link) {
    switch (link) {
        case LinkKind::Serial: return "serial (pty)";
        case LinkKind::Usb: return "USB (virtual HID)";
        case LinkKind::Tcp: return "TCP 127.0.0.1";
    }
    return "?";
}

const char* StepName(Step step) {
    switch (step) {
        case Step::Connect: return "connect (click to first poll answered)";
        case Step::Disconnect: return "disconnect (click to closed)";
        case Step::Lose: return "link lost (device falls silent to closed)";
        case Step::SlowConnect: return "slow device: connect";
        case Step::SlowSwitch: return "slow device: 2 polls, switch to ack";
        case Step::SlowDisconnect: return "slow device: disconnect";
    }
    return "?";
}

int ButtonOf(LinkKind link) {
    switch (link) {
        case LinkKind::Serial: return IDC_SERIAL_CONNECT;
        case LinkKind::Usb: return IDC_USB_CONNECT;
        case LinkKind::Tcp: return IDC_NET_CONNECT;
    }
    return 0;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The gaps between the ticks of a 10 ms timer on the window's thread. A gap in which a
// handler that takes g_csMainLock ran is kept apart from the others.
class CTickWatch {
public:
    CTickWatch() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(TICK_MS);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
        m_timer.start();
        Reset();
    }
    void Reset() {
        m_last = m_start = Clock::now();
        m_dFreeMs = m_dLockMs = m_dFreeEndMs = 0;
        m_bLockInGap = false;
    }
    void MarkLockTaken() { m_bLockInGap = true; }
    // When the longest gap without the lock ended, counted from Reset.
    double FreeEndMs() const { return m_dFreeEndMs; }
    // The longest gaps since Reset, the one still open included.
    void Take(double& freeMs, double& lockMs) {
        Tick();
        freeMs = m_dFreeMs;
        lockMs = m_dLockMs;
    }

private:
    void Tick() {
        const Clock::time_point now = Clock::now();
        const double gap = Ms(now - m_last);
        if (m_bLockInGap) {
            m_dLockMs = std::max(m_dLockMs, gap);
        } else if (gap > m_dFreeMs) {
            m_dFreeMs = gap;
            m_dFreeEndMs = Ms(now - m_start);
        }
        m_bLockInGap = false;
        m_last = now;
    }

    QTimer m_timer;
    Clock::time_point m_start, m_last;
    double m_dFreeMs = 0, m_dLockMs = 0, m_dFreeEndMs = 0;
    bool m_bLockInGap = false;
};

struct StallSample {
    double dFreeMs = 0;  // longest gap with no lock-taking handler in it
    double dLockMs = 0;  // longest gap with one
    double Longest() const { return std::max(dFreeMs, dLockMs); }
};

struct StepFigures {
    std::vector<StallSample> samples;
    std::string strError;
};

// The window on the simulated switcher, offscreen, at the device's timing. The simulator's
// three front ends are made here (as the panel's --simulate makes them) so that the bench
// can reach the device's scenarios.
class CStallRig {
public:
    CStallRig() : m_tcp(m_sw, LOOPBACK, 0), m_pty(m_sw), m_hid(m_sw) {}
    ~CStallRig() {
        m_dlg.reset();
        m_sw.SetRecordListener({});
        SetHidBackend(nullptr);
        m_pty.Stop();
        m_tcp.Stop();
    }

    bool Start(std::string& error) {
        if (!m_tcp.Start() || !m_pty.Start()) {
            error = "the simulated switcher cannot start";
            return false;
        }
        SetHidBackend(&m_hid);
        g_strIpAddress = LOOPBACK;
        g_nNetPort = m_tcp.Port();
        m_sw.SetRecordListener([this](const SimFrameRecord& r) {
            if (!r.bFromPc) {
                ++m_nAnswers;
                if (r.nCmd == RSP_ACK) ++m_nAcks;
            }
            // Wake the waiting step on the window's thread; never wait for it here.
            QMetaObject::invokeMethod(&m_context, [this] { Check(); }, Qt::QueuedConnection);
        });

        m_dlg = std::make_unique<CZELTO_DlgDlg>();
        CWindowTestPeer::SetMessageBoxTypeSink(*m_dlg, [this](const std::string&, const std::string& text, unsigned int) {
            m_strLastBox = text;
        });
        SerialPortEntry entry;
        entry.strPort = m_pty.PcPortName();
        entry.strLabel = entry.strPort;
        entry.strPath = "/dev/" + entry.strPort;
        entry.strDescription = "MQ5830 simulated switcher";
        m_dlg->AddExtraPort(entry);
        m_dlg->SetPreferredPort(entry.strLabel);
        m_dlg->OnInitDialog();
        m_dlg->show();
        // Whatever the window would show, the network link goes to the simulator only.
        auto* ip = qobject_cast<QLineEdit*>(m_dlg->GetDlgItem(IDC_IP_ADDRESS));
        if (!ip) {
            error = "the window has no IP address box";
            return false;
        }
        ip->setText(LOOPBACK);

        // Any news the controller handled may have read the connection under its lock.
        QObject::connect(m_dlg.get(), &CZELTO_DlgDlg::messageHandled, &m_context, [this](unsigned int) {
            m_watch.MarkLockTaken();
            Check();
        });
        QObject::connect(m_dlg.get(), &CZELTO_DlgDlg::linkClosed, &m_context, [this] { Check(); });
        QObject::connect(m_dlg.get(), &CZELTO_DlgDlg::messageBoxShown, &m_context, [this] { Check(); });
        return true;
    }

    // Runs `action` inside the window's event loop, then the loop until `done` holds.
    bool RunUntil(const std::function<void()>& action, const std::function<bool()>& done, int timeoutMs) {
        QEventLoop loop;
        m_check = [&] {
            if (done()) loop.quit();
        };
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        QTimer::singleShot(0, &loop, [&] {
            if (action) action();
            m_check();
        });
        deadline.start(timeoutMs);
        loop.exec();
        m_check = nullptr;
        return done();
    }

    bool Connect(LinkKind link, std::string& error) {
        if (link == LinkKind::Tcp && !NetTargetIsLoopback()) {
            error = "the network link would not go to 127.0.0.1";
            return false;
        }
        if (link == LinkKind::Usb) {
            // A fresh hidraw handle reads no earlier reports; the virtual device keeps the
            // answers a close left unread until it is unplugged, so unplug it first.
            m_hid.SetPresent(false);
            m_hid.SetPresent(true);
        }
        const int answers = m_nAnswers;
        // Connected once the version is accepted and the first state poll answered.
        if (RunUntil([&] { Click(ButtonOf(link)); },
                     [&] { return Progress() == 2 && m_nAnswers - answers >= 2; }, STEP_PATIENCE_MS))
            return true;
        error = "no connection" + BoxNote();
        return false;
    }

    bool Disconnect(LinkKind link, std::string& error) {
        if (RunUntil([&] { Click(ButtonOf(link)); }, [&] { return Closed(); }, STEP_PATIENCE_MS)) return true;
        error = "the link did not close" + BoxNote();
        return false;
    }

    bool Lose(std::string& error) {
        if (RunUntil([&] { m_sw.SetScenario("silent"); }, [&] { return Closed(); }, STEP_PATIENCE_MS)) return true;
        error = "the lost link was not closed" + BoxNote();
        return false;
    }

    bool SwitchAndWaitForAck(std::string& error) {
        const int acks = m_nAcks;
        if (RunUntil([&] { Click(IDC_SWITCH); },
                     [&] { return m_nAcks > acks && m_sw.Routing() == CWindowTestPeer::SwitchState(*m_dlg); }, STEP_PATIENCE_MS))
            return true;
        error = "the switch was not acknowledged" + BoxNote();
        return false;
    }

    // The window left alone with no link: what the machine itself does to the ticks.
    void Idle(int seconds) {
        RunUntil({}, [] { return false; }, seconds * 1000);
    }

    bool WaitForPolls(int count, std::string& error) {
        const int answers = m_nAnswers;
        if (RunUntil({}, [&] { return m_nAnswers - answers >= count; }, STEP_PATIENCE_MS)) return true;
        error = "the link stopped polling" + BoxNote();
        return false;
    }

    CTickWatch& Watch() { return m_watch; }
    CSimSwitcher& Switcher() { return m_sw; }

    // No link open and none closing.
    bool Closed() const { return !m_dlg->IsLinkClosing() && m_dlg->LinkType() == LINK_NONE; }

private:
    void Check() {
        if (m_check) m_check();
    }
    void Click(int id) {
        if (auto* button = qobject_cast<QAbstractButton*>(m_dlg->GetDlgItem(id))) button->click();
    }
    int Progress() const {
        auto* progress = qobject_cast<CGradientProgressCtrl*>(m_dlg->GetDlgItem(IDC_PROGRESS));
        return progress ? progress->GetPos() : -1;
    }
    bool NetTargetIsLoopback() const {
        auto* ip = qobject_cast<QLineEdit*>(m_dlg->GetDlgItem(IDC_IP_ADDRESS));
        return ip && ip->text() == LOOPBACK;
    }
    std::string BoxNote() const { return m_strLastBox.empty() ? std::string() : " (box: " + m_strLastBox + ")"; }

    CSimSwitcher m_sw;
    CSimTcpServer m_tcp;
    CSimPty m_pty;
    CSimHidBackend m_hid;
    QObject m_context;  // the window's thread: where the simulator's wake-ups run
    CTickWatch m_watch;
    std::unique_ptr<CZELTO_DlgDlg> m_dlg;
    std::function<void()> m_check;
    std::atomic<int> m_nAnswers{0};
    std::atomic<int> m_nAcks{0};
    std::string m_strLastBox;
};

struct Rounds {
    int nConnect = 5;  // each followed by a disconnect
    int nLose = 3;
    int nSlow = 3;
    int nIdleSeconds = 30;  // the reference: the window with no link
};

// One link's rounds; every connect before a loss counts as a connect too.
std::map<Step, StepFigures> MeasureLink(CStallRig& rig, LinkKind link, const Rounds& rounds) {
    std::map<Step, StepFigures> figures;
    std::string error;
    CTickWatch& watch = rig.Watch();
    const auto measure = [&](Step step, const std::function<bool()>& run) {
        watch.Reset();
        const bool ok = run();
        StallSample s;
        watch.Take(s.dFreeMs, s.dLockMs);
        if (g_bVerbose)
            std::printf("  %s, %s: %s, other %.1f ms (ending %.0f ms in), lock %.1f ms\n", LinkName(link),
                        StepName(step), ok ? "done" : error.c_str(), s.dFreeMs, watch.FreeEndMs(), s.dLockMs);
        if (ok) figures[step].samples.push_back(s);
        else if (figures[step].strError.empty()) figures[step].strError = error;
        return ok;
    };
    rig.Switcher().SetScenario("normal");
    for (int i = 0; i < rounds.nConnect + rounds.nLose; ++i) {
        if (!measure(Step::Connect, [&] { return rig.Connect(link, error); })) break;
        if (i < rounds.nConnect) {
            if (!measure(Step::Disconnect, [&] { return rig.Disconnect(link, error); })) break;
        } else {
            const bool lost = measure(Step::Lose, [&] { return rig.Lose(error); });
            rig.Switcher().SetScenario("normal");
            if (!lost) break;
        }
    }
    // The device answers byte by byte, 10 ms before each byte, from the connect on.
    for (int i = 0; i < rounds.nSlow; ++i) {
        rig.Switcher().SetScenario("slow");
        const bool ok = measure(Step::SlowConnect, [&] { return rig.Connect(link, error); }) &&
                        measure(Step::SlowSwitch,
                                [&] { return rig.WaitForPolls(SLOW_POLLS, error) && rig.SwitchAndWaitForAck(error); }) &&
                        measure(Step::SlowDisconnect, [&] { return rig.Disconnect(link, error); });
        rig.Switcher().SetScenario("normal");
        if (!ok) break;
    }
    // Leave no link open for the next one.
    if (!rig.Closed()) rig.Disconnect(link, error);
    return figures;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t k = static_cast<size_t>(std::ceil(0.5 * static_cast<double>(v.size())));
    return v[std::max<size_t>(k, 1) - 1];
}


bool RealTiming() {
    const LinkTiming t = Timing();
    const LinkTiming d{};
    return std::memcmp(&t, &d, sizeof t) == 0;
}
}  // namespace

int main(int argc, char** argv) {
    Rounds rounds;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quick") {
            rounds = Rounds{1, 1, 1, 5};
        } else if (arg == "--verbose") {
            g_bVerbose = true;
        } else {
            std::fprintf(stderr, "usage: stall_figures [--quick] [--verbose]\n");
            return 2;
        }
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The rig only ever reaches the simulator on 127.0.0.1.
    SocketSetLoopbackOnly(1, nullptr);
    // The window keeps a few settings between runs: here they go to a place of our own.
    std::string settingsDir = (std::filesystem::temp_directory_path() / "stall_figures.XXXXXX").string();
    if (!mkdtemp(settingsDir.data())) {
        std::fprintf(stderr, "stall_figures: no temporary directory\n");
        return 1;
    }
    setenv("XDG_CONFIG_HOME", settingsDir.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    char name[] = "stall_figures";
    char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);
    // The loopback address is kept before any window opens: no click of the rig can reach
    // the built-in address, a real switcher's.
    SavePanelIpAddress(LOOPBACK);

    std::printf("== stall_figures: the window's event loop while links connect, close and fail ==\n");
    PrintMachine();
    if (!RealTiming()) {
        std::printf("The link timing is not the device's: no figures.\n");
        return 1;
    }
    std::printf("A %d ms timer ticks on the window's thread; a stall is the largest gap between two ticks.\n"
                "\"lock\": the longest gap in which the window may have taken its connection's lock (a version result or a device\n"
                "state handled while the worker runs); \"other\": the longest of all other gaps. Goal: other < %.0f ms.\n\n",
                TICK_MS, STALL_GOAL_MS);

    int failures = 0;
    std::vector<std::string> misses;
    std::printf("| link | step | n | longest stall median ms | longest stall max ms | other max ms | lock max ms | goal |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    {
        CStallRig rig;
        std::string error;
        if (!rig.Start(error)) {
            std::printf("not measured: %s\n", error.c_str());
            return 1;
        }
        {
            rig.Watch().Reset();
            rig.Idle(rounds.nIdleSeconds);
            StallSample idle;
            rig.Watch().Take(idle.dFreeMs, idle.dLockMs);
            std::printf("| reference: the window, no link | %d s left alone | 1 | %.1f | %.1f | %.1f | - | - |\n",
                        rounds.nIdleSeconds, idle.Longest(), idle.Longest(), idle.dFreeMs);
        }
        for (LinkKind link : LINKS) {
            std::map<Step, StepFigures> figures = MeasureLink(rig, link, rounds);
            for (Step step : STEPS) {
                const StepFigures& f = figures[step];
                if (f.samples.empty() || !f.strError.empty()) {
                    std::printf("| %s | %s | %zu | not measured: %s | | | | |\n", LinkName(link), StepName(step),
                                f.samples.size(), f.strError.empty() ? "no rounds" : f.strError.c_str());
                    ++failures;
                    if (f.samples.empty()) continue;
                }
                std::vector<double> longest;
                double otherMax = 0, lockMax = 0;
                for (const StallSample& s : f.samples) {
                    longest.push_back(s.Longest());
                    otherMax = std::max(otherMax, s.dFreeMs);
                    lockMax = std::max(lockMax, s.dLockMs);
                }
                const bool met = otherMax < STALL_GOAL_MS;
                if (!met) misses.push_back(std::string(LinkName(link)) + ", " + StepName(step));
                char lock[32] = "-";
                if (lockMax > 0) std::snprintf(lock, sizeof lock, "%.1f", lockMax);
                std::printf("| %s | %s | %zu | %.1f | %.1f | %.1f | %s | < %.0f ms: %s |\n", LinkName(link),
                            StepName(step), f.samples.size(), Median(longest),
                            *std::max_element(longest.begin(), longest.end()), otherMax, lock, STALL_GOAL_MS,
                            met ? "met" : "MISSED");
            }
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(settingsDir, ignored);

    std::printf("\nLoad average at the end: %s\n", LoadAverage().c_str());
    if (misses.empty() && failures == 0) std::printf("Goals: all met.\n");
    for (const std::string& m : misses) std::printf("Goal missed: %s\n", m.c_str());
    if (failures) std::printf("%d figure(s) could not be measured.\n", failures);
    return failures == 0 ? 0 : 1;
}
