// The serial port listing on Windows: SetupAPI's COM port interface class for the ports
// with a device behind them (friendly name, location, description), then the registry's
// HARDWARE\DEVICEMAP\SERIALCOMM for any port the class does not list (ports of older
// drivers, Wine's mapped ports). The label is the port name ("COM3"), opened as "\\.\COM3".
#include <windows.h>
// clang-format off
#include <initguid.h>
#include <devguid.h>
#include <setupapi.h>
// clang-format on

#include <algorithm>
#include <string>
#include <vector>

#include "platform/SerialPortList.h"
#include "platform/SerialDevice.h"
#include "platform/win32/Win32Handle.h"

namespace {

// GUID_DEVINTERFACE_COMPORT {86E0D1E0-8089-11D0-9CE4-08003E301F73}
DEFINE_GUID(MQ5830_GUID_DEVINTERFACE_COMPORT, 0x86E0D1E0L, 0x8089, 0x11D0, 0x9C, 0xE4, 0x08, 0x00,
            0x3E, 0x30, 0x1F, 0x73);

constexpr const char* SERIALCOMM_KEY = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

// Gives an empty string when the property is missing or does not fit the buffer, so callers can
// join or convert the result without a check of their own.
std::string DeviceProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
    char buffer[512] = {};
    DWORD type = 0;
    // The buffer starts zeroed and the call is told of 511 of its 512 bytes, so the last byte
    // stays zero and ends the string even if the stored value has no terminator.
    if (!SetupDiGetDeviceRegistryPropertyA(set, &device, property, &type,
                                           reinterpret_cast<BYTE*>(buffer), sizeof buffer - 1,
                                           nullptr))
        return {};
    return buffer;
}

// Reads the port name from the device's hardware key. An unopenable key, a missing value or one
// that is not REG_SZ all end as an empty name, which makes the caller skip the device.
std::string PortNameOf(HDEVINFO set, SP_DEVINFO_DATA& device) {
    HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    // SetupDiOpenDevRegKey reports failure with INVALID_HANDLE_VALUE, not with a null key.
    if (key == INVALID_HANDLE_VALUE) return {};
    char name[256] = {};
    DWORD size = sizeof name - 1;
    DWORD type = 0;
    std::string out;
    if (RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ)
        out = name;
    RegCloseKey(key);
    return out;
}

// Throws when the device set cannot be opened, and ListSerialPorts does not catch it, so the
// registry pass is then not run either.
void ListFromSetupApi(SerialPortList& list) {
    HDEVINFO set = SetupDiGetClassDevsA(&MQ5830_GUID_DEVINTERFACE_COMPORT, nullptr, nullptr,
                                        DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        throw CSerialListError("SetupDiGetClassDevs failed. (" + Win32ErrorText(GetLastError()) +
                               ")");
    SP_DEVINFO_DATA device{};
    // SetupDiEnumDeviceInfo refuses a record whose cbSize is not set, which would end the loop
    // before the first device.
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        SerialPortEntry entry;
        entry.strPort = PortNameOf(set, device);
        // Searching backwards from position 0 tests the prefix alone: "COM3" passes, "LPT1" is
        // skipped.
        if (entry.strPort.empty() || entry.strPort.rfind("COM", 0) != 0) continue;
        entry.strPath = SerialPortPath(entry.strPort);
        entry.strLabel = LabelFromFriendlyName(DeviceProperty(set, device, SPDRP_FRIENDLYNAME));
        // Location and enumerator are joined so that one test sees both; when either is missing,
        // the other still counts.
        const std::string location = DeviceProperty(set, device, SPDRP_LOCATION_INFORMATION) + " " +
                                     DeviceProperty(set, device, SPDRP_ENUMERATOR_NAME);
        entry.bUsb = IsUsbLocation(location);
        entry.strDescription = CutPortSuffix(DeviceProperty(set, device, SPDRP_DEVICEDESC));
        AddOrReplaceByPort(list, entry);
    }
    SetupDiDestroyDeviceInfoList(set);
}

// Adds only ports that are not in the list yet, so it must run after the SetupAPI pass. A key that
// cannot be opened leaves the list as it is and is no error.
void ListFromRegistry(SerialPortList& list) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SERIALCOMM_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    for (DWORD i = 0;; ++i) {
        char valueName[256] = {};
        // RegEnumValueA overwrites both sizes with the lengths it returned, so they are set afresh
        // for each value.
        DWORD nameSize = sizeof valueName;
        char data[256] = {};
        DWORD dataSize = sizeof data - 1;
        DWORD type = 0;
        if (RegEnumValueA(key, i, valueName, &nameSize, nullptr, &type,
                          reinterpret_cast<BYTE*>(data), &dataSize) != ERROR_SUCCESS)
            break;
        if (type != REG_SZ || !data[0]) continue;
        const std::string port = data;
        // The search also covers entries this loop has added, so a port named by two values is
        // listed once.
        const bool listed = std::any_of(
            list.begin(), list.end(), [&](const SerialPortEntry& e) { return e.strPort == port; });
        if (listed) continue;
        SerialPortEntry entry;
        entry.strPort = port;
        entry.strPath = SerialPortPath(port);
        entry.bUsb = IsUsbLocation(valueName);  // "\Device\USBSER000" and the like
        list.push_back(entry);
    }
    RegCloseKey(key);
}

}  // namespace

// The list is emptied first, so no entry of an earlier listing survives, even when the SetupAPI
// pass throws.
void ListSerialPorts(SerialPortList& list) {
    list.clear();
    ListFromSetupApi(list);
    ListFromRegistry(list);
    CompleteEntries(list);
}
