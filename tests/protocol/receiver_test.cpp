// The receiver: synchronisation, assembly, the request check, validation and dispatch.
#include "ProtocolFixture.h"
#include "ConnectionEvents.h"
#include "protocol/SendData.h"

namespace {

class ReceiverTest : public ProtocolTest {
protected:
    // An answer to the poll in the serial send buffer.
    Answer PollAnswer(int link = LINK_COM) {
        // Takes the sequence number from the poll, so call it before the send buffer is cleared.
        // data[0] repeats the desired routing and data[1] = 1 marks a host, so an unchanged answer
        // neither causes a takeover nor counts as a slave's report.
        Answer a;
        a.link = static_cast<uint8_t>(link);
        a.seq = m_pCommand->TxBufferFor(link)->at(FRM_SEQ);
        a.data[0] = m_pCommand->m_byStateDesired[0];
        a.data[1] = 1;
        return a;
    }
};

TEST_F(ReceiverTest, ScatteredSyncBytesAreStoredAndOthersSkipped) {
    OpenWithPoll(LINK_COM);
    // 00 and 11 are dropped while the receiver looks for sync bytes, so the three 5A need not be
    // adjacent and the count is 3, not 5.
    EXPECT_EQ(Feed(LINK_COM, Hex("00 5A 11 5A 5A")), 0);
    EXPECT_EQ(Bytes(m_pCommand->m_byComRx.begin(), m_pCommand->m_byComRx.begin() + 3), Hex("5A 5A 5A"));
    EXPECT_EQ(m_pCommand->m_byComRx[LB_RX_COUNT], 3);
    EXPECT_EQ(m_pCommand->m_byComRx[LB_RX_SYNCED], 1);

    Bytes rest = PollAnswer().Build();
    rest.erase(rest.begin(), rest.begin() + 3);
    EXPECT_EQ(Feed(LINK_COM, rest), 1);
}

TEST_F(ReceiverTest, WholeAnswerWithTrailingBytesIsAcceptedAndTheRestDiscarded) {
    OpenWithPoll(LINK_COM);
    Bytes bytes = PollAnswer().Build();
    // If these were kept they would count as the sync bytes of a new frame, and the receive buffer
    // would not be all zero.
    bytes.insert(bytes.end(), {0x5A, 0x5A, 0x5A});
    EXPECT_EQ(Feed(LINK_COM, bytes), 1);
    EXPECT_TRUE(std::all_of(m_pCommand->m_byComRx.begin(), m_pCommand->m_byComRx.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(m_pCommand->m_byComTx[FRM_CMD], 0);  // the send buffer is cleared from index 4
    EXPECT_EQ(m_pCommand->m_byComTx[0], 0x5A);
}

TEST_F(ReceiverTest, ByteByByteCompletesOnTheLastByte) {
    OpenWithPoll(LINK_COM);
    const Bytes bytes = PollAnswer().Build();
    for (size_t i = 0; i + 1 < bytes.size(); ++i) ASSERT_EQ(Feed(LINK_COM, {bytes[i]}), 0) << i;
    EXPECT_EQ(Feed(LINK_COM, {bytes.back()}), 1);
}

TEST_F(ReceiverTest, EchoMismatchIsMarkedAndBlocksTheBufferUntilCleared) {
    OpenWithPoll(LINK_COM);
    Answer bad = PollAnswer();
    // The poll carries 0 in its echo field, so an answer with 1 does not belong to it. The frame
    // stays in the buffer with the error mark, and that keeps later bytes out, even a right
    // answer.
    bad.echo = 1;
    EXPECT_EQ(Feed(LINK_COM, bad.Build()), 0);
    EXPECT_EQ(m_pCommand->m_byComRx[LB_RX_ERROR], 1);
    EXPECT_EQ(m_pCommand->m_byComRx[FRM_ECHO], 1);
    EXPECT_EQ(Feed(LINK_COM, PollAnswer().Build()), 0);  // ignored: the buffer is complete

    m_pCommand->ResetLinkBuffers(LINK_COM, false);
    EXPECT_EQ(Feed(LINK_COM, PollAnswer().Build()), 1);
}

TEST_F(ReceiverTest, SequenceIsCheckedOnUsbOnly) {
    const struct {
        int link;
        int expected;
    } cases[] = {{LINK_COM, 1}, {LINK_USB, 0}, {LINK_WIFI, 1}, {LINK_RS485, 1}, {LINK_NETWORK, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        // Each case needs a fresh CCommand, but gtest calls SetUp only once per test; calling it
        // again replaces the old command and empties the message queue.
        SetUp();
        OpenWithPoll(c.link);
        Answer a = PollAnswer(c.link);
        a.seq = static_cast<uint8_t>(a.seq + 1);
        EXPECT_EQ(Feed(c.link, a.Build()), c.expected);
        EXPECT_EQ((*m_pCommand->RxBufferFor(c.link))[LB_RX_ERROR], c.expected ? 0 : 1);
    }
}

TEST_F(ReceiverTest, VerdictsByCodeTrailerChecksumAndLink) {
    struct Case {
        const char* name;
        uint8_t cmd, block, link, trailer;
        int checksumDelta, result, errorMark;
    };
    // There are two kinds of failure: a refusal, a bad trailer or a bad checksum sets LB_RX_ERROR,
    // while an intact frame with an unknown code, an unknown block or another link type is turned
    // down without the mark.
    const Case cases[] = {
        {"ack", 0x51, 2, 1, 0xAA, 0, 1, 0},
        {"refusal", 0x52, 2, 1, 0xAA, 0, 0, 1},
        {"state block", 0x53, 2, 1, 0xAA, 0, 1, 0},
        {"version block", 0x53, 1, 1, 0xAA, 0, 1, 0},
        {"unknown block", 0x53, 3, 1, 0xAA, 0, 0, 0},
        {"plain T", 0x54, 2, 1, 0xAA, 0, 1, 0},
        {"unknown code", 0x55, 2, 1, 0xAA, 0, 0, 0},
        {"other link type", 0x51, 2, 2, 0xAA, 0, 0, 0},
        {"bad trailer", 0x51, 2, 1, 0xAB, 0, 0, 1},
        {"bad checksum", 0x51, 2, 1, 0xAA, 0x10, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        OpenWithPoll(LINK_COM);
        Answer a = PollAnswer();
        // Build sums the changed fields, so a wrong code, block or link still comes with a right
        // checksum and one thing is tested at a time.
        a.cmd = c.cmd;
        a.block = c.block;
        a.link = c.link;
        a.trailer = c.trailer;
        a.checksumDelta = c.checksumDelta;
        if (c.block == 1) a.data = Bytes{'K', 'Q', '-', 'D', 'V', '1', '.', '0', '0', 0, 0, 0, 0, 0, 1};
        EXPECT_EQ(Feed(LINK_COM, a.Build()), c.result);
        if (!c.result) {
            EXPECT_EQ(m_pCommand->m_byComRx[LB_RX_ERROR], c.errorMark);
        }
    }
}

TEST_F(ReceiverTest, AckClearsPendingAndRemovesOnlyAQueuedHead) {
    // Answer to a frame built by BuildSyncFrame: the queue head stays.
    OpenWithPoll(LINK_COM);
    // Queued but not loaded: the send buffer still holds the poll with LB_TX_SYNC = 1, so the ack
    // is for the poll and must not cost the queue its head.
    m_pCommand->AddSendData(m_pCommand->MakeQueryFrame(0xA2, 1));
    m_pCommand->m_bSwitchPending = 1;
    Answer ack = PollAnswer();
    ack.cmd = 0x51;
    EXPECT_EQ(Feed(LINK_COM, ack.Build()), 1);
    EXPECT_EQ(m_pCommand->m_bSwitchPending, 0);
    EXPECT_EQ(m_pCommand->QueueSize(), 1);

    // Answer to the queued frame itself: the head goes.
    m_pCommand->LoadHead(&m_pCommand->m_byComTx);
    // The send buffer now holds the queued frame with LB_TX_SYNC = 0, which lets this ack remove
    // the head.
    ack.seq = m_pCommand->m_byComTx[FRM_SEQ];
    EXPECT_EQ(Feed(LINK_COM, ack.Build()), 1);
    EXPECT_EQ(m_pCommand->QueueSize(), 0);
}

TEST_F(ReceiverTest, StateReportFromAHost) {
    struct Case {
        const char* name;
        int pending;
        uint8_t desired0, report0;
        bool adopted;
        int pendingAfter;
    };
    // A report is adopted only if nothing is pending and its byte 0 differs from the desired one.
    // A pending switch ends once the report shows the desired byte 0: desired 1 and report 1 clear
    // it, desired 0 and report 1 leave it.
    const Case cases[] = {
        {"device switched at its panel", 0, 0, 1, true, 0},
        {"operator's switch still pending", 1, 0, 1, false, 1},
        {"device already shows the operator's choice", 1, 1, 1, false, 0},
        {"same routing, nothing pending", 0, 1, 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        m_pCommand->m_byStateDesired[0] = c.desired0;
        OpenWithPoll(LINK_COM);
        m_pCommand->m_bSwitchPending = c.pending;
        Answer a = PollAnswer();
        a.data = Bytes(15, 0);
        a.data[0] = c.report0;
        a.data[1] = 1;
        // Byte 7 is a marker: it reaches the device copy in each case, but the desired block only
        // when the whole report is adopted.
        a.data[7] = 0x33;
        EXPECT_EQ(Feed(LINK_COM, a.Build()), 1);
        EXPECT_EQ(m_pCommand->m_byStateDevice[0], c.report0);
        EXPECT_EQ(m_pCommand->m_byStateDevice[7], 0x33);
        EXPECT_EQ(m_pCommand->m_byStateDesired[0], c.adopted ? c.report0 : c.desired0);
        EXPECT_EQ(m_pCommand->m_byStateDesired[7], c.adopted ? 0x33 : 0);
        EXPECT_EQ(m_messages.Count(WM_DEVICE_STATE), c.adopted ? 1 : 0);
        EXPECT_EQ(m_pCommand->m_bSwitchPending, c.pendingAfter);
    }
}

TEST_F(ReceiverTest, StateReportFromASlaveIsAlwaysTakenOver) {
    for (int pending : {0, 1}) {
        SCOPED_TRACE(pending);
        SetUp();
        OpenWithPoll(LINK_COM);
        m_pCommand->m_bSwitchPending = pending;
        Answer a = PollAnswer();
        a.data[0] = 1;
        // A 0 in byte 1 makes this a slave's report, and then a pending switch does not hold the
        // takeover back.
        a.data[1] = 0;
        EXPECT_EQ(Feed(LINK_COM, a.Build()), 1);
        EXPECT_EQ(m_pCommand->m_byStateDesired[1], 0);
        const auto verdict = m_messages.WaitFor(WM_VERSION_RESULT, 0);
        ASSERT_TRUE(verdict.has_value());
        EXPECT_EQ(verdict->wParam, VERSION_SLAVE_STATE);
    }
}

TEST_F(ReceiverTest, ShortStateReportKeepsTheOtherBytesOfTheDeviceCopy) {
    OpenWithPoll(LINK_COM);
    // This byte lies past the two reported, so copying a full 15 would overwrite it.
    m_pCommand->m_byStateDevice[5] = 0x77;
    Answer a = PollAnswer();
    a.data = Bytes{0, 1};
    EXPECT_EQ(Feed(LINK_COM, a.Build()), 1);
    EXPECT_EQ(m_pCommand->m_byStateDevice[5], 0x77);
}

TEST_F(ReceiverTest, OversizedLengthIsRejectedWithoutOverrunningTheBuffers) {
    // The longest data that fits is 100 bytes, so 101 is the first length refused, and 255 is the
    // largest a length byte can hold.
    for (int len : {101, 150, 255}) {
        SCOPED_TRACE(len);
        SetUp();
        OpenWithPoll(LINK_COM);
        const LinkBuffer txBefore = m_pCommand->m_byComTx;
        Answer a = PollAnswer();
        a.data = Bytes(len, 0xEE);
        Bytes bytes = a.Build();
        EXPECT_EQ(Feed(LINK_COM, bytes), 0);
        EXPECT_EQ(m_pCommand->m_byComRx[LB_RX_ERROR], 1);
        // 12 is the header's 4 bytes plus the 8 fields up to the length byte; the refusal falls
        // there, before a data byte is stored.
        EXPECT_LE(m_pCommand->m_byComRx[LB_RX_COUNT], 12);
        EXPECT_EQ(m_pCommand->m_byComRx[LB_CHECKSUM], 0);  // nothing stored past the length byte
        EXPECT_EQ(m_pCommand->m_byComTx, txBefore);
        EXPECT_EQ(Feed(LINK_COM, PollAnswer().Build()), 0);  // complete until cleared
        m_pCommand->ResetLinkBuffers(LINK_COM, false);
        EXPECT_EQ(Feed(LINK_COM, PollAnswer().Build()), 1);
    }
}

TEST_F(ReceiverTest, LongestFittingFrameIsAccepted) {
    OpenWithPoll(LINK_COM);
    Answer a = PollAnswer();
    a.cmd = 0x54;
    a.data = Bytes(100, 0x01);
    EXPECT_EQ(Feed(LINK_COM, a.Build()), 1);
}

TEST_F(ReceiverTest, LongStateReportUpdatesOnlyFifteenBytes) {
    OpenWithPoll(LINK_COM);
    Answer a = PollAnswer();
    // The length is valid for a frame but 25 more than the 15 state bytes, so the length byte
    // alone must not set how much is copied.
    a.data = Bytes(40, 0x01);
    EXPECT_EQ(Feed(LINK_COM, a.Build()), 1);
    EXPECT_TRUE(std::all_of(m_pCommand->m_byStateDevice, m_pCommand->m_byStateDevice + 15, [](uint8_t b) { return b == 1; }));
    EXPECT_EQ(m_pCommand->m_byStateDesired[0], 1);  // adopted: routing B reported, nothing pending
}

TEST_F(ReceiverTest, NothingToFeed) {
    OpenWithPoll(LINK_COM);
    EXPECT_EQ(m_pCommand->ReceiveData(LINK_COM, nullptr, 0), 0);
    // A sync byte on purpose: if one of these calls read it, LB_RX_COUNT would not be 0 at the
    // end.
    const uint8_t b = 0x5A;
    EXPECT_EQ(m_pCommand->ReceiveData(LINK_COM, &b, 0), 0);
    EXPECT_EQ(m_pCommand->ReceiveData(LINK_COM, &b, -1), 0);
    EXPECT_EQ(m_pCommand->ReceiveData(0, &b, 1), 0);
    EXPECT_EQ(m_pCommand->m_byComRx[LB_RX_COUNT], 0);
}

}  // namespace
