/*
 * Works out what to tell a user after an open failed. For USB it looks for the switcher among the
 * HID devices and then judges whether access was denied; for a serial port it goes by errno.
 * Access problems are put into text patterns through Format, and an empty string means there is no
 * advice to give.
 */
#include "AccessAdvice.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "CtlTexts.h"
#include "links/UsbPort.h"
#include "platform/HidDevice.h"

namespace {

// `pattern` may take at most two strings, in this order; text beyond 1023 characters is cut.
std::string Format(const char* pattern, const std::string& a, const std::string& b) {
    char buf[1024];
    std::snprintf(buf, sizeof buf, pattern, a.c_str(), b.c_str());
    return buf;
}

}  // namespace

int MayOpen(const std::string& path) { return ::access(path.c_str(), R_OK | W_OK) == 0 ? 1 : 0; }

std::string OwningGroup(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        // A node owned by group 0 gets the "dialout" answer too, as does a group id without a
        // name.
        if (const group* g = ::getgrgid(st.st_gid); g && g->gr_name && st.st_gid != 0)
            return g->gr_name;
    }
    return "dialout";
}

std::string FindSwitcherHidPath(CHidBackend& backend) {
    for (const HidDeviceInfo& info : backend.Enumerate()) {
        if (info.nVendorId == USB_VENDOR_ID && info.nProductId == USB_PRODUCT_ID)
            return info.strPath;
    }
    return {};
}

std::string UsbOpenAdvice(CHidBackend& backend, const std::string& openError) {
    const std::string path = FindSwitcherHidPath(backend);
    if (path.empty())
        return ADVICE_NO_USB_DEVICE;
    // "ermission" matches with either case of the first letter. A path starting with '/' is a file
    // system node, so its access rights can also be tested directly.
    const bool denied = openError.find("ermission") != std::string::npos ||
                        (path[0] == '/' && !MayOpen(path));
    if (denied)
        return Format(ADVICE_UDEV, path, openError.empty() ? "Permission denied" : openError);
    return {};
}

std::string SerialOpenAdvice(const std::string& path, int errnum) {
    if (errnum != EACCES && errnum != EPERM)
        return {};
    return Format(ADVICE_DIALOUT, path, OwningGroup(path));
}
