// The serial port listing and its completion rules; the serial settings text.
#include <gtest/gtest.h>

#include "platform/SerialPortList.h"
#include "platform/SerialDevice.h"

namespace {

// The label is the text between the first "(" and the ")" after it, so "()" gives the same empty
// result as a name with no parenthesis.
TEST(SerialPortRules, LabelFromFriendlyName) {
    struct Case {
        const char* friendlyName;
        const char* label;
    };
    const Case cases[] = {
        {"USB Serial Port (COM5)", "COM5"},
        {"Communications Port (COM1)", "COM1"},
        {"Prolific (Serial) Port (COM7)", "Serial"},  // the first parenthesis wins
        {"Bluetooth Link", ""},                        // no parenthesis: left out
        {"Broken (COM9", ""},                          // never closed: left out
        {"()", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LabelFromFriendlyName(c.friendlyName), c.label) << c.friendlyName;
    }
}

TEST(SerialPortRules, UsbFlagIsCaseSensitive) {
    EXPECT_EQ(IsUsbLocation("Port_#0001.Hub_#0003 USB"), 1);
    EXPECT_EQ(IsUsbLocation("USB"), 1);
    EXPECT_EQ(IsUsbLocation("usb hub"), 0);
    EXPECT_EQ(IsUsbLocation(""), 0);
}

// The cut is made only when the first ")" ends the text and " (" stands past position 0. In
// "Communications Port (COM1)" the " (" is at 19, so 19 characters stay; in "A (b) (c)" the first
// ")" is at 4 of 9 characters, so nothing is cut.
TEST(SerialPortRules, DescriptionCut) {
    struct Case {
        const char* text;
        const char* cut;
    };
    const Case cases[] = {
        {"Communications Port (COM1)", "Communications Port"},
        {"Port (COM1) extra", "Port (COM1) extra"},  // first ")" is not the last character
        {" (COM1)", " (COM1)"},                      // " (" at position 0
        {"COM3", "COM3"},
        {"Name(COM1)", "Name(COM1)"},                // no " ("
        {"A (b) (c)", "A (b) (c)"},                  // first ")" is not the last
        {"", ""},
    };
    // The quotes make an empty text or a leading space visible in a failure message.
    for (const Case& c : cases) EXPECT_EQ(CutPortSuffix(c.text), c.cut) << '"' << c.text << '"';
}

TEST(SerialPortRules, PortFoundTwiceKeepsItsPlaceWithTheLastData) {
    SerialPortList list;
    AddOrReplaceByPort(list, {"\\\\.\\COM1", "COM1", "", 0, "first"});
    AddOrReplaceByPort(list, {"\\\\.\\COM2", "COM2", "", 0, ""});
    // Replaces the entry at index 0 as a whole, so the USB flag goes from 0 to 1 while COM2 stays
    // at index 1.
    AddOrReplaceByPort(list, {"\\\\.\\COM1", "COM1", "", 1, "again"});
    AddOrReplaceByPort(list, {"\\\\.\\com1", "com1", "", 0, ""});  // names compare exactly
    // Four adds with one replacement leave three entries; a shorter list must stop the test here,
    // before the indexing below.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].strPort, "COM1");
    EXPECT_EQ(list[0].bUsb, 1);
    EXPECT_EQ(list[0].strDescription, "again");
    EXPECT_EQ(list[1].strPort, "COM2");
    EXPECT_EQ(list[2].strPort, "com1");
}

TEST(SerialPortRules, CompletionFillsLabelAndDescription) {
    // The first row has only a port name, which must fill both texts; the second is already
    // complete and must stay as it is; the third needs its description cut.
    SerialPortList list = {
        {"/dev/ttyS0", "ttyS0", "", 0, ""},
        {"p", "", "COM5", 1, "USB Serial Port"},
        {"p", "COM2", "Modem (COM2)", 0, ""},
    };
    CompleteEntries(list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].strLabel, "ttyS0");
    EXPECT_EQ(list[0].strDescription, "ttyS0");
    EXPECT_EQ(list[1].strLabel, "COM5");
    EXPECT_EQ(list[1].strDescription, "USB Serial Port");
    EXPECT_EQ(list[2].strDescription, "Modem");
}

// This machine's ports: each labelled with its bare name, which opens it again.
TEST(SerialPortList, ListsThisMachinesPorts) {
    // The old entry shows that listing replaces what the caller's list held. A machine without
    // ports gives an empty list, and the loop then checks nothing.
    SerialPortList list = {{"stale", "stale", "stale", 0, "stale"}};
    ASSERT_NO_THROW(ListSerialPorts(list));
    for (const auto& entry : list) {
        SCOPED_TRACE(entry.strPath);
        EXPECT_NE(entry.strLabel, "stale");
        EXPECT_FALSE(entry.strLabel.empty());
        EXPECT_EQ(entry.strLabel, entry.strPort);
        EXPECT_EQ(SerialPortPath(entry.strLabel), entry.strPath);
        EXPECT_FALSE(entry.strDescription.empty());
        EXPECT_TRUE(entry.bUsb == 0 || entry.bUsb == 1);
    }
}

TEST(SerialSettingsText, ParsesTheLinkTextAndRefusesWhatTheLineCannotTake) {
    SerialLineSettings s;
    // Both values differ from what the text or a reset might leave, so the checks show that the
    // speed was parsed and RTS kept.
    s.nBaud = 115200;
    s.bRtsOn = true;
    ASSERT_EQ(ParseSerialSettingsText("baud=9600 parity=N data=8 stop=1", s), 1);
    EXPECT_EQ(s.nBaud, 9600);
    EXPECT_EQ(s.cParity, 'N');
    EXPECT_EQ(s.nDataBits, 8);
    EXPECT_EQ(s.nStopBits, 1);
    EXPECT_TRUE(s.bRtsOn) << "the text does not touch RTS";
    EXPECT_EQ(ParseSerialSettingsText("baud=19200 parity=e data=7 stop=2", s), 1);
    // Parity is accepted in lower case but stored in upper case.
    EXPECT_EQ(s.cParity, 'E');

    for (const char* bad : {"baud=12345 parity=N data=8 stop=1", "baud=9600 parity=X data=8 stop=1",
                            "baud=9600 parity=N data=9 stop=1", "baud=9600 parity=N data=8 stop=3",
                            "baud=9600 flow=x", "baud=fast", "baud="}) {
        // At this point the speed is 19200. Several of these texts start with a valid baud=9600
        // and fail later, so an unchanged speed shows that a refused text is not applied halfway.
        SerialLineSettings before = s;
        EXPECT_EQ(ParseSerialSettingsText(bad, s), 0) << bad;
        EXPECT_EQ(s.nBaud, before.nBaud) << bad;
    }
}

}  // namespace
