// What the panel and mq5830ctl tell a user who may not open the switcher or a serial
// port, in both languages, and the serial link's record of why its open failed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "DeniedAccess.h"
#include "links/AccessAdvice.h"
#include "links/AccessAdviceTexts.h"
#include "links/SerialPort.h"
#include "protocol/Command.h"
#include "serial_pty_fixture.h"
#include "sim/SimHidBackend.h"
#include "sim/SimSwitcher.h"

using ::testing::HasSubstr;

namespace {

struct AdviceCase {
    const char* szName;
    bool bEnglish;
    bool bPresent;          // the virtual switcher is plugged in
    const char* szOpenError;
    bool bWithCable;        // UsbOpenAdvice rather than UsbAccessAdvice
    std::vector<std::string> wanted;  // empty: no advice
};

}  // namespace

TEST(AccessAdvice, UsbAdviceFollowsTheDeviceAndTheError) {
    const AdviceCase cases[] = {
        {"denied en", true, true, "Permission denied", false,
         {SIM_HID_PATH, "(Permission denied)", "70-mq5830.rules", "udevadm control --reload-rules"}},
        {"denied zh", false, true, "Permission denied", false,
         {SIM_HID_PATH, "无权打开", "70-mq5830.rules", "udevadm control --reload-rules"}},
        {"denied, cable asked for", true, true, "Permission denied", true, {"udev rule"}},
        {"another failure", true, true, "Device or resource busy", true, {}},
        {"absent, access only", true, false, "", false, {}},
        {"absent en", true, false, "", true, {"No USB device 0483:5750 is present: connect the switcher's USB socket to this PC."}},
        {"absent zh", false, false, "", true, {"没有找到USB设备 0483:5750：请用USB线把切换器连接到这台电脑。"}},
    };
    for (const AdviceCase& c : cases) {
        CSimSwitcher sw;
        CSimHidBackend hid(sw);
        hid.SetPresent(c.bPresent);
        const std::string advice = c.bWithCable ? UsbOpenAdvice(hid, c.szOpenError, c.bEnglish)
                                                : UsbAccessAdvice(hid, c.szOpenError, c.bEnglish);
        if (c.wanted.empty()) {
            EXPECT_EQ(advice, "") << c.szName;
        }
        for (const std::string& part : c.wanted) EXPECT_THAT(advice, HasSubstr(part)) << c.szName;
        // Each language keeps to itself: the Chinese advice has no English sentence.
        if (!c.bEnglish) {
            EXPECT_THAT(advice, ::testing::Not(HasSubstr("this user"))) << c.szName;
        }
    }
}

TEST(AccessAdvice, SerialAdviceOnlyForDeniedAccess) {
    struct Case {
        int nErrno;
        bool bEnglish;
        const char* szWanted;  // nullptr: no advice
    };
    const Case cases[] = {
        {EACCES, true, "This user may not open /dev/ttyMQ-none. Join the group"},
        {EPERM, true, "log out and in again"},
        {EACCES, false, "当前用户无权打开 /dev/ttyMQ-none"},
        {ENOENT, true, nullptr},
        {EBUSY, false, nullptr},
        {0, true, nullptr},
    };
    for (const Case& c : cases) {
        const std::string advice = SerialOpenAdvice("/dev/ttyMQ-none", c.nErrno, c.bEnglish);
        if (!c.szWanted) {
            EXPECT_EQ(advice, "") << c.nErrno;
            continue;
        }
        EXPECT_THAT(advice, HasSubstr(c.szWanted));
        // A path that cannot be read falls back to the usual owner of serial ports.
        EXPECT_THAT(advice, HasSubstr("sudo usermod -aG dialout \"$USER\""));
    }
    EXPECT_THAT(NoPortAccessAdvice("uucp", true), HasSubstr("sudo usermod -aG uucp \"$USER\""));
    EXPECT_THAT(NoPortAccessAdvice("uucp", false), HasSubstr("串口"));
}

// A regular file or a folder typed as the port is named for what it is, in either language,
// whatever the open said; a real terminal and a missing path get no such word.
TEST(AccessAdvice, PathThatIsNoSerialPortSaysWhatItIs) {
    char dirTemplate[] = "/tmp/mq5830-advice-XXXXXX";
    ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
    const std::string dir = dirTemplate;
    const std::string file = dir + "/ttyUSB0";
    { std::FILE* f = std::fopen(file.c_str(), "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
    CTestPty pty;
    ASSERT_FALSE(pty.Path().empty());

    struct Case {
        std::string strPath;
        int nErrno;
        bool bEnglish;
        const char* szWanted;  // nullptr: not said
    };
    const Case cases[] = {
        {file, ENOTTY, true, "is not a serial port: it is a regular file"},
        {file, EACCES, true, "is not a serial port: it is a regular file"},  // before the group advice
        {file, ENOTTY, false, "不是串口，而是普通文件"},
        {dir, EISDIR, true, "is not a serial port: it is a directory"},
        {dir, EISDIR, false, "不是串口，而是目录"},
        {"/dev/null", ENOTTY, true, "is not a serial port: it is a device that is no terminal"},
        {"/dev/null", ENOTTY, false, "不是串口，而是非终端设备"},
        {pty.Path(), EIO, true, nullptr},
        {dir + "/missing", ENOENT, true, nullptr},
    };
    for (const Case& c : cases) {
        const std::string advice = SerialOpenAdvice(c.strPath, c.nErrno, c.bEnglish);
        if (!c.szWanted) {
            EXPECT_EQ(advice, "") << c.strPath;
            continue;
        }
        EXPECT_THAT(advice, HasSubstr(c.strPath + (c.bEnglish ? " is" : " 不是")));
        EXPECT_THAT(advice, HasSubstr(c.szWanted)) << c.strPath;
        EXPECT_THAT(advice, ::testing::Not(HasSubstr("usermod")));
    }
    std::remove(file.c_str());
    ::rmdir(dir.c_str());
}

// The link keeps the reason only for an open that failed, and forgets it on the next one.
TEST(SerialOpenError, KeepsTheErrnoOfAFailedOpen) {
    CTestPty pty;
    ASSERT_FALSE(pty.Path().empty());
    CCommand command;
    CSerialPort port(command);
    auto open = [&](CSerialPort& p, const std::string& path) {
        return p.Open(nullptr, path.c_str(), 9600, 'N', 8, 1, EV_RXCHAR, 512);
    };
    EXPECT_EQ(port.LastOpenErrno(), 0);
    EXPECT_EQ(open(port, "/dev/ttyMQ5830-absent"), 0);
    EXPECT_EQ(port.LastOpenErrno(), ENOENT);

    {
        CDeniedAccess denied(pty.Path());
        ASSERT_TRUE(denied.Denied());
        EXPECT_EQ(open(port, pty.Path()), 0);
    }
    EXPECT_EQ(port.LastOpenErrno(), EACCES);
    EXPECT_NE(SerialOpenAdvice(pty.Path(), port.LastOpenErrno(), true), "");

    ASSERT_EQ(open(port, pty.Path()), 1);
    EXPECT_EQ(port.LastOpenErrno(), 0);
    CSerialPort second(command);
    EXPECT_EQ(open(second, pty.Path()), 0) << "the port is not shared";
    EXPECT_EQ(second.LastOpenErrno(), EBUSY);
    EXPECT_EQ(SerialOpenAdvice(pty.Path(), second.LastOpenErrno(), true), "");
    port.Close();
}
