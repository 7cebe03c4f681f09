/*
 * Supplies the window's texts in Chinese or English. The language comes in as an argument and
 * g_bEnglish is not read here, so a caller passes the flag on each call, and any non-zero value
 * means English. Fixed tables and menu texts are handed out as references or pointers to static
 * data, which stay valid while the program runs; error and version messages are returned as
 * strings of their own.
 */
#include "app/AppTexts.h"

#include "protocol/LinkBuffer.h"
#include "protocol/ConnectionObserver.h"

namespace {

// Filled by position: the entries must follow the member order of WindowTexts, and kEnglish must
// match line for line. The inner list holds the labels of the rows in kCommands, in the same
// order.
const WindowTexts kChinese = {
    "中控命令生成器",
    "中控命令",
    "中控代码：",
    "返回代码：",
    "返回代码   N1:  00:主机状态，01:从机状态    N2:  00:A->C   01:B->C",
    "USB连接",
    "网络连接",
    "串口连接",
    "端口：",
    "IP地址：",
    {"状态查询", "A->C状态", "B->C状态"},
};

const WindowTexts kEnglish = {
    "Central control command generator",
    "Central control",
    "Central control code ",
    "Return code",
    "Return code N1:00:Host status ,01:Slave status    N2:00:A->C   01:B->C",
    "USB CONNECTIO",
    "NetWork CONNECTION",
    "RS485 CONNECTION",
    "COM",
    "IP",
    {"command Status query", "A->C status", "B->C status"},
};

// The flag is true only for the status query, the one row whose reply contains the placeholders N1
// and N2.
const CommandCodes kCommands[COMMAND_ITEM_COUNT] = {
    {"6a 6a 6a 01 01 01", "6a 6a 6a 01 N1 N2", true},
    {"6a 6a 6a 02 00 00", "6a 6a 6a 02 00 00", false},
    {"6a 6a 6a 02 00 01", "6a 6a 6a 02 00 00", false},
};

}  // namespace

const WindowTexts& ChineseTexts() { return kChinese; }
const WindowTexts& EnglishTexts() { return kEnglish; }
const WindowTexts& TextsFor(int english) { return english ? kEnglish : kChinese; }

// The index is not checked: item must be from 0 to COMMAND_ITEM_COUNT - 1.
const CommandCodes& CommandCodesFor(int item) { return kCommands[item]; }

// COM and RS485 share the serial port text. A type without a case, such as LINK_NONE, gives an
// empty string.
std::string OpenErrorText(int linkType, int english) {
    switch (linkType) {
    case LINK_COM:
    case LINK_RS485:
        return english ? "Unable to Open COM-Port" : "不能打开串口";
    case LINK_USB:
        return english ? "Unable to Open USB" : "不能打开USB";
    case LINK_WIFI:
        return english ? "Unable to Open WIFI" : "不能打开WIFI网络";
    case LINK_NETWORK:
        return english ? "Unable to Open NetWork" : "不能打开网络";
    default:
        return {};
    }
}

std::string SlaveRefusedText(int english) {
    return english ? "PC cannot be connected to the slave!" : "PC不能连接从机器！";
}

// The tags come without the minor part, which is added here: devTag "KQ-DV1" gives the range
// KQ-DV1.00 to KQ-DV1.99. A verdict without a case gives an empty string, meaning there is nothing
// to tell.
std::string VersionMessageText(HandshakeVerdict code, int english, const std::string& devTag,
                               const std::string& swTag) {
    switch (code) {
    case HandshakeVerdict::VersionTooLow:
        if (english)
            return "If device version is lower than the software version, only the device at "
                   "version, " + devTag + ".00" + " to " + devTag + ".99" +
                   ", can be connected with this software.\n";
        return "机器版本比PC软件版本号低，只有版本号为“" + devTag + ".00到" + devTag +
               ".99”之间的机器才能和该版本的PC软件连接.\n";
    // The roles turn round here: the device is the newer side, so the range lists software
    // versions and is built from swTag.
    case HandshakeVerdict::VersionTooHigh:
        if (english)
            return "If software version is lower than the device version, only the software at "
                   "version, " + swTag + ".00" + " to " + swTag + ".99" +
                   ", can be connected with this device.\n";
        return "PC软件版本比机器版本号低，只有版本号为“" + swTag + ".00到" + swTag +
               ".99”之间的PC软件才能和该版本的机器连接.\n";
    case HandshakeVerdict::TagMissing:
        // The device answered with a version block that names no version: it is not a
        // switcher this software knows, so say that instead of showing an empty box.
        if (english)
            return "The device did not report a version (" + devTag +
                   ".xx expected): it cannot be connected with this software.\n";
        return "机器没有返回版本号（应为“" + devTag + ".xx”），不能和该版本的PC软件连接.\n";
    default:
        return {};
    }
}

std::string HelpMissingText(int english) {
    return english ? "Not Find Help File" : "没有发现帮助文件!";
}

std::string InformationCaption(int english) { return english ? "Information" : "信息"; }

const char* AutoReconnectMenuText(int english) { return english ? "Reconnect automatically" : "自动重连"; }

const char* AboutMenuText(int english) { return english ? ABOUT_MENU_TEXT_EN : ABOUT_MENU_TEXT; }

const AboutTexts& AboutTextsFor(int english) {
    // Built on the first call and kept from then on, so the returned reference does not expire.
    static const AboutTexts chinese{"关于 MQ5830", "MQ5830 1.0 版", "MQ5830 信号切换器控制面板", "确定"};
    // The second line fits the template's 119 units with any Arial-like font: the product's
    // name is on the first.
    static const AboutTexts englishTexts{"About MQ5830", "MQ5830 version 1.0",
                                         "Signal switcher control panel", "OK"};
    return english ? englishTexts : chinese;
}
