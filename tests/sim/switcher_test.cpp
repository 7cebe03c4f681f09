// The simulated switcher's answers, checked byte for byte against frames written out by
// hand (checksums worked out on paper), so a fault shared with the PC's builders or with
// the simulator's own encoder shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimFrames.h"
#include "sim/SimSwitcher.h"

namespace {

TEST(SimSwitcher, AnswersEachRequestByteForByte)
{
    CSimSwitcher sw;
    EXPECT_EQ(Answer(sw, kPoll), kPollAnswer);
    EXPECT_EQ(Answer(sw, kQuery), kQueryAnswer);
    EXPECT_EQ(Answer(sw, kWrite), kWriteAnswer);
    EXPECT_EQ(sw.Routing(), 1);
    EXPECT_EQ(Answer(sw, kPoll), kPollAnswerB);
}

TEST(SimSwitcher, AssemblesRequestsFromAnySplitAndSkipsReportFiller)
{
    CSimSwitcher sw;
    // Byte by byte: nothing until the trailer.
    for (size_t i = 0; i + 1 < kPoll.size(); ++i)
        EXPECT_TRUE(sw.OnBytesFromPc(&kPoll[i], 1).pieces.empty()) << i;
    EXPECT_EQ(Answer(sw, {kPoll.back()}), kPollAnswer);
    // As the USB link writes it: the frame then zero filler to 64 bytes, twice in a row.
    Bytes report = kQuery;
    report.resize(64, 0);
    EXPECT_EQ(Answer(sw, report), kQueryAnswer);
    EXPECT_EQ(Answer(sw, report), kQueryAnswer);
    // Two requests in one read get two answers, in order.
    EXPECT_EQ(Answer(sw, Cat({kPoll, kQuery})), Cat({kPollAnswer, kQueryAnswer}));
}

TEST(SimSwitcher, RefusesUnknownRequestsAndIgnoresDamagedOnes)
{
    CSimSwitcher sw;
    // Read of block 3: refused with 0x52 and no data.
    const Bytes readBlock3 = Cat({{0x5A, 0x5A, 0x5A, 0xAE, 0xA2, 0x01, 0x25, 0x00, 0x00, 0x03, 0x01, 0x0F},
                                  Zeros(15), {0x8B, 0xAA}});
    EXPECT_EQ(Answer(sw, readBlock3),
              Bytes({0x5A, 0x5A, 0x5A, 0xEA, 0x52, 0x01, 0x25, 0x00, 0x00, 0x03, 0x01, 0x00, 0x74, 0xAA}));

    Bytes badSum = kWrite;
    badSum[27] ^= 0x01;
    EXPECT_TRUE(Answer(sw, badSum).empty());
    Bytes badTrailer = kWrite;
    badTrailer[28] = 0xAB;
    EXPECT_TRUE(Answer(sw, badTrailer).empty());
    EXPECT_EQ(sw.Routing(), 0) << "a damaged write must not be stored";

    // A length the unit cannot hold is not trusted: the next frame is still answered.
    const Bytes tooLong = {0x5A, 0x5A, 0x5A, 0xAE, 0xA2, 0x01, 0x25, 0x00, 0x00, 0x02, 0x01, 0xFF};
    EXPECT_EQ(Answer(sw, Cat({tooLong, kPoll})), kPollAnswer);
}

TEST(SimSwitcher, KeepsItsOwnRoleWhateverThePcWrites)
{
    CSimSwitcher sw({"normal", 0, 1, 0});  // a slave routing B
    Bytes write = kWrite;                  // writes 01 01: cannot make it a host
    const Bytes answer = Answer(sw, write);
    ASSERT_EQ(answer.size(), 29u);
    EXPECT_EQ(answer[13], 0x00);
    EXPECT_EQ(sw.StateBlock()[1], 0);
    EXPECT_EQ(sw.VersionBlock()[14], 0);
}

TEST(SimSwitcher, AConfiguredTagReplacesTheScenariosByteForByte)
{
    SimConfig config;
    config.strVersionTag = std::string("KQ-DV1\0\xff\x1b[J", 10);  // one byte too many
    CSimSwitcher sw(config);
    const std::vector<uint8_t> block = sw.VersionBlock();
    EXPECT_EQ(std::string(block.begin(), block.begin() + 9), std::string("KQ-DV1\0\xff\x1b", 9));
    EXPECT_EQ(block[9], 0) << "the tag ends at its nine bytes";
    EXPECT_EQ(block[14], 1);
}

TEST(SimSwitcher, RecordsEveryFrameDecoded)
{
    CSimSwitcher sw;
    std::vector<std::string> lines;
    sw.SetRecordListener([&](const SimFrameRecord& r) {
        lines.push_back(r.Describe());
        EXPECT_FALSE(sw.Records().empty());  // called outside the switcher's lock
    });
    Bytes badSum = kPoll;
    badSum[27] = 0;
    Answer(sw, kWrite);
    Answer(sw, badSum);

    const std::vector<SimFrameRecord> records = sw.Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_TRUE(records[0].bFromPc);
    EXPECT_EQ(records[0].nCmd, 0xA1);
    EXPECT_EQ(records[0].nLink, 2);
    EXPECT_EQ(records[0].nSeq, 7);
    EXPECT_EQ(records[0].nBlock, 2);
    EXPECT_EQ(records[0].nLen, 15);
    EXPECT_EQ(records[0].data, Cat({{0x01, 0x01}, Zeros(13)}));
    EXPECT_TRUE(records[0].bChecksumOk && records[0].bTrailerOk);
    EXPECT_FALSE(records[1].bFromPc);
    EXPECT_EQ(records[1].bytes, kWriteAnswer);
    EXPECT_LE(records[0].time, records[1].time);
    EXPECT_TRUE(records[2].bFromPc);
    EXPECT_FALSE(records[2].bChecksumOk);
    EXPECT_TRUE(records[2].bTrailerOk);

    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "PC->SW cmd A1 link 2 seq 7 addr 0 echo 0 block 2 sub 1 len 15 | data 01 01 "
                        "00 00 00 00 00 00 00 00 00 00 00 00 00 | checksum ok, trailer ok");
    EXPECT_NE(lines[2].find("checksum BAD"), std::string::npos);
    sw.ClearRecords();
    EXPECT_TRUE(sw.Records().empty());
}

}  // namespace
