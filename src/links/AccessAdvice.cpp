/*
 * Turns a failed or refused open into advice text for the user, where an empty string means there
 * is nothing to advise. The USB side looks for the switcher among the enumerated HID devices, then
 * weighs the open error and the node's access rights. The serial side first asks what the path is,
 * then lets the errno of the failed open choose the text. No state is kept between calls, so each
 * answer reflects the system at that moment.
 */
#include "links/AccessAdvice.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "links/AccessAdviceTexts.h"
#include "links/UsbPort.h"
#include "platform/HidDevice.h"

namespace {

// The texts hold at most two %s, each filled with a path, a group or an error text.
std::string Format(const char* pattern, const std::string& a, const std::string& b = {}) {
    // A longer result is cut to 2047 characters; a pattern with a single %s ignores the second
    // argument.
    char buf[2048];
    std::snprintf(buf, sizeof buf, pattern, a.c_str(), b.c_str());
    return buf;
}

}  // namespace

// access() judges by the real user and group ids, not the effective ones.
int MayOpen(const std::string& path) { return ::access(path.c_str(), R_OK | W_OK) == 0 ? 1 : 0; }

std::string OwningGroup(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        // Group 0 is passed over so that the advice does not tell a user to join root's group.
        if (const group* g = ::getgrgid(st.st_gid); g && g->gr_name && st.st_gid != 0)
            return g->gr_name;
    }
    return "dialout";
}

std::string FindSwitcherHidPath(CHidBackend& backend) {
    for (const HidDeviceInfo& info : backend.Enumerate()) {
        if (info.nVendorId == DEVICE_USB_VENDOR_ID && info.nProductId == DEVICE_USB_PRODUCT_ID)
            return info.strPath;
    }
    return {};
}

std::string UsbAccessAdvice(CHidBackend& backend, const std::string& openError, bool bEnglish) {
    const std::string path = FindSwitcherHidPath(backend);
    if (path.empty())
        return {};
    // Only a node in the file system can be checked; a virtual device speaks through its error.
    const bool denied = openError.find("ermission") != std::string::npos ||
                        (path[0] == '/' && !MayOpen(path));
    if (!denied)
        return {};
    return Format(bEnglish ? ADVICE_UDEV : ADVICE_UDEV_ZH, path,
                  openError.empty() ? "Permission denied" : openError);
}

std::string UsbOpenAdvice(CHidBackend& backend, const std::string& openError, bool bEnglish) {
    if (FindSwitcherHidPath(backend).empty())
        return UsbIdsText(bEnglish ? ADVICE_NO_USB_DEVICE : ADVICE_NO_USB_DEVICE_ZH);
    return UsbAccessAdvice(backend, openError, bEnglish);
}

std::string NotASerialPortAdvice(const std::string& path, bool bEnglish) {
    struct stat st {};
    // stat follows symbolic links, so a by-id link counts as the device it points to.
    if (::stat(path.c_str(), &st) != 0 || S_ISCHR(st.st_mode))
        return {};
    const char* kind = S_ISREG(st.st_mode)   ? (bEnglish ? KIND_REGULAR_FILE : KIND_REGULAR_FILE_ZH)
                       : S_ISDIR(st.st_mode) ? (bEnglish ? KIND_DIRECTORY : KIND_DIRECTORY_ZH)
                                             : (bEnglish ? KIND_OTHER : KIND_OTHER_ZH);
    return Format(bEnglish ? ADVICE_NOT_A_SERIAL_PORT : ADVICE_NOT_A_SERIAL_PORT_ZH, path, kind);
}

std::string SerialOpenAdvice(const std::string& path, int errnum, bool bEnglish) {
    // Asked before the errno: a directory that failed with EACCES is reported as a directory, not
    // as a group to join.
    if (std::string notPort = NotASerialPortAdvice(path, bEnglish); !notPort.empty())
        return notPort;
    // A character device that opens but takes no terminal settings (/dev/null).
    if (errnum == ENOTTY)
        return Format(bEnglish ? ADVICE_NOT_A_SERIAL_PORT : ADVICE_NOT_A_SERIAL_PORT_ZH, path,
                      bEnglish ? KIND_NOT_A_TERMINAL : KIND_NOT_A_TERMINAL_ZH);
    if (errnum != EACCES && errnum != EPERM)
        return {};
    return Format(bEnglish ? ADVICE_DIALOUT : ADVICE_DIALOUT_ZH, path, OwningGroup(path));
}

std::string NoPortAccessAdvice(const std::string& group, bool bEnglish) {
    return Format(bEnglish ? ADVICE_NO_PORT_ACCESS : ADVICE_NO_PORT_ACCESS_ZH, group);
}
