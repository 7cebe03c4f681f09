#include "platform/EventLoop.h"

#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace {
constexpr int LOOP_EVENT_BATCH = 256;  // descriptors served per epoll_wait at most

// The loop's own descriptors are told apart from clients by these tags' addresses.
char g_tagTimer;
char g_tagWake;

void DrainCounter(int fd) {
    uint64_t value = 0;
    while (read(fd, &value, sizeof value) < 0 && errno == EINTR) {
    }
}
}  // namespace

CEventLoop::CEventLoop()
    : m_nEpoll(epoll_create1(EPOLL_CLOEXEC)),
      m_nTimer(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)),
      m_nWake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      m_tArmed(Clock::time_point::max()) {
    if (m_nEpoll < 0 || m_nTimer < 0 || m_nWake < 0) {
        for (int fd : {m_nEpoll, m_nTimer, m_nWake})
            if (fd >= 0) close(fd);
        throw std::runtime_error("the event loop's descriptors cannot be made");
    }
    epoll_event timer{EPOLLIN, {.ptr = &g_tagTimer}};
    epoll_event wake{EPOLLIN, {.ptr = &g_tagWake}};
    epoll_ctl(m_nEpoll, EPOLL_CTL_ADD, m_nTimer, &timer);
    epoll_ctl(m_nEpoll, EPOLL_CTL_ADD, m_nWake, &wake);
}

CEventLoop::~CEventLoop() {
    Stop();
    for (int fd : {m_nEpoll, m_nTimer, m_nWake}) close(fd);
}

int CEventLoop::Start(std::chrono::nanoseconds slack, const char* name) {
    if (m_thread.joinable()) return 1;
    m_slack = slack;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = false;
    }
    try {
        m_thread = std::thread([this, name] {
            if (name) pthread_setname_np(pthread_self(), name);
            Loop();
        });
    } catch (const std::system_error&) {
        return 0;
    }
    return 1;
}

void CEventLoop::Stop() {
    if (!m_thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    const uint64_t one = 1;
    while (write(m_nWake, &one, sizeof one) < 0 && errno == EINTR) {
    }
    m_thread.join();
    m_thread = std::thread();
    RunPosted();  // a call posted as the loop stopped still runs, here
}

bool CEventLoop::IsRunning() const { return m_thread.joinable(); }

void CEventLoop::Post(std::function<void()> call) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_posted.push_back(std::move(call));
        wake = !m_bWoken;
        m_bWoken = true;
    }
    if (!wake) return;
    const uint64_t one = 1;
    while (write(m_nWake, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void CEventLoop::Run(const std::function<void()>& call) {
    if (!m_thread.joinable() || OnLoopThread()) {
        call();
        return;
    }
    bool done = false;
    Post([this, &call, &done] {
        call();
        std::lock_guard<std::mutex> ran(m_mutex);
        done = true;
        m_ranCv.notify_all();
    });
    std::unique_lock<std::mutex> lock(m_mutex);
    m_ranCv.wait(lock, [&done] { return done; });
}

void CEventLoop::Watch(CLoopClient& client, int fd, LoopWatch what) {
    if (client.m_nLoopFd != fd) Unregister(client);
    client.m_nLoopFd = fd;
    client.m_eLoopWatch = fd < 0 ? LoopWatch::None : what;
    if (client.m_eLoopWatch == LoopWatch::None) return;  // unregistered lazily (Loop)
    const unsigned mask = what == LoopWatch::Readable ? EPOLLIN : EPOLLOUT;
    if (client.m_nRegistered == mask) return;
    epoll_event ev{mask, {.ptr = &client}};
    const int op = client.m_nRegistered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
    if (epoll_ctl(m_nEpoll, op, fd, &ev) == 0) client.m_nRegistered = mask;
}

// A watch that ends is left registered until its descriptor next signals or is replaced:
// an answer read whole leaves nothing to signal, and the next exchange's watch is then no
// system call at all.
void CEventLoop::Unregister(CLoopClient& client) {
    if (client.m_nRegistered && client.m_nLoopFd >= 0) epoll_ctl(m_nEpoll, EPOLL_CTL_DEL, client.m_nLoopFd, nullptr);
    client.m_nRegistered = 0;
}

void CEventLoop::SetDeadline(CLoopClient& client, Clock::time_point when) {
    ClearDeadline(client);
    client.m_itDeadline = m_deadlines.emplace(when, &client);
    client.m_bTimed = true;
}

void CEventLoop::ClearDeadline(CLoopClient& client) {
    if (!client.m_bTimed) return;
    m_deadlines.erase(client.m_itDeadline);
    client.m_bTimed = false;
}

void CEventLoop::Remove(CLoopClient& client) {
    ClearDeadline(client);
    Unregister(client);
    client.m_nLoopFd = -1;
    client.m_eLoopWatch = LoopWatch::None;
}

unsigned long long CEventLoop::WakeUps() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nWakeUps;
}

// Armed for the latest deadline within the slack of the earliest, so that they all end in
// one wake-up; re-armed only when that time changes.
void CEventLoop::ArmTimer() {
    Clock::time_point when = Clock::time_point::max();
    if (!m_deadlines.empty()) {
        const auto window = m_deadlines.begin()->first + m_slack;
        auto last = m_deadlines.upper_bound(window);
        when = std::prev(last)->first;
    }
    if (when == m_tArmed) return;
    m_tArmed = when;
    itimerspec spec{};
    if (when != Clock::time_point::max()) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
        spec.it_value.tv_sec = ns / 1'000'000'000;
        spec.it_value.tv_nsec = ns % 1'000'000'000;
        if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) spec.it_value.tv_nsec = 1;  // 0 would disarm
    }
    timerfd_settime(m_nTimer, TFD_TIMER_ABSTIME, &spec, nullptr);
}

void CEventLoop::RunPosted() {
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        calls.swap(m_posted);
    }
    for (auto& call : calls) call();
}

// Each wake-up serves the ready descriptors first, then every deadline that has passed,
// then the posted calls: a client removed by a posted call is never touched again within
// the wake-up that removed it, so its owner may go as soon as the call has run.
void CEventLoop::Loop() {
    epoll_event events[LOOP_EVENT_BATCH];
    for (;;) {
        ArmTimer();
        const int n = epoll_wait(m_nEpoll, events, LOOP_EVENT_BATCH, -1);
        if (n < 0 && errno != EINTR) break;
        bool posted = false;
        for (int i = 0; i < n; ++i) {
            void* tag = events[i].data.ptr;
            if (tag == &g_tagTimer) {
                DrainCounter(m_nTimer);
                m_tArmed = Clock::time_point::max();
                continue;
            }
            if (tag == &g_tagWake) {
                posted = true;
                continue;
            }
            auto* client = static_cast<CLoopClient*>(tag);
            if (client->m_eLoopWatch == LoopWatch::None) {
                Unregister(*client);  // a watch that ended signalled after all
                continue;
            }
            client->OnDescriptorReady();
        }
        const auto now = Clock::now();
        while (!m_deadlines.empty() && m_deadlines.begin()->first <= now) {
            CLoopClient* client = m_deadlines.begin()->second;
            m_deadlines.erase(m_deadlines.begin());
            client->m_bTimed = false;
            client->OnDeadline();
        }
        if (posted) {
            bool stop = false;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                DrainCounter(m_nWake);
                m_bWoken = false;
                stop = m_bStop;
                ++m_nWakeUps;
            }
            RunPosted();
            if (stop) break;
        } else {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_nWakeUps;
        }
    }
}
