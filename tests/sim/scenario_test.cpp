// Every scenario of the table does what its name says, over TCP and over the
// pseudo-terminal: one row per scenario, each run through both front ends.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include "SimClient.h"
#include "SimFrames.h"
#include "sim/SimPty.h"
#include "sim/SimTcpServer.h"

namespace {

// Upper limit for an answer that should come. The slowest rows fit well inside it: "slow" spreads
// 29 bytes at 8 ms each, about 232 ms, and "split" pauses 2 x 80 = 160 ms.
constexpr int kAnswerWaitMs = 2000;
constexpr int kSilenceWaitMs = 300;

using Clock = std::chrono::steady_clock;

// XORs the half-open range [from, to). The checksum starts at byte 4, so the first four bytes are
// left out, and it stops before the checksum byte: in a 29-byte frame it covers bytes 4 to 26 and
// is stored in byte 27.
uint8_t Xor(const Bytes& frame, size_t from, size_t to)
{
    uint8_t c = 0;
    for (size_t i = from; i < to; ++i)
        c ^= frame[i];
    return c;
}

// A whole answer frame as the unit seals it.
void ExpectSealed(const Bytes& f)
{
    // Has to hold before f[11] is read. A frame with no data is 14 bytes: 12 of header, then
    // checksum and trailer.
    ASSERT_GE(f.size(), 14u);
    // Byte 11 is the data length, so 15 data bytes make a frame of 29 and the 101 of "long-length"
    // one of 115.
    ASSERT_EQ(f.size(), f[11] + 14u);
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 3), Bytes({0x5A, 0x5A, 0x5A}));
    EXPECT_EQ(f[f.size() - 2], Xor(f, 4, f.size() - 2));
    EXPECT_EQ(f.back(), 0xAA);
}

// Both front ends behind one face: the test opens "the PC's port" and may reopen it.
class CFrontEnd {
public:
    // The test owns its front end through a pointer to this base, so the virtual destructor is
    // what lets the server or terminal inside be destroyed.
    virtual ~CFrontEnd() = default;
    virtual CSimTestClient Open() = 0;
    virtual bool Reopenable() const = 0;  // after a drop: TCP takes the next client, a port is gone
};

// The server is started in the constructor, so Port() is asked for only after Start() in Open().
class CTcpFrontEnd : public CFrontEnd {
public:
    explicit CTcpFrontEnd(CSimSwitcher& sw) : m_server(sw) { EXPECT_EQ(m_server.Start(), 1); }
    CSimTestClient Open() override { return CSimTestClient::Tcp(m_server.Port()); }
    bool Reopenable() const override { return true; }

private:
    CSimTcpServer m_server;
};

class CPtyFrontEnd : public CFrontEnd {
public:
    explicit CPtyFrontEnd(CSimSwitcher& sw) : m_pty(sw) { EXPECT_EQ(m_pty.Start(), 1); }
    CSimTestClient Open() override { return CSimTestClient::Terminal(m_pty.PcPath()); }
    bool Reopenable() const override { return false; }

private:
    CSimPty m_pty;
};

// One row of the table. The name and parameter configure the switcher, where a parameter of 0
// takes the scenario's default; the check gets the switcher, the front end and a client that is
// already open.
struct ScenarioCase {
    const char* szScenario;
    int nParam;
    std::function<void(CSimSwitcher&, CFrontEnd&, CSimTestClient&)> check;
};

// Returns what came before the time ran out, so a short or missing answer shows up as a mismatch
// in the caller's comparison.
Bytes Ask(CSimTestClient& pc, const Bytes& request, size_t expect)
{
    pc.Send(request);
    return pc.Receive(expect, kAnswerWaitMs);
}

// One byte is enough to break the silence. A passing check waits out the whole of kSilenceWaitMs.
void ExpectSilence(CSimTestClient& pc, const Bytes& request)
{
    pc.Send(request);
    EXPECT_TRUE(pc.Receive(1, kSilenceWaitMs).empty());
}

// The tag must have at least nine characters, which fill bytes 12 to 20. The role is byte 14 of
// the version block, hence frame byte 12 + 14 = 26, and the checksum is redone last because it
// covers both.
Bytes WithVersionTag(const char* tag, uint8_t role = 0x01)
{
    Bytes f = kQueryAnswer;
    for (int i = 0; i < 9; ++i)
        f[12 + i] = static_cast<uint8_t>(tag[i]);
    f[26] = role;
    f[27] = Xor(f, 4, 27);
    return f;
}

// The poll answer with one field changed and the checksum sealed again.
Bytes PollAnswerWith(size_t index, uint8_t value)
{
    Bytes f = kPollAnswer;
    f[index] = value;
    f[27] = Xor(f, 4, 27);
    return f;
}

// Whole milliseconds, rounded down; the timing rows allow 10 ms less than the nominal pause.
long Elapsed(Clock::time_point t0)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

using Sw = CSimSwitcher;
using Fe = CFrontEnd;
using Pc = CSimTestClient;

// Each row runs against a new switcher, so it may count on routing 0 and unused counters at its
// start. Within a row the order of requests matters, since writes and answers change what comes
// next.
const std::vector<ScenarioCase> kCases = {
    {"normal", 0, [](Sw& sw, Fe&, Pc& pc) {
         EXPECT_EQ(Ask(pc, kQuery, 29), kQueryAnswer);
         EXPECT_EQ(Ask(pc, kWrite, 29), kWriteAnswer);
         EXPECT_EQ(Ask(pc, kPoll, 29), kPollAnswerB);
         EXPECT_EQ(sw.Routing(), 1);
     }},
    {"silent", 0, [](Sw& sw, Fe&, Pc& pc) {
         ExpectSilence(pc, kQuery);
         ExpectSilence(pc, kWrite);
         EXPECT_EQ(sw.Routing(), 0) << "a unit that says nothing took nothing";
     }},
    {"silent-after", 2, [](Sw&, Fe&, Pc& pc) {
         // Answers of either kind count towards the N: the query and the poll use up the 2, and
         // then both kinds of request go unanswered.
         EXPECT_EQ(Ask(pc, kQuery, 29), kQueryAnswer);
         EXPECT_EQ(Ask(pc, kPoll, 29), kPollAnswer);
         ExpectSilence(pc, kPoll);
         ExpectSilence(pc, kQuery);
     }},
    {"refuse", 0, [](Sw& sw, Fe&, Pc& pc) {
         for (const Bytes& request : {kWrite, kPoll, kQuery}) {
             const Bytes a = Ask(pc, request, 14);
             ExpectSealed(a);
             EXPECT_EQ(a[4], 0x52);
             // The refusal repeats bytes 5 to 10 of the request: link, sequence, address, echo,
             // block and sub-block.
             EXPECT_EQ(Bytes(a.begin() + 5, a.begin() + 11), Bytes(request.begin() + 5, request.begin() + 11));
             EXPECT_EQ(a[11], 0);
         }
         EXPECT_EQ(sw.Routing(), 0) << "a refused write is not stored";
     }},
    {"plain-54", 0, [](Sw&, Fe&, Pc& pc) {
         for (const Bytes& request : {kQuery, kPoll}) {
             const Bytes a = Ask(pc, request, 14);
             ExpectSealed(a);
             EXPECT_EQ(a[4], 0x54);
             EXPECT_EQ(a[6], request[6]);
         }
     }},
    {"garbage", 0, [](Sw&, Fe&, Pc& pc) {
         const Bytes a = Ask(pc, kPoll, 29 + 8);
         ASSERT_EQ(a.size(), 37u);
         // None of the eight stray bytes may be 0x5A, so the first one received is where the real
         // header starts.
         for (size_t i = 0; i < 8; ++i)
             EXPECT_NE(a[i], 0x5A) << i;
         EXPECT_EQ(Bytes(a.begin() + 8, a.end()), kPollAnswer);
     }},
    {"split", 80, [](Sw&, Fe&, Pc& pc) {
         const auto t0 = Clock::now();
         EXPECT_EQ(Ask(pc, kPoll, 29), kPollAnswer);
         // The answer comes in three pieces, so there are two pauses: at least 160 ms, less 10 of
         // tolerance, makes 150.
         EXPECT_GE(Elapsed(t0), 2 * 80 - 10) << "two gaps of 80 ms";
         EXPECT_GE(pc.Gaps().size(), 2u);
     }},
    {"bad-checksum", 0, [](Sw&, Fe&, Pc& pc) {
         const Bytes a = Ask(pc, kPoll, 29);
         ASSERT_EQ(a.size(), 29u);
         // The sum is worked out from the received bytes themselves; together with the two checks
         // below it shows that byte 27 alone is damaged.
         EXPECT_NE(a[27], Xor(a, 4, 27));
         EXPECT_EQ(a[28], 0xAA);
         EXPECT_EQ(Bytes(a.begin(), a.begin() + 27), Bytes(kPollAnswer.begin(), kPollAnswer.begin() + 27));
     }},
    {"bad-trailer", 0, [](Sw&, Fe&, Pc& pc) {
         Bytes expected = kPollAnswer;
         // The checksum stays valid, as it does not cover the trailer.
         expected[28] = 0x55;
         EXPECT_EQ(Ask(pc, kPoll, 29), expected);
     }},
    {"wrong-echo", 0, [](Sw&, Fe&, Pc& pc) { EXPECT_EQ(Ask(pc, kPoll, 29), PollAnswerWith(8, 0x01)); }},
    {"wrong-link", 0, [](Sw&, Fe&, Pc& pc) {
         const Bytes a = Ask(pc, kPoll, 29);
         ExpectSealed(a);
         EXPECT_NE(a[5], kPoll[5]);
         // Which wrong link comes back is left open. Putting the received value into the expected
         // frame shows that only this byte and the checksum differ from the normal answer.
         EXPECT_EQ(a, PollAnswerWith(5, a[5]));
     }},
    {"wrong-seq", 0, [](Sw&, Fe&, Pc& pc) {
         const Bytes a = Ask(pc, kPoll, 29);
         ExpectSealed(a);
         EXPECT_NE(a[6], kPoll[6]);
         EXPECT_EQ(a, PollAnswerWith(6, a[6]));
     }},
    {"long-length", 0, [](Sw&, Fe&, Pc& pc) {
         const Bytes a = Ask(pc, kPoll, 101 + 14);
         ExpectSealed(a);
         EXPECT_EQ(a[11], 101);
     }},
    {"slave", 0, [](Sw&, Fe&, Pc& pc) {
         EXPECT_EQ(Ask(pc, kQuery, 29), WithVersionTag("KQ-DV1.00", 0x00));
         // Byte 13 is the second byte of the state block, which holds the role; in the version
         // block the role sits at byte 26.
         EXPECT_EQ(Ask(pc, kPoll, 29), PollAnswerWith(13, 0x00));
         // The PC's write of role 1 does not make it a host.
         const Bytes a = Ask(pc, kWrite, 29);
         ExpectSealed(a);
         EXPECT_EQ(a[4], 0x51);
         EXPECT_EQ(a[13], 0x00);
     }},
    {"version-low", 0, [](Sw&, Fe&, Pc& pc) { EXPECT_EQ(Ask(pc, kQuery, 29), WithVersionTag("KQ-DV0.50")); }},
    {"version-high", 0, [](Sw&, Fe&, Pc& pc) { EXPECT_EQ(Ask(pc, kQuery, 29), WithVersionTag("KQ-DV4.00")); }},
    {"foreign-tag", 0, [](Sw&, Fe&, Pc& pc) { EXPECT_EQ(Ask(pc, kQuery, 29), WithVersionTag("XX-DV1.00")); }},
    {"front-panel", 150, [](Sw& sw, Fe&, Pc& pc) {
         // This poll has to arrive before the panel switches at 150 ms; the sleep of 250 ms then
         // leaves 100 ms to spare.
         EXPECT_EQ(Ask(pc, kPoll, 29), kPollAnswer);
         std::this_thread::sleep_for(std::chrono::milliseconds(250));
         EXPECT_EQ(Ask(pc, kPoll, 29), kPollAnswerB);
         EXPECT_EQ(sw.Routing(), 1);
         std::this_thread::sleep_for(std::chrono::milliseconds(250));
         EXPECT_EQ(Ask(pc, kPoll, 29), kPollAnswerB) << "switched once, not back and forth";
     }},
    {"drop-after", 1, [](Sw&, Fe& fe, Pc& pc) {
         EXPECT_EQ(Ask(pc, kPoll, 29), kPollAnswer);
         // The one answer of this connection is spent, so this request brings the drop instead.
         pc.Send(kPoll);
         EXPECT_TRUE(pc.ClosedByPeer(kAnswerWaitMs));
         CSimTestClient again = fe.Open();
         if (!fe.Reopenable()) {
             EXPECT_FALSE(again.IsOpen()) << "the port went away";
             return;
         }
         ASSERT_TRUE(again.IsOpen());
         EXPECT_EQ(Ask(again, kPoll, 29), kPollAnswer) << "each connection gets its N";
     }},
    {"slow", 8, [](Sw&, Fe&, Pc& pc) {
         const auto t0 = Clock::now();
         EXPECT_EQ(Ask(pc, kPoll, 29), kPollAnswer);
         EXPECT_GE(Elapsed(t0), 29 * 8 - 10);
         // 29 bytes have 28 gaps between them; asking for only 10 leaves room for bytes that are
         // read together.
         EXPECT_GE(pc.Gaps().size(), 10u) << "the bytes come one by one";
     }},
    {"cut-ack", 0, [](Sw& sw, Fe&, Pc& pc) {
         EXPECT_EQ(Ask(pc, kPoll, 29), kPollAnswer) << "reads are answered whole";
         pc.Send(kWrite);
         // Asks for all 29 bytes although 8 are due, so that any further byte would show.
         EXPECT_EQ(pc.Receive(29, kSilenceWaitMs), Bytes(kWriteAnswer.begin(), kWriteAnswer.begin() + 8))
             << "8 bytes of the acknowledgement, no more";
         EXPECT_EQ(sw.Routing(), 1) << "the write is taken";
     }},
};

// The parameter is the front end's name, then the row, in the order Combine lists them below.
class SimScenarios : public ::testing::TestWithParam<std::tuple<std::string, ScenarioCase>> {};

TEST_P(SimScenarios, DoWhatTheirNamesSay)
{
    const auto& [frontEnd, c] = GetParam();
    CSimSwitcher sw({c.szScenario, c.nParam});
    // An unknown scenario name falls back to "normal", so without this check a misspelled row
    // would test the wrong behaviour.
    ASSERT_EQ(sw.Scenario(), c.szScenario);
    std::unique_ptr<CFrontEnd> fe;
    if (frontEnd == "tcp")
        fe = std::make_unique<CTcpFrontEnd>(sw);
    else
        fe = std::make_unique<CPtyFrontEnd>(sw);
    // Declared last, so the client closes first, then the front end goes, then the switcher it
    // serves.
    CSimTestClient pc = fe->Open();
    ASSERT_TRUE(pc.IsOpen());
    c.check(sw, *fe, pc);
}

INSTANTIATE_TEST_SUITE_P(
    All, SimScenarios, ::testing::Combine(::testing::Values("tcp", "pty"), ::testing::ValuesIn(kCases)),
    [](const auto& info) {
        // GoogleTest allows only letters, digits and underscores here: "silent-after" over TCP
        // becomes "silent_after_tcp".
        std::string name = std::string(std::get<1>(info.param).szScenario) + "_" + std::get<0>(info.param);
        for (char& ch : name)
            if (ch == '-')
                ch = '_';
        return name;
    });

TEST(SimScenarioTable, EveryScenarioHasACaseAndNamesAreUnique)
{
    std::set<std::string> tested, names;
    for (const ScenarioCase& c : kCases)
        tested.insert(c.szScenario);
    // Checks that each listed scenario has a row; a row whose name is not listed fails in
    // DoWhatTheirNamesSay instead.
    for (const SimScenarioInfo& s : SimScenarioNames()) {
        EXPECT_TRUE(names.insert(s.strName).second) << s.strName;
        EXPECT_TRUE(tested.count(s.strName)) << s.strName << " has no case";
        EXPECT_FALSE(s.strDescription.empty());
    }
    EXPECT_EQ(SimScenarioNames().front().strName, "normal");
}

TEST(SimScenarioTable, AnUnknownNameAnswersNormallyAndSetScenarioResetsCounters)
{
    CSimSwitcher sw({"no-such-thing"});
    EXPECT_EQ(sw.Scenario(), "normal");
    sw.SetScenario("silent-after", 1);
    EXPECT_EQ(Answer(sw, kPoll), kPollAnswer);
    EXPECT_TRUE(Answer(sw, kPoll).empty());
    // Setting the same scenario again gives a fresh count, so the next poll is answered although
    // the one before was not.
    sw.SetScenario("silent-after", 1);
    EXPECT_EQ(Answer(sw, kPoll), kPollAnswer);
    sw.SetScenario("split");
    EXPECT_EQ(sw.ScenarioParam(), 50) << "param 0 takes the default";
}

}  // namespace
