// The simulated switcher: a host unit that speaks the device's side of the protocol.
// It holds a 15-byte state block and a 15-byte version block and answers each request
// frame with one frame, as the real unit does, unless a fault scenario says otherwise.
// Its frame encoder and decoder are its own (they do not use src/protocol), so that one
// fault cannot hide in both sides.
//
// Front ends (each in its own file pair): CSimTcpServer (127.0.0.1, port 0 = a free one),
// CSimPty (a pseudo-terminal pair; the PC opens the reported path), CSimHidBackend (an
// in-process virtual HID device behind the HID seam of src/platform/HidDevice.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sim/SimFrameReceiver.h"

struct SimScenario;
struct SimTurn;

// One frame as the recorder saw it, decoded.
struct SimFrameRecord {
    std::chrono::steady_clock::time_point time;
    bool bFromPc = true;                 // true: PC to device; false: device to PC
    std::vector<uint8_t> bytes;          // the frame as on the wire (garbage around it excluded)
    uint8_t nCmd = 0, nLink = 0, nSeq = 0, nAddr = 0, nEcho = 0, nBlock = 0, nSub = 0, nLen = 0;
    std::vector<uint8_t> data;
    bool bChecksumOk = false;
    bool bTrailerOk = false;
    std::string Describe() const;  // one readable line: direction, fields, hex data, verdict
};

struct SimConfig {
    std::string strScenario = "normal";  // a name from SimScenarioNames()
    int nScenarioParam = 0;              // N for "silent-after", "drop-after"; delay ms for "front-panel"
    uint8_t nRouting = 0;                // state byte 0 at start: 0 = A->C, 1 = B->C
    uint8_t nRole = 1;                   // state byte 1: 1 host, 0 slave
    // The version tag's bytes exactly as sent (at most 9, any byte values, zero bytes
    // included), in place of the scenario's tag; empty: the scenario's. Lets a test play a
    // unit whose tag carries escape sequences or bytes that are not text.
    std::string strVersionTag = {};
};

// Every scenario name the simulator knows, in table order, with a one-line description.
struct SimScenarioInfo {
    std::string strName;
    std::string strDescription;
};
const std::vector<SimScenarioInfo>& SimScenarioNames();

// What the device sends back for the bytes it received: pieces with the pause before
// each, so a front end can spread an answer out in time; and whether to drop the link.
struct SimReply {
    struct Piece {
        int nDelayMs = 0;
        std::vector<uint8_t> bytes;
    };
    std::vector<Piece> pieces;
    bool bDropConnection = false;
};

class CSimSwitcher {
public:
    explicit CSimSwitcher(const SimConfig& config = {});

    // Feeds bytes received from the PC (any split); returns what the device sends back.
    // Thread-safe: front ends may call it from their own threads.
    SimReply OnBytesFromPc(const uint8_t* bytes, size_t count);

    // Switch a scenario at run time (tests); resets the scenario's counters.
    void SetScenario(const std::string& name, int param = 0);

    // The state and version blocks (copies), and the front panel's own switch.
    std::vector<uint8_t> StateBlock() const;
    std::vector<uint8_t> VersionBlock() const;
    uint8_t Routing() const;
    void SetRouting(uint8_t routing);  // as if switched at the unit's front panel
    void SetRole(uint8_t role);

    // The recorder: every frame received and sent, with time stamps.
    std::vector<SimFrameRecord> Records() const;
    void ClearRecords();
    // Called for every record as it is made (the program logs them); may be empty.
    void SetRecordListener(std::function<void(const SimFrameRecord&)> listener);

    // Forgets any partly received frame (a front end does this when a client connects).
    void ResetReceiver();

    // The scenario in force and its effective parameter (its default when 0 was given).
    std::string Scenario() const;
    int ScenarioParam() const;

private:
    // All below is guarded by m_mutex; the listener is called after it is released.
    void HandleFrame(const std::vector<uint8_t>& bytes, SimReply& reply,
                     std::vector<SimFrameRecord>& made);
    void AnswerRequest(const SimFrameRecord& request, SimTurn& turn);
    void AddAnswer(const SimTurn& turn, SimReply& reply, std::vector<SimFrameRecord>& made);
    void ApplyFrontPanel() const;  // the scenario's own switch, once it is due
    std::vector<uint8_t> StateBlockLocked() const;
    std::vector<uint8_t> VersionBlockLocked() const;

    mutable std::mutex m_mutex;
    const SimScenario* m_pScenario = nullptr;
    int m_nParam = 0;
    int m_nFrames = 0;            // requests since the scenario was chosen
    int m_nConnectionFrames = 0;  // requests since ResetReceiver
    uint8_t m_nRole = 1;
    std::string m_strVersionTag;  // SimConfig::strVersionTag
    // The front panel may switch on any look at the state, so these change in const reads.
    mutable std::vector<uint8_t> m_state;
    mutable bool m_bFrontPanelArmed = false;  // the first request started its clock
    mutable bool m_bFrontPanelDone = false;
    std::chrono::steady_clock::time_point m_frontPanelAt;
    CSimFrameReceiver m_receiver;
    std::vector<SimFrameRecord> m_records;
    std::function<void(const SimFrameRecord&)> m_listener;
};
