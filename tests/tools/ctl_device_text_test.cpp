// mq5830ctl against units whose version tag carries hostile bytes: nothing the device sends
// reaches the terminal raw, and every JSON document is UTF-8 a strict reader takes, with
// the tag's bytes still there to read.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "CtlTexts.h"
#include "ToolRunner.h"
#include "sim/SimSwitcher.h"
#include "sim/SimTcpServer.h"

using ::testing::HasSubstr;

namespace {

using namespace std::string_literals;

ToolResult Ctl(const std::vector<std::string>& args) { return RunTool(MQ5830CTL_PATH, args); }

// A byte a terminal would act on: a control byte other than the line ends, DEL, or any
// byte of 0x80 and above (UTF-8 and C1 controls alike: device text is shown as ASCII).
bool HasRawControlByte(const std::string& text) {
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && b != '\n') || b >= 0x7F)
            return true;
    }
    return false;
}

std::string Hex(const std::string& bytes) {
    std::string out;
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", static_cast<unsigned char>(bytes[i]));
        out += buf;
    }
    return out;
}

// Each tag is nine bytes, the version block's tag field, and passes the version check.
struct HostileTag {
    const char* name;
    std::string bytes;  // the nine bytes the unit sends
    std::string tag;    // the tag as the tool reads it (it ends at a zero byte)
    const char* shown;  // the "version:" line's value
    std::string json;   // the UTF-8 of the JSON string a reader gets
};

const HostileTag kTags[] = {
    {"clear screen", "KQ-DV1\x1b[J", "KQ-DV1\x1b[J", "KQ-DV1\\x1b[J", "KQ-DV1\x1b[J"},
    {"CR and reset", "KQ-DV1\r\x1b" "c", "KQ-DV1\r\x1b" "c", "KQ-DV1\\x0d\\x1bc", "KQ-DV1\r\x1b" "c"},
    {"not UTF-8", "KQ-DV1.\xff\xfe", "KQ-DV1.\xff\xfe", "KQ-DV1.\\xff\\xfe", "KQ-DV1.\xc3\xbf\xc3\xbe"},
    {"bells", "KQ-DV1\a\a\a", "KQ-DV1\a\a\a", "KQ-DV1\\x07\\x07\\x07", "KQ-DV1\a\a\a"},
    {"NUL", "KQ-DV1\0\x1b["s, "KQ-DV1", "KQ-DV1", "KQ-DV1"},
    {"DEL", "KQ-DV1\x7f\x7f.", "KQ-DV1\x7f\x7f.", "KQ-DV1\\x7f\\x7f.", "KQ-DV1\x7f\x7f."},
    {"C1 CSI and a lone lead byte", "KQ-DV1\x9b" "2\xc3", "KQ-DV1\x9b" "2\xc3", "KQ-DV1\\x9b2\\xc3",
     "KQ-DV1\xc2\x9b" "2\xc3\x83"},
    {"valid UTF-8", "KQ-DV1\xc3\xa9.", "KQ-DV1\xc3\xa9.", "KQ-DV1\\xc3\\xa9.", "KQ-DV1\xc3\xa9."},
    {"quote and backslash", "KQ-DV1\"\\.", "KQ-DV1\"\\.", "KQ-DV1\"\\\\.", "KQ-DV1\"\\."},
    {"newline and title", "KQ-DV1\n\x1b]", "KQ-DV1\n\x1b]", "KQ-DV1\\x0a\\x1b]", "KQ-DV1\n\x1b]"},
};

struct TagSim {
    explicit TagSim(const std::string& tag) : sw(Config(tag)), server(sw) { EXPECT_EQ(server.Start(), 1); }
    static SimConfig Config(const std::string& tag) {
        SimConfig c;
        c.strVersionTag = tag;
        return c;
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(server.Port()); }
    CSimSwitcher sw;
    CSimTcpServer server;
};

}  // namespace

TEST(CtlDeviceText, StatusShowsAHostileTagEscaped) {
    for (const HostileTag& t : kTags) {
        SCOPED_TRACE(t.name);
        TagSim sim(t.bytes);
        ToolResult r = Ctl({"--tcp", sim.Address(), "status"});
        ASSERT_EQ(r.nExit, CTL_EXIT_OK) << r.strErr;
        EXPECT_THAT(r.strOut, HasSubstr(std::string("\nversion: ") + t.shown + "\n"));
        EXPECT_FALSE(HasRawControlByte(r.strOut)) << r.strOut;
        EXPECT_FALSE(HasRawControlByte(r.strErr)) << r.strErr;

        r = Ctl({"--tcp", sim.Address(), "--json", "status"});
        ASSERT_EQ(r.nExit, CTL_EXIT_OK) << r.strErr;
        nlohmann::json doc;
        ASSERT_NO_THROW(doc = nlohmann::json::parse(r.strOut)) << r.strOut;
        EXPECT_EQ(doc["version"].get<std::string>(), t.json);
        EXPECT_EQ(doc["version_bytes"].get<std::string>(), Hex(t.tag)) << "the exact bytes";
        EXPECT_FALSE(HasRawControlByte(r.strErr)) << r.strErr;
    }
}

// monitor prints the tag twice over: as the frame's data (hex) and in the version event.
TEST(CtlDeviceText, MonitorShowsAHostileTagEscaped) {
    for (const HostileTag& t : kTags) {
        SCOPED_TRACE(t.name);
        TagSim sim(t.bytes);
        ToolResult r = Ctl({"--tcp", sim.Address(), "monitor", "--seconds", "1"});
        ASSERT_EQ(r.nExit, CTL_EXIT_OK) << r.strErr;
        EXPECT_THAT(r.strOut, HasSubstr(std::string(" event version ") + t.shown + "\n"));
        EXPECT_FALSE(HasRawControlByte(r.strOut)) << r.strOut;

        r = Ctl({"--tcp", sim.Address(), "--json", "monitor", "--seconds", "1"});
        ASSERT_EQ(r.nExit, CTL_EXIT_OK) << r.strErr;
        std::istringstream lines(r.strOut);
        std::string line;
        int nVersionEvents = 0;
        while (std::getline(lines, line)) {
            nlohmann::json doc;
            ASSERT_NO_THROW(doc = nlohmann::json::parse(line)) << line;
            if (doc["event"] == "version") {
                ++nVersionEvents;
                EXPECT_EQ(doc["version"].get<std::string>(), t.json);
                EXPECT_EQ(doc["version_bytes"].get<std::string>(), Hex(t.tag));
            }
        }
        EXPECT_EQ(nVersionEvents, 1);
    }
}
