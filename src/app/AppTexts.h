// Every operator-visible text of the main window, in Chinese and English, and what else
// both windows (Qt, Win32) show alike.
#pragma once

#include <string>

#include "protocol/ConnectionObserver.h"

struct WindowTexts {
    const char* szCommandGroup;   // 1014
    const char* szCommandLabel;   // 1017
    const char* szCodeLabel;      // 1019
    const char* szReturnLabel;    // 1021
    const char* szLegend;         // 1022
    const char* szUsbGroup;       // 1009
    const char* szNetGroup;       // 1010
    const char* szSerialGroup;    // 1008
    const char* szPortLabel;      // 1007
    const char* szIpLabel;        // 1020
    const char* szCommandItems[3];  // 1018
};

// The template's texts (Chinese) and the English set.
const WindowTexts& ChineseTexts();
const WindowTexts& EnglishTexts();
const WindowTexts& TextsFor(int english);

constexpr const char* WINDOW_TITLE = "PX-SV1.00";
constexpr const char* ABOUT_MENU_TEXT = "关于 MQ5830(&A)...";  // string 101
constexpr const char* ABOUT_MENU_TEXT_EN = "&About MQ5830...";
// The About entry of the window's menu in the chosen language.
const char* AboutMenuText(int english);
// The About box's caption, its two lines and its button, in the chosen language.
struct AboutTexts {
    const char* szCaption;
    const char* szVersion;
    const char* szSecondLine;
    const char* szOk;
};
const AboutTexts& AboutTextsFor(int english);
// The context menu's check item that switches reconnecting a lost link on and off.
const char* AutoReconnectMenuText(int english);
// A link group's frame: red while its link is open (or blinking on), near-black otherwise
// (a 0 would select the group box's default colours). Windows colour values.
constexpr unsigned int FRAME_RED = 0x000100FF;    // RGB(255, 0, 1)
constexpr unsigned int FRAME_BLACK = 0x00010000;  // RGB(0, 0, 1)
constexpr const char* DEFAULT_IP_ADDRESS = "10.10.100.254";

// The command generator: the code sent and the answer, per item of 1018.
struct CommandCodes {
    const char* szCode;
    const char* szReturn;
    bool bShowLegend;
};
constexpr int COMMAND_ITEM_COUNT = 3;
const CommandCodes& CommandCodesFor(int item);  // item 0..2

// Message box texts.
std::string OpenErrorText(int linkType, int english);  // empty: no box
std::string SlaveRefusedText(int english);              // a state report of a slave unit
constexpr const char* SLAVE_VERSION_TEXT = "PC不能连接从机！";  // the version block of a slave
std::string VersionMessageText(HandshakeVerdict code, int english, const std::string& devTag,
                               const std::string& swTag);
std::string HelpMissingText(int english);
std::string InformationCaption(int english);
