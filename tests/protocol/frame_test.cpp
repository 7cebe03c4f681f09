// Frames the PC sends, byte for byte, and the buffer resets.
#include "ProtocolFixture.h"

namespace {

Bytes PollData() { return Bytes(15, 0); }

// The length byte is fixed at 15, so data must hold 15 bytes. The XOR runs from index 4, past the
// fixed header, to the last data byte.
Bytes Expected(uint8_t cmd, uint8_t link, uint8_t seq, uint8_t addr, uint8_t block,
               const Bytes& data) {
    Bytes f = Hex("5A 5A 5A AE");
    for (uint8_t b : {cmd, link, seq, addr, uint8_t{0}, block, uint8_t{1}, uint8_t{15}}) f.push_back(b);
    for (uint8_t b : data) f.push_back(b);
    uint8_t c = 0;
    for (size_t i = 4; i < f.size(); ++i) c ^= f[i];
    f.push_back(c);
    f.push_back(0xAA);
    return f;
}

class FrameTest : public ProtocolTest {};

TEST_F(FrameTest, ResetLeavesSendHeadersAndEmptyReceiveBuffers) {
    // RS485 shares the serial buffers and LINK_NETWORK the net ones, so they are left out here.
    for (int type : {LINK_COM, LINK_USB, LINK_WIFI}) {
        const LinkBuffer& tx = *m_pCommand->TxBufferFor(type);
        EXPECT_EQ(Bytes(tx.begin(), tx.begin() + 4), Hex("5A 5A 5A AE"));
        EXPECT_TRUE(std::all_of(tx.begin() + 4, tx.end(), [](uint8_t b) { return b == 0; }));
        const LinkBuffer& rx = *m_pCommand->RxBufferFor(type);
        EXPECT_TRUE(std::all_of(rx.begin(), rx.end(), [](uint8_t b) { return b == 0; }));
    }
    EXPECT_EQ(m_pCommand->m_nLinkType, LINK_NONE);
    EXPECT_EQ(m_pCommand->m_nDevAddress, 1);
    EXPECT_EQ(m_pCommand->m_byStateDesired[0], 0);
    EXPECT_EQ(m_pCommand->m_byStateDesired[1], 1);
    EXPECT_EQ(m_pCommand->m_byDevVersion[14], 1);
}

TEST_F(FrameTest, PollIsExactWithItsChecksum) {
    LinkBuffer& tx = OpenWithPoll(LINK_COM);
    const uint8_t s = tx[FRM_SEQ];
    EXPECT_LE(s, 100);
    const Bytes frame = Frame(tx);
    ASSERT_EQ(frame.size(), 29u);
    EXPECT_EQ(frame, Expected(0xA2, 0x01, s, 0x00, 0x02, PollData()));
    // The constant fields fold to A2 ^ 01 ^ 02 ^ 01 ^ 0F = AF and the data is all zero, so only
    // the sequence number is left to mix in.
    EXPECT_EQ(frame[27], 0xAF ^ s);
    EXPECT_EQ(tx[LB_TX_SYNC], 1);
    EXPECT_EQ(tx[LB_TX_SEALED], 1);
}

TEST_F(FrameTest, ChangedDesiredBlockIsWrittenWholeThenPolled) {
    OpenWithPoll(LINK_COM);
    m_pCommand->m_byStateDesired[0] = 1;  // desired 01 01 00..., device copy 00 01 00...
    m_pCommand->BuildSyncFrame();
    const uint8_t s = m_pCommand->m_byComTx[FRM_SEQ];
    Bytes data(15, 0);
    data[0] = data[1] = 1;
    EXPECT_EQ(Frame(m_pCommand->m_byComTx), Expected(0xA1, 0x01, s, 0x00, 0x02, data));
    // A1 in place of A2 turns AF into AC, and the two data bytes of 1 cancel out.
    EXPECT_EQ(m_pCommand->m_byComTx[27], 0xAC ^ s);
    // Building the write already copies the desired block into the device copy, without waiting
    // for an answer; that is why the next call finds no difference and polls.
    EXPECT_TRUE(std::equal(m_pCommand->m_byStateDevice, m_pCommand->m_byStateDevice + 15, m_pCommand->m_byStateDesired));

    m_pCommand->BuildSyncFrame();
    EXPECT_EQ(m_pCommand->m_byComTx[FRM_CMD], 0xA2);
}

TEST_F(FrameTest, ACarriedByteAloneAlsoWritesTheWholeBlock) {
    OpenWithPoll(LINK_USB);
    // Only byte 9 differs from the device copy, yet byte 1 goes out as well: one changed byte
    // sends the block, not a patch.
    m_pCommand->m_byStateDesired[9] = 0x42;
    m_pCommand->BuildSyncFrame();
    EXPECT_EQ(m_pCommand->m_byUsbTx[FRM_CMD], 0xA1);
    EXPECT_EQ(m_pCommand->m_byUsbTx[FRM_DATA + 1], 1);
    EXPECT_EQ(m_pCommand->m_byUsbTx[FRM_DATA + 9], 0x42);
}

TEST_F(FrameTest, NothingIsWrittenBeforeTheDeviceStateIsKnown) {
    m_pCommand->m_nLinkType = LINK_WIFI;  // just connected: device copy all zero, desired 00 01 ...
    m_pCommand->BuildSyncFrame();
    EXPECT_EQ(m_pCommand->m_byNetTx[FRM_CMD], 0xA2);
    EXPECT_TRUE(std::all_of(m_pCommand->m_byStateDevice, m_pCommand->m_byStateDevice + 15, [](uint8_t b) { return b == 0; }));

    m_pCommand->CopyStateBlock(true);  // the copy after an accepted version...
    // The blocks now differ in byte 0, so it is the unset m_bDeviceStateKnown that holds the write
    // back.
    m_pCommand->m_byStateDesired[0] = 1;
    m_pCommand->BuildSyncFrame();
    EXPECT_EQ(m_pCommand->m_byNetTx[FRM_CMD], 0xA2);  // ...still polls until the device reports

    m_pCommand->m_bDeviceStateKnown = 1;  // as after the device's first report
    m_pCommand->BuildSyncFrame();
    EXPECT_EQ(m_pCommand->m_byNetTx[FRM_CMD], 0xA1);

    m_pCommand->ClearQueue();  // the next connection starts unknown again
    // Byte 0 goes back to 0 after a write that carried 1, and still only a poll is built.
    m_pCommand->m_byStateDesired[0] = 0;
    m_pCommand->BuildSyncFrame();
    EXPECT_EQ(m_pCommand->m_byNetTx[FRM_CMD], 0xA2);
}

TEST_F(FrameTest, AddressByteIsTheDeviceAddressOnlyOnRs485) {
    for (int type = LINK_COM; type <= LINK_NETWORK; ++type) {
        SCOPED_TRACE(type);
        const LinkBuffer& tx = OpenWithPoll(type);
        EXPECT_EQ(tx[FRM_LINK], type);
        // The 1 is the m_nDevAddress a new CCommand starts with; on the other links the field
        // stays 0.
        EXPECT_EQ(tx[FRM_ADDR], type == LINK_RS485 ? 1 : 0);
    }
}

TEST_F(FrameTest, SequenceStaysWithin0To100) {
    LinkBuffer& tx = OpenWithPoll(LINK_COM);
    // The same poll is sealed again in place; 2000 rounds over 101 possible values give a number
    // out of range ample chance to show.
    for (int i = 0; i < 2000; ++i) {
        m_pCommand->SealFrame(tx);
        ASSERT_LE(tx[FRM_SEQ], 100);
    }
}

TEST_F(FrameTest, ResetLinkBuffersKeepsTheSendHeader) {
    LinkBuffer& tx = OpenWithPoll(LINK_COM);
    m_pCommand->m_byComRx.fill(7);
    const LinkBuffer before = tx;
    // With false the receive buffer alone is cleared, so the request stays there for an answer to
    // be checked against.
    m_pCommand->ResetLinkBuffers(LINK_COM, false);
    EXPECT_EQ(tx, before);
    EXPECT_TRUE(std::all_of(m_pCommand->m_byComRx.begin(), m_pCommand->m_byComRx.end(), [](uint8_t b) { return b == 0; }));

    m_pCommand->ResetLinkBuffers(LINK_RS485, true);  // the serial buffers too
    EXPECT_EQ(Bytes(tx.begin(), tx.begin() + 4), Hex("5A 5A 5A AE"));
    EXPECT_TRUE(std::all_of(tx.begin() + 4, tx.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(FrameTest, ResetLinkBuffersIgnoresUnknownTypes) {
    OpenWithPoll(LINK_COM);
    m_pCommand->m_byComRx.fill(7);
    const LinkBuffer rx = m_pCommand->m_byComRx, tx = m_pCommand->m_byComTx;
    for (int type : {LINK_NONE, 6, -1}) m_pCommand->ResetLinkBuffers(type, true);
    EXPECT_EQ(m_pCommand->m_byComRx, rx);
    EXPECT_EQ(m_pCommand->m_byComTx, tx);
}

TEST_F(FrameTest, ClearLinkRxClearsOnlyTheOpenLinksReceiveBuffer) {
    m_pCommand->m_nLinkType = LINK_NETWORK;
    m_pCommand->m_byNetRx.fill(3);
    // The serial buffer is filled too, so that clearing the wrong one would show; ClearLinkRx has
    // no argument and goes by m_nLinkType.
    m_pCommand->m_byComRx.fill(3);
    m_pCommand->ClearLinkRx();
    EXPECT_TRUE(std::all_of(m_pCommand->m_byNetRx.begin(), m_pCommand->m_byNetRx.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(m_pCommand->m_byComRx[0], 3);
}

}  // namespace
