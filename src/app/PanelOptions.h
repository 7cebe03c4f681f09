// The panel's command-line options (besides the registration switches).
#pragma once

#include <QStringList>

#include <string>
#include <vector>

// Where the language of the texts came from. An explicit choice is the operator's and may be
// kept; the desktop's locale decides only when there is none.
enum PanelLanguageSource {
    LANGUAGE_FROM_LOCALE = 0,
    LANGUAGE_ENGLISH = 1,  // --english
    LANGUAGE_CHINESE = 2,  // --chinese
};

struct PanelOptions {
    int nLanguageSource = LANGUAGE_FROM_LOCALE;
    bool bEnglish = false;     // the language chosen: explicit, else from the locale
    bool bSimulate = false;    // --simulate: a simulated switcher inside the program
    std::string strScreenshot; // --screenshot FILE: save the window once shown, then quit
    std::string strDemoDir;    // --demo-shots DIR: connect, switch, save screenshots, quit
    bool bHelp = false;        // --help, -h: print the usage and end
    bool bVersion = false;     // --version: print the version and end
    // What was on the command line but not understood, one line each; the window still opens.
    std::vector<std::string> notes;
};

// Reads the options after the program's name. Never fails: a word it does not know, or an
// option without its value, is noted in options.notes and otherwise ignored. Without
// --english or --chinese the language follows `strLocale` (a locale name such as "zh_CN.UTF-8").
void ParsePanelOptions(const QStringList& arguments, const std::string& strLocale, PanelOptions& options);

// 1 when a locale name asks for the Chinese texts (language "zh"), 0 for any other.
int IsChineseLocale(const std::string& strLocale);
// The desktop's locale for texts: LC_ALL, then LC_MESSAGES, then LANG, the first one set;
// without any, the system locale's name.
std::string DesktopLocaleName();

const char* PanelUsage();
// "mq5830-panel <version> (<window title>)"
std::string PanelVersion();
