// Access advice on Windows: serial ports and HID devices carry no per-user rights there (a
// port that will not open is taken by another program, which its error says), so there is
// no group to join and no rule to install; only an absent switcher has advice.
#include <cstdio>

#include "links/AccessAdvice.h"
#include "links/AccessAdviceTexts.h"
#include "links/UsbPort.h"
#include "platform/HidDevice.h"

int MayOpen(const std::string&) {
    return 1;
}

std::string OwningGroup(const std::string&) {
    return {};
}

std::string FindSwitcherHidPath(CHidBackend& backend) {
    for (const HidDeviceInfo& info : backend.Enumerate()) {
        if (info.nVendorId == DEVICE_USB_VENDOR_ID && info.nProductId == DEVICE_USB_PRODUCT_ID)
            return info.strPath;
    }
    return {};
}

std::string UsbAccessAdvice(CHidBackend&, const std::string&, bool) {
    return {};
}

std::string UsbOpenAdvice(CHidBackend& backend, const std::string&, bool bEnglish) {
    if (FindSwitcherHidPath(backend).empty())
        return UsbIdsText(bEnglish ? ADVICE_NO_USB_DEVICE : ADVICE_NO_USB_DEVICE_ZH);
    return {};
}

std::string SerialOpenAdvice(const std::string&, int, bool) {
    return {};
}

std::string NoPortAccessAdvice(const std::string& group, bool bEnglish) {
    char buf[2048];
    std::snprintf(buf, sizeof buf, bEnglish ? ADVICE_NO_PORT_ACCESS : ADVICE_NO_PORT_ACCESS_ZH,
                  group.c_str());
    return buf;
}
