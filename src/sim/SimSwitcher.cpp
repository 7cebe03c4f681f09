/*
 * Plays the device's side of the protocol: bytes go in through OnBytesFromPc, and timed pieces of
 * answer come out for a front end to send. Each completed frame is decoded and recorded; if it is
 * intact, AnswerRequest builds the normal answer, lets the scenario shape it and stores an
 * acknowledged write, and AddAnswer then encodes, records and paces the result. One mutex guards
 * the state, counters, receiver and records. It is not recursive, so the private helpers expect it
 * to be held already and must not call the public methods.
 */
#include "sim/SimSwitcher.h"

#include <algorithm>
#include <cstring>

#include "platform/Trace.h"
#include "sim/SimFrame.h"
#include "sim/SimScenarios.h"

// The tag is cut to the space it has in the version block, so VersionBlockLocked can copy it
// without a check. SetScenario must run here because the other methods use m_pScenario without a
// null test.
CSimSwitcher::CSimSwitcher(const SimConfig& config)
    : m_nRole(config.nRole), m_strVersionTag(config.strVersionTag.substr(0, SIM_VERSION_TAG_LEN)),
      m_state(SIM_BLOCK_SIZE, 0)
{
    m_state[0] = config.nRouting;
    m_state[1] = config.nRole;
    SetScenario(config.strScenario, config.nScenarioParam);
}

void CSimSwitcher::SetScenario(const std::string& name, int param)
{
    const SimScenario* scenario = FindSimScenario(name);
    if (scenario == nullptr) {
        Trace(("simulator: unknown scenario, answering normally: " + name + "\n").c_str());
        scenario = FindSimScenario("normal");
    }
    // The stored state and the records are left alone, so a routing set under one scenario carries
    // over to the next.
    std::lock_guard lock(m_mutex);
    m_pScenario = scenario;
    m_nParam = param != 0 ? param : scenario->nDefaultParam;
    m_nFrames = 0;
    m_nConnectionFrames = 0;
    m_bFrontPanelArmed = false;
    m_bFrontPanelDone = false;
}

std::string CSimSwitcher::Scenario() const
{
    std::lock_guard lock(m_mutex);
    return m_pScenario->szName;
}

int CSimSwitcher::ScenarioParam() const
{
    std::lock_guard lock(m_mutex);
    return m_nParam;
}

// The receiver keeps a partial frame between calls, so a request may arrive over several reads,
// and one read may hold several requests whose pieces are then queued in order.
SimReply CSimSwitcher::OnBytesFromPc(const uint8_t* bytes, size_t count)
{
    SimReply reply;
    std::vector<SimFrameRecord> made;
    std::function<void(const SimFrameRecord&)> listener;
    {
        std::lock_guard lock(m_mutex);
        // Once a request causes a drop, the bytes behind it are discarded unread, as the link is
        // gone.
        for (size_t i = 0; i < count && !reply.bDropConnection; ++i) {
            switch (m_receiver.Push(bytes[i])) {
            case CSimFrameReceiver::Step::More:
                break;
            case CSimFrameReceiver::Step::Frame:
                HandleFrame(m_receiver.Bytes(), reply, made);
                break;
            case CSimFrameReceiver::Step::Broken:
                // A length the unit cannot hold: it keeps the header for the record and
                // hunts for the next frame.
                m_records.push_back(DecodeSimFrame(m_receiver.Bytes(), true));
                made.push_back(m_records.back());
                break;
            }
        }
        // Copied under the lock but called after it is released, so a listener may call back into
        // this object, for instance Records(), without deadlock.
        listener = m_listener;
    }
    if (listener)
        for (const SimFrameRecord& r : made)
            listener(r);
    return reply;
}

void CSimSwitcher::HandleFrame(const std::vector<uint8_t>& bytes, SimReply& reply,
                               std::vector<SimFrameRecord>& made)
{
    const SimFrameRecord request = DecodeSimFrame(bytes, true);
    m_records.push_back(request);
    made.push_back(request);
    // A damaged request is not answered: its link type and echo cannot be trusted.
    if (!request.bChecksumOk || !request.bTrailerOk)
        return;
    // Counted only for intact requests, so a damaged frame does not use up one of a scenario's N
    // answers.
    ++m_nFrames;
    ++m_nConnectionFrames;
    if (m_pScenario->bFrontPanel && !m_bFrontPanelArmed) {
        m_bFrontPanelArmed = true;
        m_frontPanelAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_nParam);
    }
    // A switch that is due happens before the request is handled, so a write arriving later than
    // the switch overrides it.
    ApplyFrontPanel();

    SimTurn turn;
    turn.nParam = m_nParam;
    turn.nFrame = m_nFrames;
    turn.nConnectionFrame = m_nConnectionFrames;
    AnswerRequest(request, turn);
    AddAnswer(turn, reply, made);
}

void CSimSwitcher::AnswerRequest(const SimFrameRecord& request, SimTurn& turn)
{
    // A reference, so the code tested after shaping is the one the scenario left.
    SimFrame& a = turn.answer;
    a.nLink = request.nLink;
    a.nSeq = request.nSeq;
    a.nAddr = request.nAddr;
    a.nEcho = request.nEcho;
    a.nBlock = request.nBlock;
    a.nSub = request.nSub;

    std::vector<uint8_t> written;
    if (request.nCmd == SIM_CMD_WRITE && request.nBlock == SIM_BLOCK_STATE) {
        written = StateBlockLocked();
        // Fewer than 15 bytes change only the front of the block: a single byte 1 sets the routing
        // and leaves bytes 2 to 14 as they were. Extra bytes are ignored.
        std::copy_n(request.data.begin(), std::min(request.data.size(), SIM_BLOCK_SIZE),
                    written.begin());
        // The role is the unit's own: a PC cannot make a slave a host by writing byte 1.
        written[1] = StateBlockLocked()[1];
        a.nCmd = SIM_ANS_ACK;
        a.data = written;  // the block as stored, so the PC could confirm it
    } else if (request.nCmd == SIM_CMD_READ && request.nBlock == SIM_BLOCK_STATE) {
        a.nCmd = SIM_ANS_BLOCK;
        a.data = StateBlockLocked();
    } else if (request.nCmd == SIM_CMD_READ && request.nBlock == SIM_BLOCK_VERSION) {
        a.nCmd = SIM_ANS_BLOCK;
        a.data = VersionBlockLocked();
    } else {
        a.nCmd = SIM_ANS_REFUSE;  // a request the unit does not know
    }

    if (m_pScenario->shape != nullptr)
        m_pScenario->shape(turn);

    // A write takes effect only when the unit acknowledges it.
    const bool bTaken = turn.bAnswer && !turn.bDrop && a.nCmd == SIM_ANS_ACK;
    // Only the answer code and the two flags count: a cut or badly sealed acknowledgement still
    // stores the write, so the PC may see a failure although the routing changed.
    if (!written.empty() && bTaken) {
        m_state = written;
        // Under a slave scenario the acknowledged block carries role 0; putting the configured
        // role back keeps that 0 from being stored.
        m_state[1] = m_nRole;
    }
}

void CSimSwitcher::AddAnswer(const SimTurn& turn, SimReply& reply,
                             std::vector<SimFrameRecord>& made)
{
    if (turn.bDrop) {
        reply.bDropConnection = true;
        return;
    }
    if (!turn.bAnswer)
        return;
    std::vector<uint8_t> frame = EncodeSimFrame(turn.answer);
    const size_t n = turn.answer.data.size();
    // The checksum follows the data and the trailer follows the checksum: with 15 data bytes they
    // sit 15 and 16 places after SIM_POS_DATA.
    if (turn.bBadChecksum)
        frame[SIM_POS_DATA + n] ^= 0xFF;
    if (turn.bBadTrailer)
        frame[SIM_POS_DATA + n + 1] = 0x55;
    // Recorded before the garbage is added and the cut is made, so the record shows the full frame
    // even when less goes out.
    m_records.push_back(DecodeSimFrame(frame, false));
    made.push_back(m_records.back());

    std::vector<uint8_t> wire = turn.garbage;
    wire.insert(wire.end(), frame.begin(), frame.end());
    if (turn.nCutAfter > 0 && turn.nCutAfter < wire.size())
        wire.resize(turn.nCutAfter);
    switch (turn.pacing) {
    case SimTurn::Pacing::Whole:
        reply.pieces.push_back({0, wire});
        break;
    case SimTurn::Pacing::Split: {
        // The header alone, then the fields and the first data, then the rest.
        const size_t cut1 = turn.garbage.size() + 4;
        // Without garbage the pieces are 4 bytes, 12 bytes and the remainder; with N = 50 the last
        // one leaves about 100 ms after the first. The frame must be at least 16 bytes long.
        const size_t cut2 = turn.garbage.size() + 16;
        reply.pieces.push_back({0, {wire.begin(), wire.begin() + cut1}});
        reply.pieces.push_back({turn.nParam, {wire.begin() + cut1, wire.begin() + cut2}});
        reply.pieces.push_back({turn.nParam, {wire.begin() + cut2, wire.end()}});
        break;
    }
    // The pause comes before the first byte too, so 20 bytes at 10 ms take about 200 ms.
    case SimTurn::Pacing::ByteByByte:
        for (uint8_t b : wire)
            reply.pieces.push_back({turn.nParam, {b}});
        break;
    }
}

// No timer runs: the switch happens when someone next looks at the state after the due time. It
// flips the routing once per chosen scenario, 0 to 1 and any other value to 0.
void CSimSwitcher::ApplyFrontPanel() const
{
    if (!m_bFrontPanelArmed || m_bFrontPanelDone || std::chrono::steady_clock::now() < m_frontPanelAt)
        return;
    m_bFrontPanelDone = true;
    m_state[0] = m_state[0] == 0 ? 1 : 0;
}

std::vector<uint8_t> CSimSwitcher::StateBlockLocked() const
{
    ApplyFrontPanel();
    std::vector<uint8_t> block = m_state;
    // Role 0 is put into the copy only, so the unit's own role shows again once a non-slave
    // scenario is chosen.
    block[1] = m_pScenario->bSlave ? 0 : m_nRole;
    return block;
}

std::vector<uint8_t> CSimSwitcher::VersionBlockLocked() const
{
    std::vector<uint8_t> block(SIM_BLOCK_SIZE, 0);
    if (!m_strVersionTag.empty()) {
        std::copy(m_strVersionTag.begin(), m_strVersionTag.end(), block.begin());
    } else {
        const char* tag = m_pScenario->szVersionTag;
        // A shorter tag leaves zeros behind it, as the block starts out zeroed.
        std::memcpy(block.data(), tag, std::min<size_t>(std::strlen(tag), SIM_VERSION_TAG_LEN));
    }
    block[14] = m_pScenario->bSlave ? 0 : m_nRole;
    return block;
}

std::vector<uint8_t> CSimSwitcher::StateBlock() const
{
    std::lock_guard lock(m_mutex);
    return StateBlockLocked();
}

std::vector<uint8_t> CSimSwitcher::VersionBlock() const
{
    std::lock_guard lock(m_mutex);
    return VersionBlockLocked();
}

uint8_t CSimSwitcher::Routing() const
{
    std::lock_guard lock(m_mutex);
    ApplyFrontPanel();
    return m_state[0];
}

void CSimSwitcher::SetRouting(uint8_t routing)
{
    std::lock_guard lock(m_mutex);
    m_state[0] = routing;
}

// A slave scenario still reports role 0; the new role shows once another is chosen.
void CSimSwitcher::SetRole(uint8_t role)
{
    std::lock_guard lock(m_mutex);
    m_nRole = role;
    m_state[1] = role;
}

std::vector<SimFrameRecord> CSimSwitcher::Records() const
{
    std::lock_guard lock(m_mutex);
    return m_records;
}

void CSimSwitcher::ClearRecords()
{
    std::lock_guard lock(m_mutex);
    m_records.clear();
}

// A call already under way may still use the old listener after this returns, so whatever it
// captures must outlive that call.
void CSimSwitcher::SetRecordListener(std::function<void(const SimFrameRecord&)> listener)
{
    std::lock_guard lock(m_mutex);
    m_listener = std::move(listener);
}

void CSimSwitcher::ResetReceiver()
{
    std::lock_guard lock(m_mutex);
    m_receiver.Reset();
    // m_nFrames is left running, so "silent-after" stays silent for a new client while
    // "drop-after" starts afresh.
    m_nConnectionFrames = 0;
}
