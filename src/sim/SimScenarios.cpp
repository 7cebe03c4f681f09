/*
 * Holds the ways a simulated unit can misbehave, as a constant table of rows and the small
 * functions they point to. CSimSwitcher finds a row by name, keeps the pointer, and for each
 * undamaged request builds the normal answer before handing it to the row's shape function. That
 * function edits only the SimTurn: what it leaves there is acted on afterwards, when the answer is
 * encoded and cut into pieces.
 */
#include "sim/SimScenarios.h"

namespace {

void Silent(SimTurn& t) { t.bAnswer = false; }
// With N = 2, requests 1 and 2 are answered and 3 onwards are not; nFrame runs on across
// connections, so reconnecting does not bring the unit back.
void SilentAfter(SimTurn& t) { t.bAnswer = t.nFrame <= t.nParam; }
// With N = 2 the third request triggers the drop; the count restarts with each connection, so the
// next client gets two answers again.
void DropAfter(SimTurn& t) { t.bDrop = t.nConnectionFrame > t.nParam; }

// Changing the answer code also keeps a write from taking effect, because the switcher tests the
// code after shaping.
void Refuse(SimTurn& t)
{
    t.answer.nCmd = SIM_ANS_REFUSE;
    t.answer.data.clear();
}

void Plain54(SimTurn& t)
{
    t.answer.nCmd = SIM_ANS_PLAIN;
    t.answer.data.clear();
}

void Garbage(SimTurn& t)
{
    // No 0x5A among them: a sync byte would be the PC's to count, and that is another
    // scenario. The AA and the answer codes are there to tempt a careless receiver.
    t.garbage = {0x00, 0x11, 0xFF, 0xA5, 0xAA, 0x53, 0x0D, 0x0A};
}

void Split(SimTurn& t) { t.pacing = SimTurn::Pacing::Split; }
void Slow(SimTurn& t) { t.pacing = SimTurn::Pacing::ByteByByte; }
// A flag rather than an edit, since the checksum exists only once AddAnswer has encoded the frame.
void BadChecksum(SimTurn& t) { t.bBadChecksum = true; }
void BadTrailer(SimTurn& t) { t.bBadTrailer = true; }
void WrongEcho(SimTurn& t) { t.answer.nEcho ^= 0x01; }
// Steps round 1 to 5, so 4 gives 5 and 5 gives 1; the result differs from any link type it starts
// from.
void WrongLink(SimTurn& t) { t.answer.nLink = static_cast<uint8_t>(t.answer.nLink % 5 + 1); }
// Sequence numbers wrap after 100: 7 becomes 8, and 100 becomes 0.
void WrongSeq(SimTurn& t) { t.answer.nSeq = static_cast<uint8_t>((t.answer.nSeq + 1) % 101); }

// A write's acknowledgement breaks off: the unit sends its first N bytes and no more.
void CutAck(SimTurn& t)
{
    // Other answers keep nCutAfter at 0, which means uncut, so reads still work.
    if (t.answer.nCmd == SIM_ANS_ACK)
        t.nCutAfter = static_cast<size_t>(t.nParam);
}

// A 15-byte block keeps its bytes and gains 86 of padding; the block a write stores is a separate
// copy and stays 15 bytes long.
void LongLength(SimTurn& t)
{
    // A whole, well-sealed frame of 101 data bytes: one more than the PC's frame area holds.
    t.answer.data.resize(SIM_MAX_DATA + 1, 0x33);
}

}  // namespace

// Built once, on the first call, and constant after that, so pointers to its rows stay valid while
// the switcher holds them. The "normal" row must stay: it is the fallback for unknown names.
const std::vector<SimScenario>& SimScenarioTable()
{
    static const std::vector<SimScenario> table = {
        {"normal", "answers every request as the unit does", 0, false, DEVICE_CURRENT_TAG, false, nullptr},
        {"silent", "never answers", 0, false, DEVICE_CURRENT_TAG, false, Silent},
        {"silent-after", "answers the first N requests (default 2), then never again", 2, false,
         DEVICE_CURRENT_TAG, false, SilentAfter},
        {"refuse", "refuses every request with 0x52", 0, false, DEVICE_CURRENT_TAG, false, Refuse},
        {"plain-54", "answers every request with a plain 0x54 without data", 0, false,
         DEVICE_CURRENT_TAG, false, Plain54},
        {"garbage", "sends stray bytes (no 0x5A) before each answer", 0, false, DEVICE_CURRENT_TAG,
         false, Garbage},
        {"split", "sends each answer in three pieces with gaps of N ms (default 50)", 50, false,
         DEVICE_CURRENT_TAG, false, Split},
        {"bad-checksum", "answers with a wrong checksum", 0, false, DEVICE_CURRENT_TAG, false,
         BadChecksum},
        {"bad-trailer", "answers with 0x55 in place of the AA trailer", 0, false, DEVICE_CURRENT_TAG,
         false, BadTrailer},
        {"wrong-echo", "answers with the echo byte flipped", 0, false, DEVICE_CURRENT_TAG, false,
         WrongEcho},
        {"wrong-link", "answers with another link type", 0, false, DEVICE_CURRENT_TAG, false,
         WrongLink},
        {"wrong-seq", "answers with the next sequence number", 0, false, DEVICE_CURRENT_TAG, false,
         WrongSeq},
        {"long-length", "answers with 101 data bytes, more than the PC can hold", 0, false,
         DEVICE_CURRENT_TAG, false, LongLength},
        {"slave", "a slave unit: role 0 in the state and version blocks", 0, true,
         DEVICE_CURRENT_TAG, false, nullptr},
        {"version-low", "reports the version tag KQ-DV0.50", 0, false, "KQ-DV0.50", false, nullptr},
        {"version-high", "reports the version tag KQ-DV4.00", 0, false, "KQ-DV4.00", false, nullptr},
        {"foreign-tag", "reports the version tag XX-DV1.00", 0, false, "XX-DV1.00", false, nullptr},
        {"front-panel", "the routing is switched at the unit's own front panel N ms (default 1000) "
                        "after the first request",
         1000, false, DEVICE_CURRENT_TAG, true, nullptr},
        {"drop-after", "answers N requests (default 2) on each connection, then drops it", 2,
         false, DEVICE_CURRENT_TAG, false, DropAfter},
        {"slow", "sends each answer byte by byte, N ms (default 10) before each byte", 10, false,
         DEVICE_CURRENT_TAG, false, Slow},
        {"cut-ack", "answers a write (a switch) with only the first N bytes (default 8) of its "
                    "acknowledgement, then says nothing more; the write is taken",
         8, false, DEVICE_CURRENT_TAG, false, CutAck},
    };
    return table;
}

// The match is exact and case-sensitive.
const SimScenario* FindSimScenario(const std::string& name)
{
    for (const SimScenario& s : SimScenarioTable())
        if (name == s.szName)
            return &s;
    return nullptr;
}

const std::vector<SimScenarioInfo>& SimScenarioNames()
{
    static const std::vector<SimScenarioInfo> names = [] {
        std::vector<SimScenarioInfo> v;
        for (const SimScenario& s : SimScenarioTable())
            v.push_back({s.szName, s.szDescription});
        return v;
    }();
    return names;
}
