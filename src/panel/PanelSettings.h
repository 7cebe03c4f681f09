// What the panel keeps between runs: the last IP address and port connected to, the
// language chosen on the command line, and the auto-reconnect choice. Where they are kept
// is the view's business (a settings file, the registry): the controller reads and writes
// them as texts through a store it is given. A first start finds nothing and shows the
// built-in defaults; a store that cannot be read or written only means nothing is kept.
#pragma once

#include <string>

constexpr const char* KEY_IP_ADDRESS = "link/ipAddress";
constexpr const char* KEY_PORT = "link/serialPort";
constexpr const char* KEY_AUTO_RECONNECT = "link/autoReconnect";
constexpr const char* KEY_LANGUAGE = "panel/language";

struct PanelSettings {
    std::string strIpAddress;  // dotted IPv4 text, or empty
    std::string strPort;       // the port box's text, or empty
    int nLanguage = -1;        // -1 none kept; 0 Chinese; 1 English
    bool bAutoReconnect = false;
};

class CPanelSettingsStore {
public:
    virtual ~CPanelSettingsStore() = default;
    // The text kept under `key`; empty when there is none (or nothing can be read).
    virtual std::string Read(const char* key) = 0;
    // Failures are ignored: the panel runs on without them.
    virtual void Write(const char* key, const std::string& value) = 0;
    virtual void Remove(const char* key) = 0;
};

// Reads what is kept. Only true/false (and 1/0, any case, spaces around) count for the
// auto-reconnect choice: anything else is off and is removed from the store.
PanelSettings ReadPanelSettings(CPanelSettingsStore& store);
// The text a yes/no choice is kept as.
std::string KeptFlagText(bool bOn);
