// The parts of mq5830ctl driven directly: the command line, the frame decoder behind
// monitor, the advice for missing access rights, and a run over the USB link against the
// simulated HID device (the USB link has no byte stream a child process could reach).
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cerrno>
#include <string>
#include <vector>

#include "CtlOptions.h"
#include "CtlSession.h"
#include "CtlTexts.h"
#include "FrameDecoder.h"
#include "PortListing.h"
#include "links/AccessAdvice.h"
#include "links/AccessAdviceTexts.h"
#include "platform/HidDevice.h"
#include "platform/LinkTiming.h"
#include "sim/SimHidBackend.h"
#include "sim/SimSwitcher.h"

using ::testing::HasSubstr;

// Checks the tool's building blocks in-process, one group of tests for each. Argument lists go
// through ParseCtlOptions, which returns 1 and fills a CtlOptions or returns 0 and fills an error
// text. Hand-built byte streams go through CFrameDecoder and come back as frames to describe. The
// USB tests install a simulated HID backend with SetHidBackend, then take a CCtlSession through
// Open, Handshake, in one test Switch, and Close. That backend is shared by the whole process, so
// each test that installs one has to take it out again before its simulator goes out of scope.
TEST(CtlOptionsParse, AcceptsEachLinkAndCommand) {
    struct Case {
        std::vector<std::string> args;
        LinkKind link;
        CtlCommand command;
    };
    // Rows that name no link expect LinkKind::Usb, so USB is the default. --help and --version win
    // over whatever else stands on the line: "--help frobnicate" parses as Help although
    // frobnicate alone is refused as an unknown command.
    const Case cases[] = {
        {{"--tcp", "127.0.0.1", "status"}, LinkKind::Tcp, CtlCommand::Status},
        {{"--serial", "pts/3", "switch", "b"}, LinkKind::Serial, CtlCommand::Switch},
        {{"--usb", "--json", "monitor", "--seconds", "5"}, LinkKind::Usb, CtlCommand::Monitor},
        {{"status"}, LinkKind::Usb, CtlCommand::Status},
        {{"list-ports"}, LinkKind::Usb, CtlCommand::ListPorts},
        // The shell's conventions: options after the command, "--opt=value", "--".
        {{"status", "--tcp", "127.0.0.1", "--json"}, LinkKind::Tcp, CtlCommand::Status},
        {{"--serial=/dev/ttyUSB0", "switch", "--", "a"}, LinkKind::Serial, CtlCommand::Switch},
        {{"--tcp=localhost", "--", "status"}, LinkKind::Tcp, CtlCommand::Status},
        {{"monitor", "--seconds=5"}, LinkKind::Usb, CtlCommand::Monitor},
        {{"--help", "frobnicate"}, LinkKind::Usb, CtlCommand::Help},
        {{"status", "--version"}, LinkKind::Usb, CtlCommand::Version},
    };
    // Options and error text are new for each row, so nothing parsed from one row can satisfy the
    // next. A row needs at least one argument, because the failure messages read args[0].
    for (const Case& c : cases) {
        CtlOptions o;
        std::string error;
        ASSERT_EQ(ParseCtlOptions(c.args, o, error), 1) << c.args[0] << ": " << error;
        EXPECT_EQ(o.link, c.link) << c.args[0];
        EXPECT_EQ(o.command, c.command) << c.args[0];
    }

    CtlOptions o;
    std::string error;
    // Seconds on the command line are kept as milliseconds, so 3 becomes 3000. The upper-case B is
    // taken like b, and both mean routing 1.
    ASSERT_EQ(ParseCtlOptions({"--tcp", "127.0.0.1:5000", "--timeout", "3", "switch", "B"}, o, error), 1);
    EXPECT_EQ(o.strHost, "127.0.0.1");
    EXPECT_EQ(o.nTcpPort, 5000);
    EXPECT_EQ(o.nTimeoutMs, 3000);
    EXPECT_EQ(o.nSwitchTo, 1);
    CtlOptions defaults;
    // With no port, --seconds or --count given, the fields must hold the named defaults, which the
    // monitor relies on to run without a limit.
    ASSERT_EQ(ParseCtlOptions({"--tcp", "10.10.100.254", "monitor"}, defaults, error), 1);
    EXPECT_EQ(defaults.nTcpPort, DEVICE_NET_PORT);
    EXPECT_EQ(defaults.nMonitorMs, CTL_MONITOR_UNTIL_STOPPED);
    EXPECT_EQ(defaults.nMonitorCount, CTL_MONITOR_NO_COUNT);
}

// What a script asks of monitor and of every command: fractions of seconds, a count of
// events, events alone, silence, -V, and which of several USB switchers.
TEST(CtlOptionsParse, TakesTheScriptingOptions) {
    CtlOptions o;
    std::string error;
    // Fractions are scaled to whole milliseconds: 2.5 gives 2500 and 0.25 gives 250. The line also
    // mixes "--opt value" with "--opt=value" and puts the link after the command.
    ASSERT_EQ(ParseCtlOptions({"monitor", "--seconds", "2.5", "--timeout=0.25", "--count", "3", "--events-only",
                               "-q", "--usb=/dev/hidraw3"},
                              o, error),
              1)
        << error;
    EXPECT_EQ(o.nMonitorMs, 2500);
    EXPECT_EQ(o.nTimeoutMs, 250);
    EXPECT_EQ(o.nMonitorCount, 3);
    EXPECT_TRUE(o.bEventsOnly);
    EXPECT_TRUE(o.bQuiet);
    EXPECT_EQ(o.link, LinkKind::Usb);
    EXPECT_EQ(o.strUsbPath, "/dev/hidraw3");
    // A --usb value fills one of two fields and leaves the other empty. Here /dev/hidraw3 is taken
    // as a path; 0483A1B2 below is taken as a serial number.
    EXPECT_EQ(o.strUsbSerialNumber, "");

    CtlOptions bySerial;
    ASSERT_EQ(ParseCtlOptions({"--usb=0483A1B2", "--quiet", "status", "--timeout", "7"}, bySerial, error), 1) << error;
    EXPECT_EQ(bySerial.strUsbSerialNumber, "0483A1B2");
    EXPECT_EQ(bySerial.strUsbPath, "");
    EXPECT_EQ(bySerial.nTimeoutMs, 7000);
    // --usb alone stays a flag: the next word is the command.
    CtlOptions plain;
    ASSERT_EQ(ParseCtlOptions({"--usb", "status"}, plain, error), 1) << error;
    // The joined text is empty only if both fields are, so one check covers path and serial
    // number.
    EXPECT_EQ(plain.strUsbPath + plain.strUsbSerialNumber, "");
    CtlOptions version;
    ASSERT_EQ(ParseCtlOptions({"-V"}, version, error), 1) << error;
    EXPECT_EQ(version.command, CtlCommand::Version);

    // SecondsText goes the other way, from milliseconds to text, and drops trailing zeros: 2500
    // gives "2.5", not "2.500".
    EXPECT_EQ(SecondsText(20000), "20");
    EXPECT_EQ(SecondsText(2500), "2.5");
    EXPECT_EQ(SecondsText(250), "0.25");
}

// A single colon separates host and port, but an IPv6 address has colons of its own. It therefore
// needs brackets to carry a port: "[::1]:8898" gives host ::1 and port 8898, while a bare "::1" is
// all host and gets the default port. IPv6 is accepted at this stage; the link refuses it later,
// when it is opened.
TEST(CtlOptionsParse, SplitsHostsAndPorts) {
    struct Case {
        const char* text;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"localhost", "localhost", DEVICE_NET_PORT},
        {"switcher.example:5000", "switcher.example", 5000},
        {"[::1]:8898", "::1", 8898},
        {"[fe80::1]", "fe80::1", DEVICE_NET_PORT},
        {"::1", "::1", DEVICE_NET_PORT},
    };
    for (const Case& c : cases) {
        CtlOptions o;
        std::string error;
        ASSERT_EQ(ParseCtlOptions({"--tcp", c.text, "status"}, o, error), 1) << c.text << ": " << error;
        EXPECT_EQ(o.strHostName, c.host);
        EXPECT_EQ(o.nTcpPort, c.port);
    }
}

TEST(CtlOptionsParse, RefusesWhatIsNotAHostOrAValidCommand) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // Text made of digits and dots is held to be an address, so 10.10.100 is refused instead of
    // being tried as a host name. Times have three limits: 0.0001 is finer than the millisecond
    // they are stored in, 0.000 is no time at all, and 86400.001 is one millisecond past the
    // longest accepted, a day.
    const Case cases[] = {
        {{"--tcp", "127.0.0.256", "status"}, "is not a dotted IPv4 address"},
        {{"--tcp", "0.0.0.0", "status"}, "is not a dotted IPv4 address"},
        {{"--tcp", "10.10.100", "status"}, "is not a dotted IPv4 address"},
        {{"--tcp", "127.0.0.1:", "status"}, "is not a port number"},
        {{"--tcp", "127.0.0.1:70000", "status"}, "is not a port number"},
        {{"--tcp", "[::1", "status"}, "is not HOST[:PORT]"},
        {{"--tcp", "[::1]8899", "status"}, "is not HOST[:PORT]"},
        {{"--tcp", ":8899", "status"}, "needs a host"},
        {{"--tcp"}, "--tcp needs a value"},
        {{"--tcp", "a", "--tcp", "b", "status"}, "--tcp is given more than once"},
        {{"--serial", "", "status"}, "needs a port name"},
        {{"--usb", "--serial", "ttyS0", "status"}, "one link only"},
        {{"--timeout", "0", "status"}, "--timeout"},
        {{"switch"}, "a (A->C) or b (B->C)"},
        {{"switch", "a", "b"}, "a (A->C) or b (B->C)"},
        {{"monitor", "--seconds", "x"}, "number of seconds"},
        {{"monitor", "--seconds", "2.5.1"}, "number of seconds"},
        {{"monitor", "--seconds", "-1"}, "number of seconds"},
        {{"monitor", "--seconds", "2."}, "number of seconds"},
        {{"monitor", "--seconds", "0.0001"}, "up to three decimals"},
        {{"monitor", "--seconds", "0.000"}, "number of seconds"},
        {{"monitor", "--seconds", "86400.001"}, "number of seconds"},
        {{"--timeout", "1,5", "status"}, "--timeout needs a number of seconds"},
        {{"status", "--seconds", "5"}, "--seconds belongs to monitor"},
        {{"status", "--count", "5"}, "--count belongs to monitor"},
        {{"switch", "a", "--events-only"}, "--events-only belongs to monitor"},
        {{"monitor", "--count", "0"}, "--count needs a whole number"},
        {{"monitor", "--count", "2.5"}, "--count needs a whole number"},
        {{"--usb=", "status"}, "--usb= needs a switcher"},
        {{"--usb=a", "--usb=b", "status"}, "--usb is given more than once"},
        {{"--usb=a", "--tcp", "127.0.0.1", "status"}, "one link only"},
        {{"status", "now"}, "takes no arguments"},
        {{"--frob", "status"}, "unknown option --frob"},
        {{"status", "--frob"}, "unknown option --frob"},
        {{"dance"}, "unknown command"},
        {{"--json"}, "no command"},
    };
    for (const Case& c : cases) {
        CtlOptions o;
        std::string error;
        // The expected text labels a failure here, since many rows share the same first argument.
        // Matching only a part of the message leaves its remaining wording free to change.
        EXPECT_EQ(ParseCtlOptions(c.args, o, error), 0) << c.error;
        EXPECT_THAT(error, HasSubstr(c.error));
    }
}

namespace {

// Builds one well-formed frame: four lead bytes, eight header bytes ending in the data length, the
// data, a checksum and the trailer 0xAA. Sequence number 7 and sub 1 are fixed, and
// DescribeFrame's expected text below depends on them. The length is cast to one byte, so data
// must stay under 256 bytes.
std::vector<uint8_t> Frame(uint8_t cmd, uint8_t link, uint8_t block, std::vector<uint8_t> data) {
    std::vector<uint8_t> f = {0x5A, 0x5A, 0x5A, 0xAE, cmd, link, 7, 0, 0, block, 1,
                              static_cast<uint8_t>(data.size())};
    for (const uint8_t b : data)
        f.push_back(b);
    uint8_t sum = 0;
    // The checksum is the XOR of everything from the command byte on; the four lead bytes are left
    // out. For command 0x51, link 3, block 2 and no data it is 51^03^07^02^01 = 0x56, the zero
    // bytes changing nothing.
    for (size_t i = 4; i < f.size(); ++i)
        sum ^= f[i];
    f.push_back(sum);
    f.push_back(0xAA);
    return f;
}

// Feeds the bytes in chunks of the given size to one decoder, which has to keep a half-read frame
// between calls. The size must be above zero, or the loop would never advance.
std::vector<CtlFrame> Decode(const std::vector<uint8_t>& bytes, size_t piece) {
    std::vector<CtlFrame> frames;
    // Frames arrive through the callback while Feed runs, so they are copied into the vector.
    // Decoded with false, they are described as DEV->PC.
    CFrameDecoder d(false, [&](const CtlFrame& f) { frames.push_back(f); });
    for (size_t i = 0; i < bytes.size(); i += piece)
        d.Feed(bytes.data() + i, std::min(piece, bytes.size() - i));
    return frames;
}

}  // namespace

TEST(CtlFrameDecoder, FindsFramesInAnySplitAndAmongStrayBytes) {
    std::vector<uint8_t> stream = {0x00, 0x11};
    const auto state = Frame(0x53, 3, 2, {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const auto ack = Frame(0x51, 3, 2, {});
    stream.insert(stream.end(), state.begin(), state.end());
    stream.insert(stream.end(), {0x00, 0x00, 0x00});  // HID filler between frames
    stream.insert(stream.end(), ack.begin(), ack.end());

    // The stream is 2 + 29 + 3 + 14 = 48 bytes. Size 1 splits it at every possible place, size 7
    // cuts through header and data and leaves a last chunk of 6, and the full size delivers both
    // frames in a single call.
    for (const size_t piece : {size_t(1), size_t(7), stream.size()}) {
        const auto frames = Decode(stream, piece);
        ASSERT_EQ(frames.size(), 2u) << piece;
        EXPECT_TRUE(frames[0].IsValid());
        EXPECT_EQ(frames[0].nCmd, 0x53);
        EXPECT_EQ(frames[0].nBlock, 2);
        EXPECT_EQ(frames[0].data.size(), 15u);
        EXPECT_EQ(frames[1].nCmd, 0x51);
        EXPECT_TRUE(frames[1].IsValid());
    }
    // A frame with 15 data bytes is 12 + 15 + 2 = 29 bytes long, so this feeds it whole.
    EXPECT_EQ(DescribeFrame(Decode(state, 29)[0]),
              "DEV->PC 53 block  link 3 seq   7 addr 0 echo 0 block 2 sub 1 len 15 data "
              "01 01 00 00 00 00 00 00 00 00 00 00 00 00 00 checksum ok");
}

TEST(CtlFrameDecoder, NamesEachFault) {
    auto badSum = Frame(0xA2, 1, 2, std::vector<uint8_t>(15, 0));
    // With 15 data bytes the data fills offsets 12 to 26, the checksum is at 27 and the trailer at
    // 28. Flipping every bit guarantees a value other than the right one, whatever the sum was.
    badSum[27] ^= 0xFF;
    auto badTrailer = Frame(0xA2, 1, 2, std::vector<uint8_t>(15, 0));
    badTrailer[28] = 0x55;
    // A length byte of 101 cannot be held: the frame ends at its header.
    std::vector<uint8_t> tooLong = {0x5A, 0x5A, 0x5A, 0xAE, 0x53, 1, 0, 0, 0, 2, 1, 101};
    // A good frame follows directly, to show that the refused length does not make the decoder
    // swallow the bytes after the header.
    const auto next = Frame(0x51, 1, 2, {});
    tooLong.insert(tooLong.end(), next.begin(), next.end());

    EXPECT_THAT(DescribeFrame(Decode(badSum, 1)[0]), HasSubstr("checksum bad"));
    EXPECT_THAT(DescribeFrame(Decode(badTrailer, 1)[0]), HasSubstr("checksum bad trailer"));
    const auto frames = Decode(tooLong, 1);
    // The oversized frame is still reported, as an invalid one, so a monitor can show it; it is
    // not silently dropped.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_FALSE(frames[0].IsValid());
    EXPECT_THAT(DescribeFrame(frames[0]), HasSubstr("len 101 data - checksum length too large"));
    EXPECT_TRUE(frames[1].IsValid()) << "the decoder finds the next frame";
    EXPECT_THAT(FrameJson(frames[1]), HasSubstr("\"cmd\":\"51\",\"name\":\"ack\""));
}

TEST(CtlAdvice, SaysWhatToDoWhenAccessIsDenied) {
    const std::string serial = SerialOpenAdvice("/dev/ttyUSB0", EACCES, true);
    EXPECT_THAT(serial, HasSubstr("/dev/ttyUSB0"));
    EXPECT_THAT(serial, HasSubstr("sudo usermod -aG "));
    // Only a denied access gets advice about group membership. For a missing port it would
    // mislead, so the text is empty.
    EXPECT_EQ(SerialOpenAdvice("/dev/ttyUSB0", ENOENT, true), "");

    CSimSwitcher sw;
    CSimHidBackend hid(sw);
    // The advice takes the device path from the backend it is given, which is why the simulated
    // path appears in it.
    const std::string usb = UsbOpenAdvice(hid, "Permission denied", true);
    EXPECT_THAT(usb, HasSubstr(SIM_HID_PATH));
    EXPECT_THAT(usb, HasSubstr("70-mq5830.rules"));
    EXPECT_THAT(usb, HasSubstr("udevadm control --reload-rules"));
    hid.SetPresent(false);
    EXPECT_EQ(UsbOpenAdvice(hid, "", true), "No USB device 0483:5750 is present: connect the switcher's USB socket to this PC.");
}

// Puts a simulated switcher behind the process-wide HID backend for one test. TearDown takes it
// out even when a test stops early at a failed ASSERT, so no later test is left with a pointer to
// a destroyed member.
class CtlUsbSession : public ::testing::Test {
protected:
    void SetUp() override { SetHidBackend(&m_hid); }
    void TearDown() override { SetHidBackend(nullptr); }
    CtlOptions UsbOptions() {
        CtlOptions o;
        o.link = LinkKind::Usb;
        o.nTimeoutMs = 30000;
        return o;
    }
    // The backend holds on to the switcher, so the switcher is declared first: it is built before
    // the backend and destroyed after it.
    CSimSwitcher m_sw;
    CSimHidBackend m_hid{m_sw};
};

TEST_F(CtlUsbSession, StatusThenSwitchOverTheHidDevice) {
    CCtlSession session(UsbOptions());
    ASSERT_EQ(session.Open(), CTL_EXIT_OK);
    CtlDeviceState state;
    ASSERT_EQ(session.Handshake(state), CTL_EXIT_OK);
    EXPECT_EQ(state.nRouting, 0);
    EXPECT_EQ(state.nRole, 1);
    EXPECT_EQ(state.strVersionTag, "KQ-DV1.00");

    // The simulator starts at routing 0, so asking for 1 is a real change and must set the flag.
    // Routing is then read from the simulator itself, which proves that the write arrived and was
    // not just noted in the session.
    bool bChanged = false;
    ASSERT_EQ(session.Switch(1, state, bChanged), CTL_EXIT_OK);
    EXPECT_TRUE(bChanged);
    EXPECT_EQ(m_sw.Routing(), 1);
    session.Close();
    // An open session puts its own backend in front of the installed one to see the traffic. Close
    // has to restore the same object, hence the comparison of addresses.
    EXPECT_EQ(&HidBackend(), &m_hid) << "the tap is removed again";
}

TEST_F(CtlUsbSession, DeniedDeviceExplainsTheUdevRule) {
    m_hid.SetOpenError("Permission denied");
    CCtlSession session(UsbOptions());
    // Open prints its explanation itself, so capturing has to begin before the call.
    testing::internal::CaptureStderr();
    EXPECT_EQ(session.Open(), CTL_EXIT_OPEN);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("mq5830ctl: Unable to Open USB\n"));
    EXPECT_THAT(err, HasSubstr("70-mq5830.rules"));
}

// Several switchers on one bus: --usb=DEVICE opens the one named by its path or its
// serial number, and a name that matches none says so.
TEST(CtlUsbChoice, OpensTheSwitcherNamedByPathOrSerialNumber) {
    SimConfig routedB;
    routedB.nRouting = 1;
    CSimSwitcher first, second(routedB);
    CSimHidBackend firstDevice(first, "/dev/hidraw-sim1", "SW-0001");
    CSimHidBackend secondDevice(second, "/dev/hidraw-sim2", "SW-0002");
    CSimHidBus bus;
    bus.Add(firstDevice);
    bus.Add(secondDevice);
    SetHidBackend(&bus);
    // The tool's own timing: it closes once, so no pauses after a close.
    const LinkTiming saved = Timing();
    SetLinkTiming(LinkTiming::WithoutClosePauses());
    // list-ports names each by both.
    CtlOptions listing;
    listing.bJson = true;
    testing::internal::CaptureStdout();
    RunListPorts(listing);
    const std::string ports = testing::internal::GetCapturedStdout();
    EXPECT_THAT(ports, HasSubstr("{\"path\":\"/dev/hidraw-sim2\",\"vendor\":\"0483\""));
    EXPECT_THAT(ports, HasSubstr("\"serial_number\":\"SW-0002\""));
    // Each tells itself by its routing: the first A->C, the second B->C.
    struct Case {
        const char* choice;
        int routing;
    };
    // The two choices use different kinds of name and lead to different units: SW-0002 reaches the
    // second device with routing 1, hidraw-sim1 the first with routing 0. Opening whichever device
    // comes first would fail the first row.
    for (const Case& c : {Case{"--usb=SW-0002", 1}, Case{"--usb=/dev/hidraw-sim1", 0}}) {
        CtlOptions o;
        std::string error;
        ASSERT_EQ(ParseCtlOptions({c.choice, "--timeout", "30", "status"}, o, error), 1) << error;
        CCtlSession session(o);
        ASSERT_EQ(session.Open(), CTL_EXIT_OK) << c.choice;
        CtlDeviceState state;
        ASSERT_EQ(session.Handshake(state), CTL_EXIT_OK) << c.choice;
        session.Close();
        EXPECT_EQ(state.nRouting, c.routing) << c.choice;
    }

    CtlOptions o;
    std::string error;
    // The parser cannot know what is plugged in, so an unknown serial number still parses; the
    // failure comes from Open.
    ASSERT_EQ(ParseCtlOptions({"--usb=SW-0003", "status"}, o, error), 1) << error;
    CCtlSession session(o);
    testing::internal::CaptureStderr();
    EXPECT_EQ(session.Open(), CTL_EXIT_OPEN);
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                HasSubstr("Unable to Open USB\nNo switcher with serial number SW-0003 is plugged in"));
    // The bus is a local object, so the global pointer to it is cleared before it goes out of
    // scope.
    SetHidBackend(nullptr);
    SetLinkTiming(saved);
}
