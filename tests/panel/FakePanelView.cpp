/*
 * Plays a window's event loop on the thread that calls RunUntil. Post and Wake can come from other
 * threads: they change the queue or the wake flag under m_mutex, then signal m_cv, on which
 * RunUntil sleeps. Tasks and timers run with the mutex released, so they can post more work.
 */
#include "FakePanelView.h"

bool CFakePanelView::AllEnabled() const {
    for (const auto& [link, look] : m_looks)
        if (!look.bEnabled) return false;
    return true;
}

bool CFakePanelView::TimerRunning(PanelTimer timer) const {
    const auto it = m_timers.find(timer);
    return it != m_timers.end() && it->second.bOn;
}

void CFakePanelView::Post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_posted.push_back(std::move(task));
    }
    m_cv.notify_all();
}

void CFakePanelView::Wake() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bWoken = true;
    }
    m_cv.notify_all();
}

void CFakePanelView::RunPosted() {
    // RunUntil calls this without holding m_mutex; locking it twice on one thread would deadlock.
    RunUntil([this] {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_posted.empty();
    });
}

void CFakePanelView::DropPosted() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_posted.clear();
}

void CFakePanelView::StartTimer(PanelTimer timer, int ms) {
    // Starting a running timer again replaces it, so the full period counts from now.
    m_timers[timer] = Timer{true, ms, Clock::now() + std::chrono::milliseconds(ms)};
}

void CFakePanelView::StopTimer(PanelTimer timer) {
    m_timers[timer].bOn = false;
}

bool CFakePanelView::RunUntil(const std::function<bool()>& done, int timeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_posted.empty()) {
                // Sleeps until a task is posted, a timer is due, a wake or the deadline.
                Clock::time_point until = deadline;
                for (const auto& [id, timer] : m_timers)
                    if (timer.bOn && timer.due < until) until = timer.due;
                m_cv.wait_until(lock, until, [this] { return !m_posted.empty() || m_bWoken; });
                m_bWoken = false;
            }
            if (!m_posted.empty()) {
                task = std::move(m_posted.front());
                m_posted.pop_front();
            }
        }
        if (task) {
            task();
            continue;
        }
        const Clock::time_point now = Clock::now();
        for (auto& [id, timer] : m_timers) {
            if (!timer.bOn || timer.due > now) continue;
            // Rearmed before the call, so a stop or restart made inside OnTimer stands. Counting
            // from now keeps missed ticks from piling up: a 100 ms timer served 350 ms late fires
            // once, then 100 ms later.
            timer.due = now + std::chrono::milliseconds(timer.nMs);
            if (pController) pController->OnTimer(id);
            break;  // the controller may have changed the timers
        }
        if (now >= deadline) break;
    }
    // Asked again, as the last timer before the deadline may have fulfilled it.
    return done();
}
