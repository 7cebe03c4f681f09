/*
 * Gathers the serial ports and the matching HID devices first, then prints both as one JSON object
 * or as two text sections. Each entry is marked with whether this user may open it. The listing
 * goes to stdout, while advice about access and a listing error follow on stderr. Only a failed
 * serial listing changes the exit status: empty lists or devices without access still end in
 * success.
 */
#include "PortListing.h"

#include <cstdio>
#include <string>
#include <vector>

#include "CtlOptions.h"
#include "CtlOutput.h"
#include "CtlTexts.h"
#include "links/AccessAdvice.h"
#include "platform/SerialPortList.h"
#include "links/UsbPort.h"
#include "platform/HidDevice.h"
#include "protocol/DeviceProfile.h"
#include "protocol/DeviceText.h"

namespace {

// The mask keeps the value to four digits, which with the terminator fit the buffer: 0x5A gives
// "005a".
std::string Hex4(unsigned value) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04x", value & 0xFFFF);
    return buf;
}

// The serial number a switcher reports, the name --usb=SERIAL chooses it by; empty when the
// system cannot read it.
std::string SerialNumberOf(const HidDeviceInfo& device) {
    std::string serial;
    return HidBackend().GetSerialNumber(device.strPath, serial) ? serial : std::string();
}

}  // namespace

int RunListPorts(const CtlOptions& options) {
    SerialPortList ports;
    std::string listError;
    try {
        ListSerialPorts(ports);
    } catch (const CSerialListError& e) {
        listError = e.what();  // the ports found before the failure are still shown
    }

    std::vector<HidDeviceInfo> switchers;
    for (const HidDeviceInfo& info : HidBackend().Enumerate()) {
        if (info.nVendorId == DEVICE_USB_VENDOR_ID && info.nProductId == DEVICE_USB_PRODUCT_ID)
            switchers.push_back(info);
    }

    // Counts serial ports only, in both output forms, for the advice after the listing; switchers
    // are asked about one by one there.
    int nAccessible = 0;
    std::string group;
    if (options.bJson) {
        std::string out = "{\"serial\":[";
        for (size_t i = 0; i < ports.size(); ++i) {
            const SerialPortEntry& p = ports[i];
            const int access = MayOpen(p.strPath);
            nAccessible += access;
            out += std::string(i ? "," : "") + "{\"label\":" + JsonString(p.strLabel) +
                   ",\"port\":" + JsonString(p.strPort) + ",\"path\":" + JsonString(p.strPath) +
                   ",\"usb\":" + (p.bUsb ? "true" : "false") +
                   ",\"description\":" + JsonString(p.strDescription) +
                   ",\"access\":" + (access ? "true" : "false") + "}";
        }
        out += "],\"hid\":[";
        // A serial number that is empty or cannot be read becomes null, so a script need not treat
        // an empty string as a special case.
        for (size_t i = 0; i < switchers.size(); ++i) {
            const HidDeviceInfo& h = switchers[i];
            out += std::string(i ? "," : "") + "{\"path\":" + JsonString(h.strPath) + ",\"vendor\":\"" +
                   Hex4(h.nVendorId) + "\",\"product\":\"" + Hex4(h.nProductId) + "\",\"release\":\"" +
                   Hex4(h.nRelease) + "\",\"serial_number\":" +
                   (SerialNumberOf(h).empty() ? std::string("null") : JsonString(SerialNumberOf(h))) +
                   ",\"access\":" + (MayOpen(h.strPath) ? "true" : "false") + "}";
        }
        // The key is present on success too, as null, so a script can tell a complete list from
        // one cut short. The closing brace comes from the printf below.
        out += "],\"error\":" + (listError.empty() ? std::string("null") : JsonString(listError));
        std::printf("%s}\n", out.c_str());
    } else {
        std::printf("Serial ports:\n");
        if (ports.empty())
            std::printf("  (none)\n");
        for (const SerialPortEntry& p : ports) {
            const int access = MayOpen(p.strPath);
            nAccessible += access;
            // The description is the adapter's own product text: shown escaped.
            std::printf("  %-12s %-3s %-20s %s%s\n", DeviceTextPrintable(p.strLabel).c_str(), p.bUsb ? "usb" : "-",
                        DeviceTextPrintable(p.strPath).c_str(), DeviceTextPrintable(p.strDescription).c_str(),
                        access ? "" : "  [no access]");
        }
        std::printf("USB HID switchers (%04x:%04x):\n", static_cast<unsigned>(DEVICE_USB_VENDOR_ID),
                    static_cast<unsigned>(DEVICE_USB_PRODUCT_ID));
        if (switchers.empty())
            std::printf("  (none)\n");
        for (const HidDeviceInfo& h : switchers) {
            const std::string serial = SerialNumberOf(h);
            // The temporary strings behind these c_str() pointers live until the end of the full
            // expression, so they outlast the printf call.
            std::printf("  %s release %s%s%s\n", DeviceTextPrintable(h.strPath).c_str(), Hex4(h.nRelease).c_str(),
                        serial.empty() ? "" : (" serial " + DeviceTextPrintable(serial)).c_str(),
                        MayOpen(h.strPath) ? "" : "  [no access]");
        }
    }
    // Stdout is fully buffered by main, so flushing here puts the listing ahead of the messages on
    // stderr when both reach one terminal.
    FlushOutput();

    // One port that can be opened is enough to drop this advice: with three ports and one
    // accessible, nothing is printed. The group named is that of the first port, and the check for
    // an empty list must come first because ports[0] is read.
    if (!ports.empty() && nAccessible == 0) {
        std::fprintf(stderr, "%s\n", NoPortAccessAdvice(OwningGroup(ports[0].strPath), true).c_str());
    }
    for (const HidDeviceInfo& h : switchers) {
        // No open was attempted here, so the reason is given as fixed text instead of a system
        // error.
        if (!MayOpen(h.strPath))
            std::fprintf(stderr, "%s\n", UsbOpenAdvice(HidBackend(), "Permission denied", true).c_str());
    }
    // Reported last, after whatever was found has been printed, so a caller may get both a usable
    // list and a failure status.
    if (!listError.empty()) {
        std::fprintf(stderr, "mq5830ctl: %s\n", listError.c_str());
        return CTL_EXIT_FAILED;
    }
    return CTL_EXIT_OK;
}
