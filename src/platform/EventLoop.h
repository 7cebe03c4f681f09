// One thread that serves many clients, each waiting for its descriptor (readable or
// writable), for a deadline, or for whichever comes first. The thread blocks in one
// epoll_wait on every client's descriptor and on one timerfd armed for the next deadline;
// nothing spins. Deadlines that fall within the loop's slack of the earliest are served in
// the same wake-up: the timer is armed for the latest of them, so a pause may end up to the
// slack late and never early, as the kernel's own timer slack lets a sleeping thread wake.
//
// We keep this to epoll and a timerfd rather than libuv or Boost.Asio: the loop needs a
// descriptor watch, a deadline per client and a posted call, about two hundred lines; both
// libraries bring a second way to own sockets and timers beside src/platform's, and libuv
// its own thread pool, for nothing the links use.
//
// Everything a client is told runs on the loop's thread; Watch, SetDeadline and Remove are
// called there too (from a client's wake-up or a posted call). Post and Run are for other
// threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

enum class LoopWatch { None, Readable, Writable };

class CEventLoop;

class CLoopClient {
public:
    virtual ~CLoopClient() = default;
    // On the loop's thread: the watched descriptor is ready (or broke: the next read says
    // so), or the deadline has passed. The deadline is cleared before a timer wake-up; a
    // descriptor's watch stays until the client changes it.
    virtual void OnDescriptorReady() = 0;
    virtual void OnDeadline() = 0;

private:
    friend class CEventLoop;
    using Deadlines = std::multimap<std::chrono::steady_clock::time_point, CLoopClient*>;
    int m_nLoopFd = -1;           // the descriptor watched, -1 none
    LoopWatch m_eLoopWatch = LoopWatch::None;
    unsigned m_nRegistered = 0;   // the epoll mask in force for m_nLoopFd (0: not registered)
    bool m_bTimed = false;
    Deadlines::iterator m_itDeadline;
};

class CEventLoop {
public:
    using Clock = std::chrono::steady_clock;

    CEventLoop();
    ~CEventLoop();  // stops the thread
    CEventLoop(const CEventLoop&) = delete;
    CEventLoop& operator=(const CEventLoop&) = delete;

    // Starts the loop's thread; `slack` is how late a deadline may be served so that it
    // shares a wake-up with earlier ones. `name` (at most 15 characters) is the thread's
    // name as top -H and /proc show it; null keeps the process's. 1 when it runs (or ran
    // already).
    int Start(std::chrono::nanoseconds slack, const char* name = nullptr);
    // Ends the thread after its current wake-up and joins it. Clients are not told.
    void Stop();
    bool IsRunning() const;
    bool OnLoopThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

    // From any thread: runs `call` on the loop's thread at its next wake-up.
    void Post(std::function<void()> call);
    // From any thread: runs `call` on the loop's thread and returns once it has run; on
    // the loop's thread, or when the loop does not run, it runs here at once.
    void Run(const std::function<void()>& call);

    // The loop's thread only.
    // Watches `fd` for `what` for the client (None: no longer); replaces its last watch.
    void Watch(CLoopClient& client, int fd, LoopWatch what);
    void SetDeadline(CLoopClient& client, Clock::time_point when);
    void ClearDeadline(CLoopClient& client);
    // Forgets the client: its watch and its deadline.
    void Remove(CLoopClient& client);

    // Wake-ups of the loop's thread so far (for the figures).
    unsigned long long WakeUps() const;

private:
    void Loop();
    void Unregister(CLoopClient& client);
    void ArmTimer();
    void RunPosted();

    int m_nEpoll = -1;
    int m_nTimer = -1;  // timerfd, CLOCK_MONOTONIC (steady_clock's)
    int m_nWake = -1;   // eventfd: a post or a stop
    std::chrono::nanoseconds m_slack{0};
    CLoopClient::Deadlines m_deadlines;
    Clock::time_point m_tArmed{};  // the time the timer is armed for; max: disarmed
    std::thread m_thread;
    mutable std::mutex m_mutex;  // guards the posted calls and m_bStop
    std::vector<std::function<void()>> m_posted;
    bool m_bWoken = false;  // the eventfd holds a count
    bool m_bStop = false;
    std::condition_variable m_ranCv;  // Run's wait
    unsigned long long m_nWakeUps = 0;  // the loop's thread's, read with the mutex
};
