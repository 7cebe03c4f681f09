// The configuration file and the payloads the server takes: what is accepted, and for
// what is not, the line and the reason.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "server/ServerConfig.h"
#include "server/ServerMessages.h"

namespace {

// Each instance owns a fresh directory and removes it with everything in it at the end of its
// scope, so tests running side by side never share files. Paths from Write are good only while the
// instance lives, and it must not be copied, since both copies would remove the same directory.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the six X's in place, so this has to be a writable array and not a
        // pointer to the literal.
        char dir[] = "/tmp/mq5830-config-XXXXXX";
        m_strPath = mkdtemp(dir);
    }
    ~TempDir() {
        // With an error_code, remove_all reports a filesystem failure instead of throwing it; an
        // exception leaving a destructor would end the whole test program.
        std::error_code ignored;
        std::filesystem::remove_all(m_strPath, ignored);
    }
    std::string Write(const std::string& name, const std::string& text) const {
        const std::string path = m_strPath + "/" + name;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file, so the text can be read back before the path is returned. A file of the same
        // name is overwritten.
        std::ofstream(path) << text;
        return path;
    }
    const std::string& Path() const { return m_strPath; }

private:
    std::string m_strPath;
};

TEST(ServerConfigTest, AFullFileIsReadWithItsDefaults) {
    TempDir dir;
    // The mode is set outright because the one a new file gets depends on the umask: under the
    // common 022 it would be 0644, which the loader refuses.
    chmod(dir.Write("secret", "s3cret pass\nignored second line\n").c_str(), 0640);  // the group may read it
    const std::string path = dir.Write("mq5830d.toml", R"(
# the site's broker
[broker]
host = "broker.example"
username = "panel"
password_file = "secret"
tls = true

[[switcher]]
id = "hall-1"
link = "serial"
port = "ttyUSB0"

[[switcher]]
id = "stage_2"
name = "Stage"
link = "tcp"
host = "127.0.0.1"

[[switcher]]
id = "desk"
link = "usb"
)");
    const ConfigResult result = LoadServerConfig(path);
    // ASSERT rather than EXPECT: the next line dereferences the config, so the test has to end
    // here when there is none.
    ASSERT_TRUE(result.config) << result.error.Text();
    const ServerConfig& c = *result.config;
    EXPECT_EQ(c.broker.strHost, "broker.example");
    EXPECT_EQ(c.broker.nPort, MQTT_DEFAULT_TLS_PORT);  // TLS without a port: 8883
    EXPECT_EQ(c.broker.strPassword, "s3cret pass");     // the first line, read relative to the file
    // The file sets no client id, log level or base topic, so these checks pin the defaults.
    EXPECT_EQ(c.broker.strClientId, "mq5830d");
    EXPECT_EQ(c.eLogLevel, LogLevel::Info);
    EXPECT_EQ(c.broker.strBaseTopic, "mq5830");
    ASSERT_EQ(c.switchers.size(), 3u);
    // The file says just "ttyUSB0"; the loader puts /dev/ in front of it.
    EXPECT_EQ(c.switchers[0].target.strSerialPath, "/dev/ttyUSB0");
    // This switcher has no name key, so its id serves as the name, while "stage_2" below keeps the
    // name it was given.
    EXPECT_EQ(c.switchers[0].strName, "hall-1");
    EXPECT_EQ(c.switchers[0].nLinkType, LINK_COM);
    EXPECT_EQ(c.switchers[1].target.nNetPort, 8899);
    EXPECT_EQ(c.switchers[1].strName, "Stage");
    EXPECT_EQ(c.switchers[2].nLinkType, LINK_USB);
}

// One refused file and the error expected for it. The name becomes part of the test's name, so it
// has to be unique and made of letters and digits.
struct BadConfig {
    const char* name;
    const char* text;
    // Counted from 1; 0 means that the error belongs to the file as a whole and its text carries
    // no line number.
    int nLine;
    // An empty string is found in any reason, so the Syntax case checks the line but not the
    // parser's wording.
    const char* reason;  // a part of the reason
};

// The smallest valid switcher, appended where a test is about something else, so that a missing
// switcher is not what gets refused. Top-level keys have to come before it: in TOML a key after a
// [[switcher]] header belongs to that switcher.
const char* const ONE_TCP = "\n[[switcher]]\nid = \"a\"\nlink = \"tcp\"\nhost = \"127.0.0.1\"\n";

class BadConfigTest : public ::testing::TestWithParam<BadConfig> {};

// Goes through a real file and LoadServerConfig, since password_file is looked up beside the
// configuration file and PasswordFileMissing needs a folder that lacks it.
TEST_P(BadConfigTest, IsRefusedWithItsLineAndReason) {
    TempDir dir;
    const BadConfig& bad = GetParam();
    const std::string path = dir.Write("bad.toml", bad.text);
    const ConfigResult result = LoadServerConfig(path);
    ASSERT_FALSE(result.config);
    EXPECT_EQ(result.error.nLine, bad.nLine) << result.error.Text();
    EXPECT_NE(result.error.strReason.find(bad.reason), std::string::npos) << result.error.Text();
    const std::string where = bad.nLine ? path + ":" + std::to_string(bad.nLine) + ": " : path + ": ";
    // rfind with position 0 can match only at the very start, so the result is 0 when the text
    // begins with this prefix and npos otherwise.
    EXPECT_EQ(result.error.Text().rfind(where, 0), 0u) << result.error.Text();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadConfigTest,
    ::testing::Values(
        BadConfig{"Syntax", "[broker\nhost = \"x\"\n", 1, ""},
        BadConfig{"UnknownBrokerKey", "[broker]\nhost = \"x\"\nhots = \"y\"\n", 3, "unknown key 'hots'"},
        BadConfig{"PasswordInline", "[broker]\nusername = \"u\"\npassword = \"p\"\n", 3, "password_file"},
        BadConfig{"PasswordFileMissing", "[broker]\nusername = \"u\"\npassword_file = \"nope\"\n", 3, "cannot be read"},
        BadConfig{"BrokerPortRange", "[broker]\nport = 70000\n", 2, "1 to 65535"},
        BadConfig{"NoSwitcher", "[broker]\nhost = \"x\"\n", 0, "no [[switcher]]"},
        BadConfig{"NoLink", "[[switcher]]\nid = \"a\"\n", 1, "no link"},
        BadConfig{"UnknownLink", "[[switcher]]\nid = \"a\"\nlink = \"bluetooth\"\n", 3, "serial, usb or tcp"},
        BadConfig{"BadId", "[[switcher]]\nid = \"hall/1\"\nlink = \"usb\"\n", 2, "letters, digits"},
        BadConfig{"ReservedId", "[[switcher]]\nid = \"bridge\"\nlink = \"usb\"\n", 2, "server's own"},
        BadConfig{"NoId", "[[switcher]]\nlink = \"usb\"\n", 1, "no id"},
        BadConfig{"DuplicateId", "[[switcher]]\nid = \"a\"\nlink = \"usb\"\n[[switcher]]\nid = \"a\"\nlink = \"tcp\"\nhost = \"127.0.0.1\"\n", 4, "used twice"},
        BadConfig{"BadHost", "[[switcher]]\nid = \"a\"\nlink = \"tcp\"\nhost = \"switcher_1.local\"\n", 4, "nor a host name"},
        BadConfig{"PortAsText", "[[switcher]]\nid = \"a\"\nlink = \"tcp\"\nhost = \"127.0.0.1\"\nport = \"8899\"\n", 5, "whole number"},
        BadConfig{"SerialWithoutPort", "[[switcher]]\nid = \"a\"\nlink = \"serial\"\n", 1, "needs a port"},
        BadConfig{"KeyOfAnotherLink", "[[switcher]]\nid = \"a\"\nlink = \"usb\"\nhost = \"127.0.0.1\"\n", 4, "for a usb switcher"},
        BadConfig{"UsbEmptySerial", "[[switcher]]\nid = \"a\"\nlink = \"usb\"\nserial_number = \"\"\n", 4, "serial_number is empty"},
        BadConfig{"UsbSerialAsNumber", "[[switcher]]\nid = \"a\"\nlink = \"usb\"\nserial_number = 42\n", 4, "must be a string"},
        BadConfig{"TwoUsbOneUnchosen", "[[switcher]]\nid = \"a\"\nlink = \"usb\"\nserial_number = \"X1\"\n[[switcher]]\nid = \"b\"\nlink = \"usb\"\n", 5, "needs a path or a serial_number"},
        BadConfig{"UsbSerialTwice", "[[switcher]]\nid = \"a\"\nlink = \"usb\"\nserial_number = \"X1\"\n[[switcher]]\nid = \"b\"\nlink = \"usb\"\nserial_number = \"X1\"\n", 5, "serial number X1 is given to two"},
        // A host name and its case are one device; another port on the same host is another.
        BadConfig{"TcpTargetTwice", "[[switcher]]\nid = \"a\"\nlink = \"tcp\"\nhost = \"Sw.Example\"\n[[switcher]]\nid = \"b\"\nlink = \"tcp\"\nhost = \"127.0.0.1\"\nport = 9000\n[[switcher]]\nid = \"c\"\nlink = \"tcp\"\nhost = \"sw.example\"\nport = 8899\n", 10, "tcp sw.example:8899 is given to two"},
        BadConfig{"BaseTopicWildcard", "[broker]\nbase_topic = \"site/#\"\n", 2, "base_topic"},
        BadConfig{"UsbPathTwice", "[[switcher]]\nid = \"a\"\nlink = \"usb\"\npath = \"hidraw1\"\n[[switcher]]\nid = \"b\"\nlink = \"usb\"\npath = \"/dev/hidraw1\"\n", 5, "/dev/hidraw1 is given to two"},
        BadConfig{"UsbChoiceOnTcp", "[[switcher]]\nid = \"a\"\nlink = \"tcp\"\nhost = \"127.0.0.1\"\nserial_number = \"X1\"\n", 5, "for a tcp switcher"},
        BadConfig{"SwitcherNotArray", "[switcher]\nid = \"a\"\n", 1, "[[switcher]]"},
        BadConfig{"TopLevelTypo", "[brokers]\nhost = \"x\"\n", 1, "unknown key 'brokers'"},
        BadConfig{"LogLevelUnknown", "log_level = \"verbose\"\n", 1, "error, warning, notice, info or debug, not 'verbose'"},
        BadConfig{"LogLevelNumber", "log_level = 7\n", 1, "log_level must be a string"}),
    [](const auto& info) { return std::string(info.param.name); });

// A lone usb switcher may leave out its choice, as "desk" does in the full file, but with several
// each needs a path, a serial number or both. The text is parsed from memory; "site.toml" is the
// name that errors would begin with.
TEST(ServerConfigTest, SeveralUsbSwitchersAreChosenByPathOrSerialNumberAndTcpByName) {
    const ConfigResult result = ParseServerConfig(R"(
[[switcher]]
id = "a"
link = "usb"
serial_number = "MQ-0042"
[[switcher]]
id = "b"
link = "usb"
path = "hidraw3"
[[switcher]]
id = "c"
link = "usb"
path = "/dev/hidraw7"
serial_number = "MQ-0043"
[[switcher]]
id = "d"
link = "tcp"
host = "switcher-3.site.example"
port = 9000
)", "site.toml", "");
    ASSERT_TRUE(result.config) << result.error.Text();
    const auto& sws = result.config->switchers;
    ASSERT_EQ(sws.size(), 4u);
    EXPECT_EQ(sws[0].target.strUsbSerialNumber, "MQ-0042");
    EXPECT_EQ(sws[0].target.strUsbPath, "");
    EXPECT_EQ(sws[1].target.strUsbPath, "/dev/hidraw3");
    EXPECT_EQ(sws[2].target.strUsbPath, "/dev/hidraw7");
    EXPECT_EQ(sws[2].target.strUsbSerialNumber, "MQ-0043");
    // The name is kept as written and no address is filled in, so looking it up is left to the
    // opening of the link.
    EXPECT_EQ(sws[3].target.strHostName, "switcher-3.site.example");
    EXPECT_EQ(sws[3].target.strIpAddress, "");
    EXPECT_EQ(sws[3].target.nNetPort, 9000);
}

// A serial port is read as the serial kind reads any target: a bare name, even one with a
// folder in it ("pts/3"), is under /dev; a path stays as it is.
TEST(ServerConfigTest, SerialPortsAreReadAsTheSerialKindReadsThem) {
    const ConfigResult result = ParseServerConfig(R"(
[[switcher]]
id = "a"
link = "serial"
port = "pts/3"
[[switcher]]
id = "b"
link = "serial"
port = "/dev/serial/by-id/usb-mq5830"
)", "site.toml", "");
    ASSERT_TRUE(result.config) << result.error.Text();
    const auto& sws = result.config->switchers;
    ASSERT_EQ(sws.size(), 2u);
    EXPECT_EQ(sws[0].target.strSerialPath, "/dev/pts/3");
    EXPECT_EQ(sws[1].target.strSerialPath, "/dev/serial/by-id/usb-mq5830");
}

TEST(ServerConfigTest, HostNamesFollowTheLabelRules) {
    // Accepted edge cases: a hyphen inside a label, a dot at the end of the name and a label that
    // starts with a digit.
    for (const char* good : {"localhost", "switcher.local", "a-1.b2", "x.example.", "3com.example"})
        EXPECT_TRUE(IsValidHostName(good)) << good;
    // DNS allows 63 characters in a label, so this is one too many.
    const std::string longLabel(64, 'a');
    // Labels of one letter keep every label valid, so only the total length can be the reason for
    // the refusal. The length grows by two from 1, through 253 to 255.
    std::string longName = "a";
    while (longName.size() < 254) longName += ".a";  // 255 characters
    // "10.0.0" and "1.2.3.4.5" would pass label by label; names made up of numbers alone are
    // refused, so a mistyped address is not taken for a host name.
    for (const std::string& bad : {std::string(), std::string("."), std::string("a..b"), std::string("-a.b"),
                                   std::string("a-.b"), std::string("a_b"), std::string("a b"), std::string("10.0.0"),
                                   std::string("1.2.3.4.5"), longLabel, longName, std::string("hÃ©.example")})
        EXPECT_FALSE(IsValidHostName(bad)) << bad;
}

// A password file others may read or write is refused with its mode, as ssh refuses such a
// key; its owner and its group (the service's) are fine.
TEST(ServerConfigTest, APasswordFileOpenToEveryUserIsRefusedWithItsMode) {
    struct Case {
        mode_t mode;
        const char* refusal;  // nullptr: accepted
    };
    // The last octal digit decides: 4 (read) or 2 (write) for others is refused, whatever the
    // group may do. So 0660 passes and 0602 does not.
    const Case cases[] = {
        {0600, nullptr}, {0640, nullptr}, {0660, nullptr}, {0400, nullptr},
        {0644, "has mode 0644"}, {0604, "has mode 0604"}, {0602, "has mode 0602"}, {0666, "has mode 0666"},
    };
    for (const Case& c : cases) {
        // A new directory for each case: the file left at 0400 could not be opened for writing
        // again by an ordinary user, and the next case would then read old text.
        TempDir dir;
        const std::string secret = dir.Write("secret", "pass\n");
        ASSERT_EQ(chmod(secret.c_str(), c.mode), 0);
        const std::string path = dir.Write("mq5830d.toml", std::string("[broker]\nusername = \"u\"\npassword_file = \"secret\"\n") + ONE_TCP);
        const ConfigResult result = LoadServerConfig(path);
        if (!c.refusal) {
            // std::oct prints the mode the way it is written above; 0640 would otherwise show as
            // 416.
            ASSERT_TRUE(result.config) << std::oct << c.mode << ": " << result.error.Text();
            EXPECT_EQ(result.config->broker.strPassword, "pass");
            continue;
        }
        ASSERT_FALSE(result.config) << std::oct << c.mode;
        EXPECT_EQ(result.error.nLine, 3);
        // The reason names the full path, although the configuration says only "secret", so it
        // shows which file was looked at.
        EXPECT_NE(result.error.strReason.find("password_file '" + secret + "' " + c.refusal), std::string::npos)
            << result.error.Text();
        // The newline is part of the search on purpose: "pass" alone would be found in the word
        // password_file.
        EXPECT_EQ(result.error.strReason.find("pass\n"), std::string::npos) << "the file's text is never shown";
    }
}

// "err" and "error" are two spellings of one level; the other names map one to one.
TEST(ServerConfigTest, LogLevelTakesTheJournalsPriorities) {
    const std::pair<const char*, LogLevel> cases[] = {
        {"error", LogLevel::Error}, {"err", LogLevel::Error}, {"warning", LogLevel::Warning},
        {"notice", LogLevel::Notice}, {"info", LogLevel::Info}, {"debug", LogLevel::Debug},
    };
    for (const auto& [name, level] : cases) {
        const ConfigResult result =
            ParseServerConfig(std::string("log_level = \"") + name + "\"\n" + ONE_TCP, "site.toml", "");
        ASSERT_TRUE(result.config) << name << ": " << result.error.Text();
        EXPECT_EQ(result.config->eLogLevel, level) << name;
    }
}

TEST(ServerConfigTest, NetworkLinksRunOnTheLoopUnlessWorkersAreAskedFor) {
    const ConfigResult plain = ParseServerConfig(ONE_TCP, "site.toml", "");
    ASSERT_TRUE(plain.config) << plain.error.Text();
    EXPECT_EQ(plain.config->eNetLinks, NetLinks::Loop);
    const ConfigResult workers = ParseServerConfig(std::string("network_links = \"workers\"\n") + ONE_TCP, "site.toml", "");
    ASSERT_TRUE(workers.config) << workers.error.Text();
    EXPECT_EQ(workers.config->eNetLinks, NetLinks::Workers);
    const ConfigResult wrong = ParseServerConfig(std::string("network_links = \"threads\"\n") + ONE_TCP, "site.toml", "");
    ASSERT_FALSE(wrong.config);
    // The whole text is compared here, so the name handed to the parser, the line, the allowed
    // values and the rejected one are all pinned.
    EXPECT_EQ(wrong.error.Text(), "site.toml:1: network_links must be loop or workers, not 'threads'");
}

// An unreadable file leaves no line to point at, so the reason follows the path directly.
TEST(ServerConfigTest, AFileThatCannotBeReadHasNoLine) {
    const ConfigResult result = LoadServerConfig("/nonexistent/mq5830d.toml");
    ASSERT_FALSE(result.config);
    EXPECT_EQ(result.error.Text(), "/nonexistent/mq5830d.toml: cannot be read");
}

TEST(ServerPayloadTest, RoutingTakesAOrBInAnyCaseWithSpaceAround) {
    struct Case {
        std::string payload;
        std::optional<int> routing;
    };
    // Space at either end is dropped and case ignored, and what is left must be exactly one
    // letter, A or B. The payload with a NUL is built with its length, 2, because a plain literal
    // would end at the NUL and pass as a valid "A". The bytes c3 81 are a single accented A in
    // UTF-8, which must not count as an A.
    const Case cases[] = {
        {"A", ROUTING_A}, {"a", ROUTING_A}, {" b ", ROUTING_B}, {"\tB\r\n", ROUTING_B},
        {"", std::nullopt}, {"  ", std::nullopt}, {"C", std::nullopt}, {"AB", std::nullopt},
        {"a b", std::nullopt}, {"A->C", std::nullopt}, {"1", std::nullopt}, {std::string("A\0", 2), std::nullopt},
        {"\xc3\x81", std::nullopt}, {"\"A\"", std::nullopt},
    };
    // Comparing optionals covers both outcomes: an empty one equals only another empty one, so a
    // refusal can never pass for a routing.
    for (const Case& c : cases) EXPECT_EQ(ParseRoutingPayload(c.payload), c.routing) << "payload: " << c.payload;
}

TEST(ServerPayloadTest, OnlyASetTopicOfAValidIdNamesASwitcher) {
    EXPECT_EQ(IdOfSetTopic("mq5830/hall-1/routing/set"), "hall-1");
    // Each topic breaks one part of the pattern: no "set" at the end, an empty id, an id of two
    // levels, another base topic, a level too many, and no id at all.
    for (const char* topic : {"mq5830/hall/routing", "mq5830//routing/set", "mq5830/a/b/routing/set",
                              "other/hall/routing/set", "mq5830/hall/routing/set/x", "mq5830/routing/set"})
        EXPECT_FALSE(IdOfSetTopic(topic)) << topic;
}

TEST(ServerPayloadTest, StateIsValidJsonWhateverTheDeviceSends) {
    SwitcherStateView view;
    view.strId = "hall";
    // Quotes and a backslash need escaping in JSON, and the Chinese text has to come through as
    // UTF-8.
    view.strName = "Hall \"main\" \\ 大厅";
    view.bOnline = true;
    view.bKnown = true;
    view.nRouting = ROUTING_B;
    // An escape character and a lone ff byte, which is not valid UTF-8. nlohmann's dump throws on
    // such a byte by default, so it has to be converted before the text is written out.
    view.strVersion = "KQ\x1b[2J\xff";
    view.strLastChange = "2026-01-01T00:00:00Z";
    // parse throws on malformed JSON, which fails the test, so the checks below run only on a
    // valid document.
    const nlohmann::json state = nlohmann::json::parse(StateJson(view));
    EXPECT_EQ(state["name"], view.strName);
    EXPECT_EQ(state["routing"], "B");
    EXPECT_EQ(state["version"], "KQ\x1b[2J\xc3\xbf");  // the stray byte kept, as U+00FF
    // The discovery payload is built separately from the state, so its escaping of the name is
    // checked too.
    const nlohmann::json select = nlohmann::json::parse(SelectDiscovery("homeassistant", view).strPayload);
    EXPECT_EQ(select["device"]["name"], view.strName);

    // nRouting still holds ROUTING_B here: the flag alone has to turn the routing into null, so
    // that an old value is not shown as current.
    view.bKnown = false;
    view.strVersion.clear();
    const nlohmann::json unknown = nlohmann::json::parse(StateJson(view));
    EXPECT_TRUE(unknown["routing"].is_null());
    EXPECT_TRUE(unknown["version"].is_null());
}

}  // namespace
