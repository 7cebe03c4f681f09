// A scripted switcher for the fault table: the simulated switcher decides the normal answer
// to every request, and a script decides what actually goes back on the wire (the answer
// cut short, mangled, late, in pieces, behind garbage, or the device going away).
//
// One class, three front ends, so that one row of the table runs on every link: a
// pseudo-terminal for the serial link, a TCP listener on 127.0.0.1 for the network link,
// and the simulator's virtual HID device (with its own answers switched off) for USB.
// The device serves on its own thread; every wait there is a poll with the stop event.
#pragma once

#include "links/LinkKinds.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Event.h"
#include "sim/SimHidBackend.h"
#include "sim/SimSwitcher.h"

using Bytes = std::vector<uint8_t>;

// Every kind of the table, for the tests that run on each, and a kind's name in a test's name.
std::vector<LinkKind> AllLinkKinds();
std::string LinkKindTestName(LinkKind link);

// What the device does with one request.
struct DeviceTurn {
    struct Piece {
        int nDelayMs = 0;  // pause before the piece
        Bytes bytes;
    };
    enum class End {
        Stay,   // keep the connection
        Close,  // network: an orderly close after the pieces (others: as Gone)
        Reset,  // network: a reset (RST) after the pieces (others: as Gone)
        Gone,   // the device goes away for good: listener closed, port hung up, HID reads fail
    };
    std::vector<Piece> pieces;
    End eEnd = End::Stay;

    static DeviceTurn Whole(const Bytes& bytes, int delayMs = 0) { return {{{delayMs, bytes}}, End::Stay}; }
    static DeviceTurn Silence() { return {}; }
};

// n counts the requests from 1 over the device's life; `answer` is the normal answer.
using DeviceScript = std::function<DeviceTurn(int n, const Bytes& request, const Bytes& answer)>;

class CFaultDevice {
public:
    explicit CFaultDevice(LinkKind link);
    ~CFaultDevice();
    CFaultDevice(const CFaultDevice&) = delete;
    CFaultDevice& operator=(const CFaultDevice&) = delete;

    int Start();  // 1 when the front end is up and served
    void Stop();

    // Replaces the script (the default answers every request normally, whole).
    void SetScript(DeviceScript script);
    // Garbage as fast as the link takes it, instead of answers, while on.
    void SetFlood(bool on);

    std::string SerialPath() const { return m_strPtyPath; }
    int NetPort() const { return m_nPort; }
    CSimHidBackend& Hid() { return *m_pHid; }
    CSimSwitcher& Switcher() { return m_sw; }
    int ThreadId() const { return m_nTid; }  // the serving thread's, once it runs

    // Forgets the requests so far and the switcher's record of frames, so that a long run
    // keeps no growing record (the request count starts again from 0).
    void ForgetRequests();
    std::vector<Bytes> Requests() const;
    std::vector<std::chrono::steady_clock::time_point> RequestTimes() const;
    int RequestCount() const;
    // Waits until at least n requests have come in; true when they have.
    bool WaitForRequests(int n, int timeoutMs) const;
    // Waits until `done` holds, looking again at every request that comes in (the PC has
    // acted on the previous answer by then) and after every turn; true when it held in
    // time. `done` runs under the device's lock: it must not call the device's methods.
    bool WaitUntil(const std::function<bool()>& done, int timeoutMs) const;
    // Network: connections accepted so far; USB: opens of the device; serial: 1.
    int Connections() const;
    // Requests that repeat the one before byte for byte: the link's re-sends (and the rare
    // fresh frame whose random sequence byte repeats the last one).
    int RepeatedRequests() const;

private:
    void Serve();
    void ServeNet();
    void ServePty();
    void ServeHid();
    // Takes the PC's bytes, answers every whole request in them. False: stop serving.
    bool OnPcBytes(const uint8_t* bytes, size_t count);
    bool Deliver(const DeviceTurn& turn);
    bool DeliverReports(const DeviceTurn& turn);
    bool Send(const Bytes& bytes);
    bool PauseMs(int ms);  // false when stopped meanwhile
    void FloodOnce();
    void GoAway(DeviceTurn::End end);
    DeviceScript Script() const;

    LinkKind m_eLink;
    CSimSwitcher m_sw;             // decides the normal answers and holds the unit's state
    CSimSwitcher m_silentSw;       // what the virtual HID device itself would answer (dropped)
    std::unique_ptr<CSimHidBackend> m_pHid;
    std::thread m_thread;
    CEvent m_evStop;
    std::atomic<bool> m_bFlood{false};
    std::atomic<int> m_nTid{0};

    // Front-end descriptors, owned by the serving thread once it runs.
    int m_nListenFd = -1, m_nConnFd = -1, m_nPort = 0;
    int m_nMasterFd = -1, m_nHoldFd = -1;
    std::string m_strPtyPath;
    unsigned m_nFloodSeed = 1;  // the serving thread's

    mutable std::mutex m_mutex;  // guards the members below
    mutable std::condition_variable m_cv;
    DeviceScript m_script;
    Bytes m_pending;               // PC bytes not yet part of a whole request
    std::vector<Bytes> m_requests;
    std::vector<std::chrono::steady_clock::time_point> m_times;  // when each request was whole
    int m_nConnections = 0;
};

// The helpers the scripts use.
Bytes Truncated(const Bytes& answer, size_t keep);
Bytes FlipBit(const Bytes& answer, size_t position, int bit);
Bytes Garbage(size_t count, bool withSyncBytes, unsigned seed);
