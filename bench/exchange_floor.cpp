/*
 * Finds the floor with a forked child that makes the traffic and a parent that only collects the
 * result. The child runs a single epoll loop over one socket per link and one timer. A queue of
 * deadlines decides when the timer fires; each wake-up first takes in answers, then sends the
 * requests that have fallen due, and each sent request queues its link's next deadline. After the
 * measuring window the child writes one text line, starting with ok or error, into a pipe. The
 * parent reads to the pipe's end, reaps the child and parses that line.
 */
#include "exchange_floor.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "link_figures_stats.h"
#include "loopback_connect.h"
#include "protocol/LinkBuffer.h"
#include "sim/SimFrame.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t FLOOR_REQUEST_TAG = 0xAE;  // the PC's fourth header byte
constexpr size_t FLOOR_ANSWER_SIZE = SIM_FRAME_OVERHEAD + SIM_BLOCK_SIZE;
constexpr int FLOOR_EVENT_BATCH = 256;

struct FloorLink {
    int fd = -1;
    uint8_t nSeq = 0;
    size_t nGot = 0;  // of the answer awaited
    long nAnswers = 0;
};

// Takes an absolute time on the monotonic clock, which steady_clock also reads on Linux; a time
// already past fires at once. An it_value of zero would disarm the timer, hence the 1 ns.
void Arm(int timer, Clock::time_point when) {
    itimerspec spec{};
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    spec.it_value.tv_sec = ns / 1'000'000'000;
    spec.it_value.tv_nsec = ns % 1'000'000'000;
    if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) spec.it_value.tv_nsec = 1;
    timerfd_settime(timer, TFD_TIMER_ABSTIME, &spec, nullptr);
}

// The child's whole run; its result line goes to `out`.
int RunFloor(const std::vector<int>& ports, int seconds, double pollMs, double slackMs, int out) {
    std::vector<FloorLink> links(ports.size());
    const int epoll = epoll_create1(EPOLL_CLOEXEC);
    const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    // Returns 1 whether or not the write succeeds; the parent judges by the line and ignores the
    // exit status.
    auto fail = [out](const std::string& why) {
        const std::string line = "error " + why + "\n";
        if (write(out, line.data(), line.size()) < 0) return 1;
        return 1;
    };
    if (epoll < 0 || timer < 0) return fail("no epoll or timerfd");
    // The timer's mark, all bits set, cannot collide with a link's, which is its index in links.
    epoll_event te{EPOLLIN, {.u64 = ~0ull}};
    epoll_ctl(epoll, EPOLL_CTL_ADD, timer, &te);
    const auto poll = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(pollMs));
    const auto slack = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(slackMs));
    std::multimap<Clock::time_point, size_t> due;
    const auto start = Clock::now();
    for (size_t i = 0; i < links.size(); ++i) {
        links[i].fd = ConnectLoopback(ports[i]);
        if (links[i].fd < 0) return fail("cannot connect to 127.0.0.1:" + std::to_string(ports[i]));
        epoll_event ev{EPOLLIN, {.u64 = i}};
        epoll_ctl(epoll, EPOLL_CTL_ADD, links[i].fd, &ev);
        // First polls are spread evenly over one period: with 4 links and 50 ms they fall at 0,
        // 12.5, 25 and 37.5 ms.
        due.emplace(start + poll * static_cast<long>(i) / static_cast<long>(links.size()), i);
    }
    const auto measureFrom = start + std::chrono::seconds(1);
    const auto measureTo = measureFrom + std::chrono::seconds(seconds);
    bool measuring = false;
    double cpu0 = 0;
    long answers0 = 0;
    auto answered = [&links] {
        long n = 0;
        for (const FloorLink& l : links) n += l.nAnswers;
        return n;
    };
    epoll_event events[FLOOR_EVENT_BATCH];
    Clock::time_point armed = Clock::time_point::max();
    for (;;) {
        // The timer goes to the last deadline within the slack of the earliest, so one wake-up
        // serves them all. With deadlines at 100, 103 and 108 ms and 5 ms of slack the window ends
        // at 105, the timer is set to 103, and 108 waits for a later turn.
        const auto window = due.begin()->first + slack;
        const auto when = std::prev(due.upper_bound(window))->first;
        if (when != armed) {
            Arm(timer, when);
            armed = when;
        }
        const int n = epoll_wait(epoll, events, FLOOR_EVENT_BATCH, -1);
        if (n < 0 && errno != EINTR) return fail("epoll_wait failed");
        uint8_t buf[512];
        for (int e = 0; e < n; ++e) {
            if (events[e].data.u64 == ~0ull) {
                uint64_t count;
                if (read(timer, &count, sizeof count) < 0) count = 0;  // nothing to drain
                // The timer fires once per setting, so forgetting the armed time makes the next
                // turn set it again.
                armed = Clock::time_point::max();
                continue;
            }
            FloorLink& l = links[events[e].data.u64];
            const ssize_t got = recv(l.fd, buf, sizeof buf, MSG_DONTWAIT);
            if (got == 0) return fail("a simulator closed its link");
            if (got < 0) continue;
            l.nGot += static_cast<size_t>(got);
            // An answer is recognised by length alone and may arrive in pieces, so its bytes add
            // up across wake-ups.
            if (l.nGot >= FLOOR_ANSWER_SIZE) {
                l.nGot = 0;
                ++l.nAnswers;
            }
        }
        const auto now = Clock::now();
        while (due.begin()->first <= now) {
            const size_t i = due.begin()->second;
            due.erase(due.begin());
            FloorLink& l = links[i];
            SimFrame request;
            request.nTag = FLOOR_REQUEST_TAG;
            request.nCmd = SIM_CMD_READ;
            request.nLink = LINK_WIFI;
            request.nSeq = ++l.nSeq;
            request.nBlock = SIM_BLOCK_STATE;
            request.nSub = 1;
            request.data.assign(SIM_BLOCK_SIZE, 0);  // a state read is as long as the PC's
            const std::vector<uint8_t> frame = EncodeSimFrame(request);
            if (send(l.fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT) != static_cast<ssize_t>(frame.size()))
                return fail("a send failed");
            // The next poll counts from now, as a link's pause counts from when its step ran:
            // links whose pauses ended in one wake-up stay together after it.
            due.emplace(now + poll, i);
        }
        if (!measuring && now >= measureFrom) {
            measuring = true;
            cpu0 = ProcessCpuMs();
            answers0 = answered();
        }
        if (measuring && now >= measureTo) {
            const double wall = std::chrono::duration<double, std::milli>(now - measureFrom).count();
            const double cpu = 100.0 * (ProcessCpuMs() - cpu0) / wall;
            const long answers = answered() - answers0;
            // Time times links over answers: 20 links giving 4000 answers in 10000 ms make 50 ms
            // per link.
            const double period = answers > 0 ? wall * static_cast<double>(links.size()) / static_cast<double>(answers) : -1;
            const std::string line = "ok " + std::to_string(cpu) + " " + std::to_string(period) + "\n";
            if (write(out, line.data(), line.size()) < 0) return 1;
            return 0;
        }
    }
}

}  // namespace

ExchangeFloor MeasureExchangeFloor(const std::vector<int>& ports, int seconds, double pollMs, double slackMs) {
    ExchangeFloor floor;
    int result[2];
    if (pipe2(result, O_CLOEXEC) != 0) {
        floor.strError = "no pipe";
        return floor;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(result[0]);
        // _exit keeps the child from running the parent's exit handlers or flushing its copy of
        // the parent's stdio buffers.
        _exit(RunFloor(ports, seconds, pollMs, slackMs, result[1]));
    }
    // Otherwise the parent would hold a write end itself, and its read loop would never see the
    // end of the pipe.
    close(result[1]);
    std::string line;
    char buffer[256];
    ssize_t n;
    while ((n = read(result[0], buffer, sizeof buffer)) > 0) line.append(buffer, static_cast<size_t>(n));
    close(result[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    if (pid < 0 || line.rfind("ok ", 0) != 0) {
        floor.strError = pid < 0 ? "cannot fork" : line.empty() ? "the floor's process ended without a word" : line;
        return floor;
    }
    std::sscanf(line.c_str(), "ok %lf %lf", &floor.dCpuPercent, &floor.dPollMs);
    return floor;
}
