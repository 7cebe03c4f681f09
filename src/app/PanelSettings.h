// What the panel keeps between runs, in the desktop's standard place for settings: the
// last IP address and port connected to, the language chosen on the command line, and the
// auto-reconnect choice. A first start finds nothing and shows the built-in defaults; a
// settings file that cannot be read or written only means nothing is kept.
#pragma once

#include <string>

struct PanelSettings {
    std::string strIpAddress;  // dotted IPv4 text, or empty
    std::string strPort;       // the port box's text, or empty
    int nLanguage = -1;        // -1 none kept; 0 Chinese; 1 English
    bool bAutoReconnect = false;
};

PanelSettings LoadPanelSettings();
// Each stores one value; failures are ignored (the panel runs on without them).
void SavePanelIpAddress(const std::string& address);
void SavePanelPort(const std::string& port);
void SavePanelLanguage(int english);
void SavePanelAutoReconnect(bool bOn);
// Forgets everything kept (tests).
void ClearPanelSettings();
