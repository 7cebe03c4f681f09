// The outgoing queue and the queued-frame builders.
#include "ProtocolFixture.h"
#include "protocol/SendData.h"

namespace {

class QueueTest : public ProtocolTest {};

TEST_F(QueueTest, VersionQueryOnUsbIsExact) {
    m_pCommand->m_nLinkType = LINK_USB;
    // The frame is never queued, so the test owns it and the unique_ptr frees it.
    std::unique_ptr<CSendData> q(m_pCommand->MakeQueryFrame(0xA2, 1));
    const LinkBuffer& f = q->m_byFrame;
    const uint8_t s = f[FRM_SEQ];
    Bytes expected = Hex("5A 5A 5A AE A2 02 00 00 00 01 01 0F");
    // The sequence number is not known beforehand, so it is copied from the frame; AF below is A2
    // ^ 02 ^ 01 ^ 01 ^ 0F before that number is mixed in.
    expected[6] = s;
    expected.insert(expected.end(), 15, 0);
    expected.push_back(0xAF ^ s);
    expected.push_back(0xAA);
    EXPECT_EQ(Frame(f), expected);
    EXPECT_EQ(f[LB_TX_SEALED], 1);
    EXPECT_EQ(f[LB_TX_SYNC], 0);
}

TEST_F(QueueTest, StateReadOnRs485CarriesTheAddress) {
    m_pCommand->m_nLinkType = LINK_RS485;
    std::unique_ptr<CSendData> q(m_pCommand->MakeStateFrame(0xA2, 2, 1));
    EXPECT_EQ(q->m_byFrame[FRM_ADDR], 1);
    EXPECT_EQ(q->m_byFrame[FRM_BLOCK], 2);
    EXPECT_EQ(q->m_byFrame[FRM_LINK], LINK_RS485);
}

TEST_F(QueueTest, LoadHeadCopiesTheControlBlockAndKeepsTheHead) {
    LinkBuffer& tx = OpenWithPoll(LINK_COM);  // LB_TX_SYNC = 1 from BuildSyncFrame
    CSendData* q = m_pCommand->MakeQueryFrame(0xA2, 1);
    SetI16(q->m_byFrame, LB_TX_STEP, 1);
    q->m_byFrame[LB_TX_HANDSHAKE] = 1;
    m_pCommand->AddSendData(q);

    ASSERT_EQ(m_pCommand->LoadHead(&tx), 1);
    EXPECT_EQ(GetI16(tx, LB_TX_STEP), 1);
    EXPECT_EQ(tx[LB_TX_HANDSHAKE], 1);
    // The queued frame's 0 replaces the 1 the poll left. The receiver goes by this mark when an
    // ack decides whether the queue head may be removed.
    EXPECT_EQ(tx[LB_TX_SYNC], 0);
    const uint8_t seq = tx[FRM_SEQ];

    // Wiping the buffer and loading again gives the same sequence number: LoadHead copies the
    // sealed frame without sealing it anew, so a repeat is the same request.
    tx.fill(0);
    ASSERT_EQ(m_pCommand->LoadHead(&tx), 1);
    EXPECT_EQ(tx[FRM_SEQ], seq);
    EXPECT_EQ(m_pCommand->HasSendData(), 1);
}

TEST_F(QueueTest, EmptyQueueOperations) {
    LinkBuffer dest{};
    EXPECT_EQ(m_pCommand->HasSendData(), 0);
    EXPECT_EQ(m_pCommand->LoadHead(&dest), 0);
    m_pCommand->RemoveHead();  // nothing happens

    m_pCommand->m_nLinkType = LINK_COM;
    m_pCommand->m_byComRx.fill(9);
    m_pCommand->m_byComTx[FRM_CMD] = 0xA2;
    m_pCommand->DropHead(LINK_COM);  // still clears the buffers
    EXPECT_EQ(m_pCommand->m_byComRx[0], 0);
    EXPECT_EQ(m_pCommand->m_byComTx[FRM_CMD], 0);
    EXPECT_EQ(m_pCommand->m_byComTx[0], 0x5A);
}

TEST_F(QueueTest, FirstInFirstOutAndClearQueue) {
    m_pCommand->m_nLinkType = LINK_WIFI;
    CSendData* first = m_pCommand->MakeQueryFrame(0xA2, 1);
    m_pCommand->AddSendData(first);
    // The first frame asks for block 1 and the others for block 2, so FRM_BLOCK tells which one is
    // at the head.
    m_pCommand->AddSendData(m_pCommand->MakeStateFrame(0xA2, 2, 1));
    m_pCommand->AddSendData(m_pCommand->MakeStateFrame(0xA2, 2, 1));
    LinkBuffer dest{};
    m_pCommand->LoadHead(&dest);
    EXPECT_EQ(dest[FRM_BLOCK], 1);
    m_pCommand->RemoveHead();
    m_pCommand->LoadHead(&dest);
    EXPECT_EQ(dest[FRM_BLOCK], 2);
    // Two loads and one removal leave two of the three frames: loading takes nothing off the
    // queue.
    EXPECT_EQ(m_pCommand->QueueSize(), 2);

    m_pCommand->ClearQueue();
    EXPECT_EQ(m_pCommand->HasSendData(), 0);
    EXPECT_EQ(m_pCommand->m_byNetTx[0], 0x5A);
}

}  // namespace
