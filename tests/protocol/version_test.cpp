// The version handshake on the answer to the version query.
#include <cstring>

#include "ProtocolFixture.h"
#include "ConnectionEvents.h"

namespace {

// Drives the handshake through the serial link: each check opens the link, answers the frame just
// built and looks at the message the receiver posts.
class VersionTest : public ProtocolTest {
protected:
    // Feeds a version block whose first bytes are `tag`; returns the posted result code,
    // or 99 when nothing was posted.
    int Check(const char* tag, uint8_t sub = 1, int len = 15) {
        OpenWithPoll(LINK_COM);
        Answer a;
        // The answer takes its sequence number from the frame just sent, so the link has to be
        // opened before this line.
        a.seq = m_pCommand->m_byComTx[FRM_SEQ];
        a.block = 1;
        a.sub = sub;
        a.data = Bytes(15, 0);
        std::memcpy(a.data.data(), tag, std::min<size_t>(std::strlen(tag), 15));
        a.data[14] = 1;
        // Cut only after byte 14 is set: with len 9 that role byte never goes into the frame.
        a.data.resize(len);
        EXPECT_EQ(Feed(LINK_COM, a.Build()), 1);
        auto m = m_messages.Take(0);
        if (!m) return 99;
        EXPECT_EQ(m->nMessage, WM_VERSION_RESULT);
        return static_cast<int>(m->wParam);
    }
};

TEST_F(VersionTest, ResultsAndSoftwareTag) {
    // The expected software tag is "KQ-SV" plus the block's sixth character, wherever the device
    // tag stands: "abKQ-DV1." has D there and gives "KQ-SVD", while a space or nothing adds
    // nothing.
    const struct {
        const char* tag;
        intptr_t result;
        const char* swTag;
    } cases[] = {
        {"KQ-DV1.00", VERSION_OK, "KQ-SV1"},          {"KQ-DV3.99", VERSION_OK, "KQ-SV3"},
        {"KQ-DV4.00", VERSION_TOO_HIGH, "KQ-SV4"},    {"KQ-DV0.50", VERSION_TOO_LOW, "KQ-SV0"},
        {"XX-DV1.00", VERSION_TAG_MISSING, "KQ-SV1"}, {"abKQ-DV1.", VERSION_TOO_LOW, "KQ-SVD"},
        {"KQ-DV", VERSION_TOO_LOW, "KQ-SV"},          {"KQ-DV 2.0", VERSION_OK, "KQ-SV"},
        {"KQ-DV-1.0", VERSION_TOO_LOW, "KQ-SV-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        SetUp();
        EXPECT_EQ(Check(c.tag), c.result);
        EXPECT_EQ(m_pCommand->m_strSwVerTag, c.swTag);
    }
}

TEST_F(VersionTest, BlockIsKeptWhole) {
    EXPECT_EQ(Check("KQ-DV1.00"), 0);
    EXPECT_EQ(std::memcmp(m_pCommand->m_byDevVersion, "KQ-DV1.00", 9), 0);
    EXPECT_EQ(m_pCommand->m_byDevVersion[14], 1);
}

TEST_F(VersionTest, ShortLengthStillFillsFifteenBytesFromTheFrameArea) {
    // Must precede Check: the six bytes beyond the nine sent are read from this buffer.
    m_pCommand->m_byComRx.fill(0);
    // The role byte then comes from the cleared frame area: a slave unit.
    EXPECT_EQ(Check("KQ-DV1.00", 1, 9), VERSION_SLAVE);
    EXPECT_EQ(std::memcmp(m_pCommand->m_byDevVersion, "KQ-DV1.00", 9), 0);
}

TEST_F(VersionTest, SubCodeOtherThanOneIsIgnored) {
    // Check still expects Feed to return 1, so the frame itself is taken; 99 says no result was
    // posted.
    EXPECT_EQ(Check("KQ-DV1.00", 2), 99);
    EXPECT_EQ(m_pCommand->m_strSwVerTag, "KQ-SV1");
}

// The limit counts characters before leading spaces are dropped, so " 2" with 1 sees only the
// space.
TEST(LeftTrimmedTest, Cases) {
    EXPECT_EQ(LeftTrimmed("1.00", 1), "1");
    EXPECT_EQ(LeftTrimmed(" 2", 1), "");
    EXPECT_EQ(LeftTrimmed("  ab  cd", 6), "ab");
    EXPECT_EQ(LeftTrimmed("", 3), "");
    EXPECT_EQ(LeftTrimmed("x\0yz", 4), "x");
}

}  // namespace
