// The operator's switch against the device's reports and acknowledgements: a click is
// never lost, even when it lands between the receiver's compare and what it does next.
#include "ProtocolFixture.h"
#include "protocol/Messages.h"

namespace {

// What the click in the gap asks for, and how often the receiver opened the gap.
int g_nGapRouting = -1;
int g_nGapCalls = 0;

void ClickInTheGap() {
    ++g_nGapCalls;
    RequestSwitch(g_nGapRouting);
}

class SwitchTest : public ProtocolTest {
protected:
    void SetUp() override {
        ProtocolTest::SetUp();
        g_nGapRouting = -1;
        g_nGapCalls = 0;
    }
    void TearDown() override {
        g_pSwitchCompareHook = nullptr;
        ProtocolTest::TearDown();
    }

    // The serial link open, the device copy equal to the desired block, and the next
    // frame built: a write if `routing` differs from the desired routing, else a poll.
    void OpenAndSend(int routing) {
        OpenWithPoll(LINK_COM);
        if (routing != g_byStateDesired[STATE_ROUTING]) RequestSwitch(routing);
        BuildSyncFrame();
    }

    Bytes AnswerWith(uint8_t cmd, int routing) const {
        Answer a;
        a.cmd = cmd;
        a.seq = g_byComTx[FRM_SEQ];
        a.data[STATE_ROUTING] = static_cast<uint8_t>(routing);
        a.data[STATE_ROLE] = 1;
        return a.Build();
    }

    // A desired routing that the device copy does not show must still be pending, or no
    // cycle writes it and the next report reverts it.
    static bool ClickStillPending() {
        return g_byStateDesired[STATE_ROUTING] == g_byStateDevice[STATE_ROUTING] ||
               g_bSwitchPending == 1;
    }
};

TEST_F(SwitchTest, RequestSetsRoutingAndFlagTogetherAndRefusesOtherRoutings) {
    EXPECT_EQ(RequestSwitch(ROUTING_B), 1);
    EXPECT_EQ(g_byStateDesired[STATE_ROUTING], ROUTING_B);
    EXPECT_EQ(g_bSwitchPending, 1);

    g_bSwitchPending = 0;
    for (int bad : {2, -1, 255}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(RequestSwitch(bad), 0);
        EXPECT_EQ(g_byStateDesired[STATE_ROUTING], ROUTING_B);
        EXPECT_EQ(g_bSwitchPending, 0);
    }
}

// The race of the three places where the receiver acts on the routing it read: a click
// put in the gap must stand, pending, whatever the answer said.
TEST_F(SwitchTest, ClickBetweenCompareAndCommitIsKept) {
    struct Case {
        const char* name;
        int sent;      // routing the frame being answered carried (the device copy's)
        uint8_t cmd;   // the answer
        int reported;  // routing in a state report
        int pending;   // flag when the answer arrives
        int click;     // the click in the gap
    };
    const Case cases[] = {
        // The device now shows the routing asked for; the operator flips it again.
        {"report shows the desired routing", ROUTING_A, RSP_BLOCK, ROUTING_A, 1, ROUTING_B},
        // The device acknowledges a write; the operator flips the routing again.
        {"acknowledgement of the write", ROUTING_B, RSP_ACK, ROUTING_B, 1, ROUTING_A},
        // The device switched at its own panel; the tool asks for the routing it had.
        {"report of the device's own switch", ROUTING_A, RSP_BLOCK, ROUTING_B, 0, ROUTING_A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        OpenAndSend(c.sent);
        g_bSwitchPending = c.pending;
        g_nGapRouting = c.click;
        g_pSwitchCompareHook = ClickInTheGap;

        EXPECT_EQ(Feed(LINK_COM, AnswerWith(c.cmd, c.reported)), 1);
        EXPECT_EQ(g_nGapCalls, 1) << "the receiver never opened the gap";
        EXPECT_EQ(g_byStateDesired[STATE_ROUTING], c.click);
        EXPECT_EQ(g_bSwitchPending, 1);
        EXPECT_TRUE(ClickStillPending());
        EXPECT_EQ(m_messages.Count(WM_DEVICE_STATE), 0);  // nothing adopted over the click

        // The next cycle writes the click, and a report of the old routing meanwhile does
        // not revert it.
        g_pSwitchCompareHook = nullptr;
        BuildSyncFrame();
        EXPECT_EQ(g_byComTx[FRM_CMD], CMD_WRITE);
        EXPECT_EQ(g_byComTx[FRM_DATA + STATE_ROUTING], c.click);
        EXPECT_EQ(Feed(LINK_COM, AnswerWith(RSP_BLOCK, c.click ^ 1)), 1);
        EXPECT_EQ(g_byStateDesired[STATE_ROUTING], c.click);
        EXPECT_EQ(m_messages.Count(WM_DEVICE_STATE), 0);
    }
}

TEST_F(SwitchTest, AcknowledgementOfAnOverriddenWriteLeavesTheClickPending) {
    OpenAndSend(ROUTING_B);  // the write of B is on its way
    RequestSwitch(ROUTING_A);  // and the operator switches back before the answer
    EXPECT_EQ(Feed(LINK_COM, AnswerWith(RSP_ACK, 0)), 1);
    EXPECT_EQ(g_bSwitchPending, 1);

    BuildSyncFrame();
    EXPECT_EQ(g_byComTx[FRM_CMD], CMD_WRITE);
    EXPECT_EQ(g_byComTx[FRM_DATA + STATE_ROUTING], ROUTING_A);
    EXPECT_EQ(Feed(LINK_COM, AnswerWith(RSP_ACK, 0)), 1);
    EXPECT_EQ(g_bSwitchPending, 0);
}

}  // namespace
