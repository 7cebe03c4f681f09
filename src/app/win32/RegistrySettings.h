// The panel's kept settings on Windows: values of HKCU\Software\mq5830\mq5830-panel, one
// string value per key, named as the keys are on Linux ("link/ipAddress", ...).
#pragma once

#include "panel/PanelSettings.h"

constexpr const wchar_t* PANEL_REGISTRY_KEY = L"Software\\mq5830\\mq5830-panel";

class CRegistrySettingsStore : public CPanelSettingsStore {
public:
    std::string Read(const char* key) override;
    void Write(const char* key, const std::string& value) override;
    void Remove(const char* key) override;
};
