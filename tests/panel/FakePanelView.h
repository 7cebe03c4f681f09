// A view that records what the controller shows and runs the view's thread on the test's
// own: posted tasks and due timers run inside RunUntil, in order, as a window's event loop
// would run them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "panel/PanelController.h"
#include "panel/PanelSettings.h"

class CFakePanelView : public CPanelView {
public:
    struct Look {
        int nState = 0;
        bool bRed = false;
        bool bEnabled = true;
    };

    // The controller the timers go to; set once it exists.
    CPanelController* pController = nullptr;

    // Runs posted tasks and due timers until `done` holds after one of them, or until
    // `timeoutMs` has passed; returns done(). Wake() makes it look at `done` again.
    bool RunUntil(const std::function<bool()>& done, int timeoutMs = 20000);
    void RunFor(int ms) {
        RunUntil([] { return false; }, ms);
    }
    void Wake();
    // Runs the tasks posted so far, and what they post, as an event loop does before it
    // waits again: news a worker posted before a state the test saw is shown after this.
    void RunPosted();
    // Forgets the tasks not yet run: a controller that went took its news with it, as a
    // window that goes takes its event queue.
    void DropPosted();

    // What the view shows now.
    Look LookOf(LinkKind link) const { return m_looks.at(link); }
    bool LooksConnected(LinkKind link) const {
        return m_looks.at(link).nState == 1 || m_looks.at(link).bRed;
    }
    bool AllEnabled() const;
    int nBusy = 0;
    int nProgress = 0;
    int nProgressUpper = 0;
    int nRouting = -1;  // -1: never shown
    std::vector<PanelMessage> messages;
    int nOpensEnded = 0;
    int nClosesEnded = 0;
    bool TimerRunning(PanelTimer timer) const;

    void ShowConnectState(LinkKind link, int state) override { m_looks[link].nState = state; }
    void ShowFrame(LinkKind link, bool bRed) override { m_looks[link].bRed = bRed; }
    void EnableConnect(LinkKind link, bool bEnabled) override {
        m_looks[link].bEnabled = bEnabled;
    }
    void ShowBusy(bool bBusy) override { nBusy += bBusy ? 1 : -1; }
    void ShowProgressRange(int nUpper) override { nProgressUpper = nUpper; }
    void ShowProgress(int nPos) override { nProgress = nPos; }
    void ShowRouting(int routing) override { nRouting = routing; }
    void ShowMessage(const PanelMessage& message) override { messages.push_back(message); }
    void Post(std::function<void()> task) override;
    void StartTimer(PanelTimer timer, int ms) override;
    void StopTimer(PanelTimer timer) override;
    void OnOpenEnded() override { ++nOpensEnded; }
    void OnCloseEnded() override { ++nClosesEnded; }

private:
    using Clock = std::chrono::steady_clock;
    struct Timer {
        bool bOn = false;
        int nMs = 0;
        Clock::time_point due;
    };

    std::map<LinkKind, Look> m_looks{
        {LinkKind::Serial, {}}, {LinkKind::Usb, {}}, {LinkKind::Tcp, {}}};
    std::map<PanelTimer, Timer> m_timers;  // the view's thread only
    std::mutex m_mutex;                    // guards the two below
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_posted;
    bool m_bWoken = false;
};

// Settings kept in memory.
class CMemorySettingsStore : public CPanelSettingsStore {
public:
    std::string Read(const char* key) override {
        const auto it = values.find(key);
        return it == values.end() ? std::string() : it->second;
    }
    void Write(const char* key, const std::string& value) override { values[key] = value; }
    void Remove(const char* key) override { values.erase(key); }
    std::map<std::string, std::string> values;
};
