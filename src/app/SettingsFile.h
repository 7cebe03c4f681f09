// The Qt window's settings file: where the panel keeps its settings between runs, in the
// desktop's standard place (~/.config/mq5830/mq5830-panel.conf). What is kept, and what a
// kept value means, is the controller's (panel/PanelSettings.h); the Win32 window keeps
// them in the registry (win32/RegistrySettings.h).
#pragma once

#include <string>

#include "panel/PanelSettings.h"

// The settings file through QSettings; each call opens the store afresh.
class CQtPanelSettingsStore : public CPanelSettingsStore {
public:
    std::string Read(const char* key) override;
    void Write(const char* key, const std::string& value) override;
    void Remove(const char* key) override;
};

PanelSettings LoadPanelSettings();
// Each stores one value; failures are ignored (the panel runs on without them).
void SavePanelIpAddress(const std::string& address);
void SavePanelPort(const std::string& port);
void SavePanelLanguage(int english);
void SavePanelAutoReconnect(bool bOn);
// Forgets everything kept (tests).
void ClearPanelSettings();
