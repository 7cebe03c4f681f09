/*
 * Stores each setting as a REG_SZ value under one current-user key, converting between the
 * caller's UTF-8 and the registry's wide text, and keeps no handle between calls.
 */
#include "app/win32/RegistrySettings.h"

#include <windows.h>

#include "app/win32/PanelWindow.h"

namespace {
constexpr DWORD MAX_VALUE_BYTES = 4096;  // longer values are not the panel's
}

std::string CRegistrySettingsStore::Read(const char* key) {
    wchar_t buffer[MAX_VALUE_BYTES / sizeof(wchar_t)] = {};
    DWORD size = sizeof buffer - sizeof(wchar_t);
    // A missing value, another type or text too long for the buffer reads as an empty string, just
    // like a stored empty one.
    if (RegGetValueW(HKEY_CURRENT_USER, PANEL_REGISTRY_KEY, Widen(key).c_str(), RRF_RT_REG_SZ,
                     nullptr, buffer, &size) != ERROR_SUCCESS)
        return {};
    return Narrow(buffer);
}

void CRegistrySettingsStore::Write(const char* key, const std::string& value) {
    HKEY hKey;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, PANEL_REGISTRY_KEY, 0, nullptr, 0, KEY_SET_VALUE,
                        nullptr, &hKey, nullptr) != ERROR_SUCCESS)
        return;
    const std::wstring wide = Widen(value);
    // The size is in bytes and includes the terminator: "abc" takes (3 + 1) * 2 = 8.
    RegSetValueExW(hKey, Widen(key).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                   static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(hKey);
}

void CRegistrySettingsStore::Remove(const char* key) {
    HKEY hKey;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, PANEL_REGISTRY_KEY, 0, KEY_SET_VALUE, &hKey) !=
        ERROR_SUCCESS)
        return;
    RegDeleteValueW(hKey, Widen(key).c_str());
    RegCloseKey(hKey);
}
