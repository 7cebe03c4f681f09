// The operator's switch against the device's reports and acknowledgements: a click is
// never lost, even when it lands between the receiver's compare and what it does next.
#include "ProtocolFixture.h"
#include "ConnectionEvents.h"

namespace {

// What the click in the gap asks for, and how often the receiver opened the gap.
int g_nGapRouting = -1;
int g_nGapCalls = 0;
CCommand* g_pGapCommand = nullptr;  // the command the click goes to

void ClickInTheGap() {
    ++g_nGapCalls;
    g_pGapCommand->RequestSwitch(g_nGapRouting);
}

class SwitchTest : public ProtocolTest {
protected:
    void SetUp() override {
        ProtocolTest::SetUp();
        g_nGapRouting = -1;
        g_nGapCalls = 0;
        g_pGapCommand = m_pCommand.get();
    }
    void TearDown() override {
        m_pCommand->m_switchCompareHook = nullptr;
        ProtocolTest::TearDown();
    }

    // The serial link open, the device copy equal to the desired block, and the next
    // frame built: a write if `routing` differs from the desired routing, else a poll.
    void OpenAndSend(int routing) {
        OpenWithPoll(LINK_COM);
        if (routing != m_pCommand->m_byStateDesired[STATE_ROUTING]) m_pCommand->RequestSwitch(routing);
        m_pCommand->BuildSyncFrame();
    }

    Bytes AnswerWith(uint8_t cmd, int routing) const {
        Answer a;
        a.cmd = cmd;
        a.seq = m_pCommand->m_byComTx[FRM_SEQ];
        a.data[STATE_ROUTING] = static_cast<uint8_t>(routing);
        a.data[STATE_ROLE] = 1;
        return a.Build();
    }

    // A desired routing that the device copy does not show must still be pending, or no
    // cycle writes it and the next report reverts it.
    bool ClickStillPending() const {
        return m_pCommand->m_byStateDesired[STATE_ROUTING] == m_pCommand->m_byStateDevice[STATE_ROUTING] ||
               m_pCommand->m_bSwitchPending == 1;
    }
};

TEST_F(SwitchTest, RequestSetsRoutingAndFlagTogetherAndRefusesOtherRoutings) {
    EXPECT_EQ(m_pCommand->RequestSwitch(ROUTING_B), 1);
    EXPECT_EQ(m_pCommand->m_byStateDesired[STATE_ROUTING], ROUTING_B);
    EXPECT_EQ(m_pCommand->m_bSwitchPending, 1);

    m_pCommand->m_bSwitchPending = 0;
    for (int bad : {2, -1, 255}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(m_pCommand->RequestSwitch(bad), 0);
        EXPECT_EQ(m_pCommand->m_byStateDesired[STATE_ROUTING], ROUTING_B);
        EXPECT_EQ(m_pCommand->m_bSwitchPending, 0);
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
        m_pCommand->m_bSwitchPending = c.pending;
        g_nGapRouting = c.click;
        m_pCommand->m_switchCompareHook = ClickInTheGap;

        EXPECT_EQ(Feed(LINK_COM, AnswerWith(c.cmd, c.reported)), 1);
        EXPECT_EQ(g_nGapCalls, 1) << "the receiver never opened the gap";
        EXPECT_EQ(m_pCommand->m_byStateDesired[STATE_ROUTING], c.click);
        EXPECT_EQ(m_pCommand->m_bSwitchPending, 1);
        EXPECT_TRUE(ClickStillPending());
        EXPECT_EQ(m_messages.Count(WM_DEVICE_STATE), 0);  // nothing adopted over the click

        // The next cycle writes the click, and a report of the old routing meanwhile does
        // not revert it.
        m_pCommand->m_switchCompareHook = nullptr;
        m_pCommand->BuildSyncFrame();
        EXPECT_EQ(m_pCommand->m_byComTx[FRM_CMD], CMD_WRITE);
        EXPECT_EQ(m_pCommand->m_byComTx[FRM_DATA + STATE_ROUTING], c.click);
        EXPECT_EQ(Feed(LINK_COM, AnswerWith(RSP_BLOCK, c.click ^ 1)), 1);
        EXPECT_EQ(m_pCommand->m_byStateDesired[STATE_ROUTING], c.click);
        EXPECT_EQ(m_messages.Count(WM_DEVICE_STATE), 0);
    }
}

TEST_F(SwitchTest, AcknowledgementOfAnOverriddenWriteLeavesTheClickPending) {
    OpenAndSend(ROUTING_B);  // the write of B is on its way
    m_pCommand->RequestSwitch(ROUTING_A);  // and the operator switches back before the answer
    EXPECT_EQ(Feed(LINK_COM, AnswerWith(RSP_ACK, 0)), 1);
    EXPECT_EQ(m_pCommand->m_bSwitchPending, 1);

    m_pCommand->BuildSyncFrame();
    EXPECT_EQ(m_pCommand->m_byComTx[FRM_CMD], CMD_WRITE);
    EXPECT_EQ(m_pCommand->m_byComTx[FRM_DATA + STATE_ROUTING], ROUTING_A);
    EXPECT_EQ(Feed(LINK_COM, AnswerWith(RSP_ACK, 0)), 1);
    EXPECT_EQ(m_pCommand->m_bSwitchPending, 0);
}

}  // namespace

// A click made while the link opens, before the device has reported its state, must never
// reach the device: the first report wins, and the cycles after it only poll.
TEST_F(SwitchTest, ClickBeforeTheFirstReportIsNeverWritten) {
    m_pCommand->m_nLinkType = LINK_USB;
    m_pCommand->ClearQueue();  // a new connection: the device's state is unknown
    m_pCommand->RequestSwitch(ROUTING_B);
    m_pCommand->BuildSyncFrame();
    EXPECT_EQ(m_pCommand->m_byUsbTx[FRM_CMD], CMD_READ);

    m_pCommand->BeginStatePolling();  // the version was accepted
    m_pCommand->m_byUsbTx.fill(0);
    m_pCommand->BuildSyncFrame();
    EXPECT_EQ(m_pCommand->m_byUsbTx[FRM_CMD], CMD_READ);

    Answer report;
    report.link = LINK_USB;
    report.seq = m_pCommand->m_byUsbTx[FRM_SEQ];
    report.data[STATE_ROUTING] = ROUTING_A;
    report.data[STATE_ROLE] = 1;
    EXPECT_EQ(Feed(LINK_USB, report.Build()), 1);
    EXPECT_EQ(m_pCommand->m_byStateDesired[STATE_ROUTING], ROUTING_A);
    EXPECT_EQ(m_pCommand->m_bSwitchPending, 0);
    EXPECT_EQ(m_messages.Count(WM_DEVICE_STATE), 1);

    m_pCommand->BuildSyncFrame();
    EXPECT_EQ(m_pCommand->m_byUsbTx[FRM_CMD], CMD_READ);
    // A click after the report is the operator's and is written.
    m_pCommand->RequestSwitch(ROUTING_B);
    m_pCommand->BuildSyncFrame();
    EXPECT_EQ(m_pCommand->m_byUsbTx[FRM_CMD], CMD_WRITE);
}
