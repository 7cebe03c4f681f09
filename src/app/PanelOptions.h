// The panel's command-line options (besides the registration switches).
#pragma once

#include <QStringList>

#include <string>

struct PanelOptions {
    bool bEnglish = false;     // --english: the English texts and images
    bool bSimulate = false;    // --simulate: a simulated switcher inside the program
    std::string strScreenshot; // --screenshot FILE: save the window once shown, then quit
    std::string strDemoDir;    // --demo-shots DIR: connect, switch, save screenshots, quit
    bool bHelp = false;
};

// 1 on success; 0 with the reason in `error`. Unknown options are errors; the
// registration switches never reach here.
int ParsePanelOptions(const QStringList& arguments, PanelOptions& options, std::string& error);
const char* PanelUsage();
