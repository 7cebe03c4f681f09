/*
 * Decodes the input once into a Scenario, then replays it on three CCommand objects, one for each
 * FeedMode, and compares the resulting Snapshot lists exchange by exchange. In a replay SetUpState
 * fixes the start; then, for each exchange, Prepare readies the send buffer, Feed hands over the
 * bytes and has CheckCall test each call, After does the follow-up step and Take copies the state.
 * A fault travels up as a non-empty string and ends the whole scenario, so the comparison is
 * reached only when the three replays reported none.
 */
#include "ReceiverScenario.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

#include "platform/SharedValue.h"
#include "protocol/Command.h"
#include "protocol/SendData.h"

namespace {

// Link types an input may put in force or feed with: the five real ones and three that no
// link uses, so the receiver's handling of a type it has no buffers for is covered too.
constexpr int kLinkTypes[8] = {LINK_COM, LINK_USB, LINK_WIFI, LINK_RS485,
                               LINK_NETWORK, LINK_NONE, 6, -1};
// The length field can ask for up to 65535 bytes. ReadScenario cuts that to this limit, and the
// bytes beyond it are not skipped but read as the next fields.
constexpr size_t kMaxStream = 1024;
// Together with kMaxStream this bounds the work of one input: at most 64 * 1024 stream bytes in
// each replay.
constexpr int kMaxExchanges = 64;
constexpr int kMaxRxCount = FRM_AREA_SIZE + 2;  // the frame area, checksum and trailer

// Reads front to back and cannot fail. m_nPos never passes m_nSize, so the subtraction in Bytes
// cannot wrap. It keeps only a pointer, so the caller's bytes must outlive it.
class CInputReader {
public:
    CInputReader(const uint8_t* data, size_t size) : m_pData(data), m_nSize(size) {}
    uint8_t Byte() { return m_nPos < m_nSize ? m_pData[m_nPos++] : 0; }
    // Does not pad as Byte does: asked for 16 bytes with 5 left, it returns 5, and an empty vector
    // at the end.
    std::vector<uint8_t> Bytes(size_t n) {
        const size_t take = std::min(n, m_nSize - m_nPos);
        std::vector<uint8_t> out(m_pData + m_nPos, m_pData + m_nPos + take);
        m_nPos += take;
        return out;
    }
    bool AtEnd() const { return m_nPos >= m_nSize; }

private:
    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nPos = 0;
};

// ReadScenario casts two bits of the control byte straight to each of these enums, so both must
// keep the values 0 to 3. Their order is part of the input format: reordering them changes what a
// saved input does.
enum TxSource : uint8_t { TX_PREPARE, TX_SYNC_FRAME, TX_RAW_FIELDS, TX_KEEP };
enum AfterStep : uint8_t { AFTER_RESET_RX, AFTER_CLEAR_RX, AFTER_NOTHING, AFTER_RESET_BOTH };

// In SetUpState kind 1 makes a state frame and the others a query frame. Kind 2 then overwrites
// its start with raw bytes, and kinds 2 and 3 replace echo, sequence and handshake.
struct QueuedFrame {
    uint8_t nKind = 0;
    std::vector<uint8_t> frame;  // raw: the first bytes of the frame area
    uint8_t nEcho = 0, nSeq = 0, nHandshake = 0;
};

struct Exchange {
    TxSource eTxSource = TX_PREPARE;
    AfterStep eAfter = AFTER_RESET_RX;
    bool bOperatorSwitch = false;
    // When true, nFeedType is ignored and the exchange feeds the type in force as it starts.
    bool bFeedCurrentType = true;
    int nFeedType = LINK_COM;
    uint8_t nEcho = 0, nSeq = 0, nSync = 0;
    std::vector<uint8_t> stream;
    std::vector<int> pieces;  // lengths; the rest of the stream follows as one last piece
};

// Passed as const to the three replays, so they can differ only in how a stream is cut.
struct Scenario {
    int nLinkType = LINK_COM;
    uint8_t nFlags = 0;
    uint8_t nSeed = 0;
    std::vector<QueuedFrame> queue;
    std::vector<Exchange> exchanges;
};

Scenario ReadScenario(CInputReader& in) {
    Scenario sc;
    sc.nLinkType = kLinkTypes[in.Byte() & 7];
    sc.nFlags = in.Byte();
    sc.nSeed = in.Byte();
    // The top two bits give 0 to 3 queued frames, the lower six are for SetUpState. Flags 0x85
    // mean two frames, a pending switch and a first desired byte of 1.
    const int queued = sc.nFlags >> 6;
    for (int i = 0; i < queued; ++i) {
        QueuedFrame q;
        q.nKind = in.Byte() & 3;
        if (q.nKind == 2) q.frame = in.Bytes(REQUEST_FRAME_SIZE);
        if (q.nKind >= 2) {
            q.nEcho = in.Byte();
            q.nSeq = in.Byte();
            q.nHandshake = in.Byte() & 1;
        }
        sc.queue.push_back(q);
    }
    // The end is tested only between exchanges: an input that stops inside one still yields a
    // complete exchange with its remaining fields 0.
    while (!in.AtEnd() && static_cast<int>(sc.exchanges.size()) < kMaxExchanges) {
        Exchange ex;
        // For example 0x1A gives TX_RAW_FIELDS (low bits 2), AFTER_NOTHING (next bits 2) and an
        // operator switch (bit 0x10).
        const uint8_t control = in.Byte();
        ex.eTxSource = static_cast<TxSource>(control & 3);
        ex.eAfter = static_cast<AfterStep>((control >> 2) & 3);
        ex.bOperatorSwitch = (control & 0x10) != 0;
        // The high bit selects the table: 0x05 feeds the type in force, 0x85 feeds kLinkTypes[5],
        // LINK_NONE.
        const uint8_t feed = in.Byte();
        ex.bFeedCurrentType = feed < 0x80;
        ex.nFeedType = kLinkTypes[feed & 7];
        if (ex.eTxSource == TX_RAW_FIELDS) {
            ex.nEcho = in.Byte();
            ex.nSeq = in.Byte();
            ex.nSync = in.Byte() & 1;
        }
        size_t len = in.Byte();
        // Low byte first: 0x10 then 0x01 is 272. The two reads stay separate statements because
        // within one expression their order would be unspecified.
        len |= static_cast<size_t>(in.Byte()) << 8;
        ex.stream = in.Bytes(std::min(len, kMaxStream));
        const int pieces = in.Byte() & 15;
        for (int i = 0; i < pieces; ++i) ex.pieces.push_back(in.Byte());
        sc.exchanges.push_back(std::move(ex));
    }
    return sc;
}

// Records what the receiver tells, in order.
class CRecordingTarget : public CConnectionObserver {
public:
    void OnHandshake(HandshakeVerdict verdict, const ConnectionSnapshot&) override {
        Record(1, static_cast<int64_t>(verdict));
    }
    void OnDeviceState(const ConnectionSnapshot&) override { Record(2, 0); }
    void OnLinkLost(int linkType, LinkFailure, const std::string&) override { Record(3, linkType); }
    // The first number tells the callbacks apart: 1 handshake, 2 device state, 3 link lost. The
    // third is always 0.
    void Record(int64_t what, int64_t param) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_posted.push_back({what, param, 0});
    }
    std::vector<std::array<int64_t, 3>> Posted() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_posted;
    }

private:
    std::mutex m_mutex;  // guards m_posted
    std::vector<std::array<int64_t, 3>> m_posted;
};

// Everything the receiver may change, taken after each exchange.
struct Snapshot {
    int nAccepted = 0;
    std::array<LinkBuffer, 6> buffers{};
    std::array<uint8_t, STATE_BLOCK_SIZE> desired{}, device{};
    int bSwitchPending = 0, bDeviceStateKnown = 0;
    std::array<uint8_t, 15> devVersion{};
    std::string strSwVerTag;
    int nQueueSize = 0;
    // Zeroed, so bytes that LoadHead leaves alone compare equal between replays.
    LinkBuffer head{};
    std::vector<std::array<int64_t, 3>> posted;
    // Compares every member, so a new one takes part once declared; DescribeDifference has to be
    // extended by hand to name it.
    bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const CCommand& cmd, CRecordingTarget& target, int accepted) {
    Snapshot s;
    s.nAccepted = accepted;
    // Same order as kBufferNames in DescribeDifference, which finds the name by index.
    s.buffers = {cmd.m_byComRx, cmd.m_byComTx, cmd.m_byUsbRx, cmd.m_byUsbTx, cmd.m_byNetRx, cmd.m_byNetTx};
    // The length comes from the source, so the Snapshot arrays must be at least as long as the
    // CCommand ones.
    std::copy(std::begin(cmd.m_byStateDesired), std::end(cmd.m_byStateDesired), s.desired.begin());
    std::copy(std::begin(cmd.m_byStateDevice), std::end(cmd.m_byStateDevice), s.device.begin());
    s.bSwitchPending = cmd.m_bSwitchPending;
    s.bDeviceStateKnown = cmd.m_bDeviceStateKnown;
    std::copy(std::begin(cmd.m_byDevVersion), std::end(cmd.m_byDevVersion), s.devVersion.begin());
    s.strSwVerTag = cmd.m_strSwVerTag;
    s.nQueueSize = cmd.QueueSize();
    cmd.LoadHead(&s.head);
    s.posted = target.Posted();
    return s;
}

// Only for snapshots already found unequal: the last return is reached by elimination. It names
// the first difference in its own order, not all of them.
std::string DescribeDifference(const Snapshot& a, const Snapshot& b) {
    static const char* const kBufferNames[6] = {"m_byComRx", "m_byComTx", "m_byUsbRx",
                                                "m_byUsbTx", "m_byNetRx", "m_byNetTx"};
    if (a.nAccepted != b.nAccepted) return "accepted answers differ";
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < LB_SIZE; ++j) {
            if (a.buffers[i][j] != b.buffers[i][j]) {
                return std::string(kBufferNames[i]) + "[" + std::to_string(j) + "] differs";
            }
        }
    }
    if (a.desired != b.desired || a.device != b.device) return "state copies differ";
    if (a.bSwitchPending != b.bSwitchPending) return "m_bSwitchPending differs";
    if (a.posted != b.posted) return "posted messages differ";
    return "version, queue or flags differ";
}

enum class FeedMode { Whole, Pieces, Bytes };

// The invariants that hold after every call, whatever the bytes were.
std::string CheckCall(int result, int feedType, int queueBefore, const CCommand& cmd) {
    if (result != 0 && result != 1) return "ReceiveData returned " + std::to_string(result);
    // An accepted version queues the first state poll; nothing else grows the queue.
    if (cmd.QueueSize() > queueBefore + 1) return "the receiver grew the queue by more than the first poll";
    const LinkBuffer* rx = cmd.RxBufferFor(feedType);
    const LinkBuffer* tx = cmd.TxBufferFor(feedType);
    if (!rx) {
        return result == 0 ? "" : "an answer was accepted on a link type without buffers";
    }
    if ((*rx)[LB_RX_COUNT] > kMaxRxCount) {
        return "receive count " + std::to_string((*rx)[LB_RX_COUNT]) + " past the frame";
    }
    if (result == 1) {
        if (std::any_of(rx->begin(), rx->end(), [](uint8_t b) { return b != 0; })) {
            return "receive buffer not cleared after an accepted answer";
        }
        // Only the part from FRM_CMD on must be zero; what stands before it in the send buffer is
        // not checked.
        if (std::any_of(tx->begin() + FRM_CMD, tx->end(), [](uint8_t b) { return b != 0; })) {
            return "send buffer not cleared after an accepted answer";
        }
    }
    return "";
}

// A ReceiverFeed is a plain function pointer and cannot hold a member function, hence this
// wrapper.
int ReceiveWithProduct(CCommand& cmd, int linkType, const unsigned char* bytes, int count) {
    return cmd.ReceiveData(linkType, bytes, count);
}

// Feeds one exchange's stream; stops at the first accepted answer, as a worker does.
std::string Feed(CCommand& cmd, ReceiverFeed feed, const Exchange& ex, int feedType,
                 FeedMode mode, int& accepted) {
    std::vector<int> lengths;
    const int total = static_cast<int>(ex.stream.size());
    if (mode == FeedMode::Whole) {
        lengths.push_back(total);
    } else if (mode == FeedMode::Bytes) {
        // An empty stream makes no call here, yet one call with count 0 in Whole mode; both must
        // leave the same state.
        lengths.assign(total, 1);
    } else {
        // Ten bytes with pieces 4, 0, 9 become calls of 4, 0, 6 and a final 0. The clipping keeps
        // the sum equal to total, so offset never passes the end.
        int used = 0;
        for (int len : ex.pieces) {
            const int take = std::min(len, total - used);
            lengths.push_back(take);  // 0 is a call with no bytes, which must change nothing
            used += take;
        }
        lengths.push_back(total - used);
    }
    static const unsigned char kEmpty[1] = {0};
    int offset = 0;
    for (int len : lengths) {
        // data() of an empty vector may be null, so kEmpty supplies a real address.
        const unsigned char* bytes = total > 0 ? ex.stream.data() + offset : kEmpty;
        const int queueBefore = cmd.QueueSize();
        const int result = feed(cmd, feedType, bytes, len);
        offset += len;
        std::string fault = CheckCall(result, feedType, queueBefore, cmd);
        if (!fault.empty()) return fault;
        if (result == 1) {
            ++accepted;
            // In Whole mode the receiver was also handed the bytes behind the answer; byte by byte
            // it never sees them.
            break;
        }
    }
    return "";
}

void Prepare(CCommand& cmd, const Exchange& ex, int feedType) {
    // Requests the opposite of the desired routing: 0 asks for 1, 1 asks for 0.
    if (ex.bOperatorSwitch) cmd.RequestSwitch(LoadShared(cmd.m_byStateDesired[STATE_ROUTING]) ^ 1);
    LinkBuffer* tx = cmd.TxBufferFor(cmd.m_nLinkType);
    switch (ex.eTxSource) {
        case TX_PREPARE:
            // tx is null for a type without buffers, which then takes the sync frame path even
            // with frames queued.
            if (tx && cmd.HasSendData()) {
                cmd.LoadHead(tx);
            } else {
                cmd.BuildSyncFrame();
            }
            break;
        case TX_SYNC_FRAME:
            cmd.BuildSyncFrame();
            break;
        case TX_RAW_FIELDS:
            // Writes to the buffer of the type being fed, which may differ from the type in force.
            // Its other bytes stay as they were.
            if (LinkBuffer* raw = cmd.TxBufferFor(feedType)) {
                (*raw)[FRM_ECHO] = ex.nEcho;
                (*raw)[FRM_SEQ] = ex.nSeq;
                (*raw)[LB_TX_SYNC] = ex.nSync;
            }
            break;
        case TX_KEEP:
            break;
    }
}

void After(CCommand& cmd, const Exchange& ex, int feedType) {
    switch (ex.eAfter) {
        case AFTER_RESET_RX:
            cmd.ResetLinkBuffers(feedType, false);
            break;
        case AFTER_CLEAR_RX:
            cmd.ClearLinkRx();
            break;
        // Leaves a partial answer in place for the next exchange to continue.
        case AFTER_NOTHING:
            break;
        case AFTER_RESET_BOTH:
            cmd.ResetLinkBuffers(feedType, true);
            break;
    }
}

void SetUpState(CCommand& cmd, const Scenario& sc) {
    // The reset leaves most of the state copies and the version block as they were, so
    // they are zeroed first.
    std::fill(std::begin(cmd.m_byStateDesired), std::end(cmd.m_byStateDesired), 0);
    std::fill(std::begin(cmd.m_byStateDevice), std::end(cmd.m_byStateDevice), 0);
    std::fill(std::begin(cmd.m_byDevVersion), std::end(cmd.m_byDevVersion), 0);
    cmd.ResetProtocolState();
    // The seed and flags must follow the reset, which would otherwise undo part of them.
    cmd.SeedFrameSequence(sc.nSeed);
    cmd.m_nLinkType = sc.nLinkType;
    StoreShared(cmd.m_bSwitchPending, sc.nFlags & 1);
    cmd.m_bDeviceStateKnown = (sc.nFlags >> 1) & 1;
    StoreShared(cmd.m_byStateDesired[0], (sc.nFlags >> 2) & 1);
    cmd.m_byStateDesired[1] = (sc.nFlags >> 3) & 1;
    cmd.m_byStateDevice[0] = (sc.nFlags >> 4) & 1;
    cmd.m_byStateDevice[1] = (sc.nFlags >> 5) & 1;
    cmd.m_strSwVerTag = "KQ-SV1";
    for (const QueuedFrame& q : sc.queue) {
        CSendData* data = q.nKind == 1 ? cmd.MakeStateFrame(CMD_READ, BLOCK_STATE, 1)
                                       : cmd.MakeQueryFrame(CMD_READ, 1);
        LinkBuffer& f = data->m_byFrame;
        // Copied before the single fields below, so those win where the two overlap.
        if (q.nKind == 2) std::copy(q.frame.begin(), q.frame.end(), f.begin());
        if (q.nKind >= 2) {
            f[FRM_ECHO] = q.nEcho;
            f[FRM_SEQ] = q.nSeq;
            f[LB_TX_HANDSHAKE] = q.nHandshake;
        }
        cmd.AddSendData(data);
    }
}

std::string Run(const Scenario& sc, ReceiverFeed feed, FeedMode mode, std::vector<Snapshot>& out) {
    CRecordingTarget target;
    std::string fault;
    {
        CCommand cmd;
        cmd.SetObserver(&target);
        // Declared after cmd, so the lock is released before cmd and its mutex are destroyed;
        // target outlives both.
        std::lock_guard<CCriticalSection> lock(cmd.m_csMainLock);
        SetUpState(cmd, sc);
        int accepted = 0;
        for (size_t i = 0; i < sc.exchanges.size() && fault.empty(); ++i) {
            const Exchange& ex = sc.exchanges[i];
            // Settled once, so Prepare, Feed and After use the same type even if m_nLinkType
            // changes meanwhile.
            const int feedType = ex.bFeedCurrentType ? cmd.m_nLinkType : ex.nFeedType;
            Prepare(cmd, ex, feedType);
            fault = Feed(cmd, feed, ex, feedType, mode, accepted);
            if (!fault.empty()) fault = "exchange " + std::to_string(i) + ": " + fault;
            After(cmd, ex, feedType);
            out.push_back(Take(cmd, target, accepted));
        }
        // Reached after a fault too, since the loop ends instead of returning.
        cmd.ClearQueue();
    }
    return fault;
}

}  // namespace

std::string RunReceiverScenario(const uint8_t* data, size_t size, ReceiverFeed feed) {
    if (!feed) feed = ReceiveWithProduct;
    CInputReader in(data, size);
    const Scenario sc = ReadScenario(in);

    static const char* const kModeNames[3] = {"whole", "in pieces", "byte by byte"};
    const FeedMode modes[3] = {FeedMode::Whole, FeedMode::Pieces, FeedMode::Bytes};
    std::vector<Snapshot> runs[3];
    for (int m = 0; m < 3; ++m) {
        const std::string fault = Run(sc, feed, modes[m], runs[m]);
        if (!fault.empty()) return std::string(kModeNames[m]) + ", " + fault;
    }
    // Without a fault each list has one snapshot per exchange, so an index valid in runs[0] is
    // valid in the others.
    for (int m = 1; m < 3; ++m) {
        for (size_t i = 0; i < runs[0].size(); ++i) {
            if (!(runs[0][i] == runs[m][i])) {
                return "exchange " + std::to_string(i) + " fed " + kModeNames[m] +
                       " ends unlike fed whole: " + DescribeDifference(runs[0][i], runs[m][i]);
            }
        }
    }
    return "";
}
