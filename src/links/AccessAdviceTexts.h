// What to do when the switcher or a port is there but this user may not open it, in the
// panel's two languages (the _ZH texts are the Chinese ones). Each %s is filled in by
// AccessAdvice.cpp in the order the comments give.
#pragma once

#include <cstdio>
#include <string>

#include "protocol/DeviceProfile.h"

// `format` with the device's USB vendor and product ids in its two %04x.
inline std::string UsbIdsText(const char* format) {
    char text[256];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(DEVICE_USB_VENDOR_ID),
                  static_cast<unsigned>(DEVICE_USB_PRODUCT_ID));
    return text;
}

// The device's path, then the operating system's reason.
constexpr const char* ADVICE_UDEV =
    "The switcher was found at %s, but this user may not open it (%s).\n"
    "Install the udev rule 70-mq5830.rules (installed in <prefix>/lib/udev/rules.d), then\n"
    "plug the switcher in again:\n"
    "  sudo cp 70-mq5830.rules /etc/udev/rules.d/\n"
    "  sudo udevadm control --reload-rules && sudo udevadm trigger";
constexpr const char* ADVICE_UDEV_ZH =
    "在 %s 找到了切换器，但当前用户无权打开它（%s）。\n"
    "请安装 udev 规则 70-mq5830.rules（安装在 <prefix>/lib/udev/rules.d），然后\n"
    "重新插上切换器：\n"
    "  sudo cp 70-mq5830.rules /etc/udev/rules.d/\n"
    "  sudo udevadm control --reload-rules && sudo udevadm trigger";

// The device's USB ids (vendor, product), as lsusb shows them.
constexpr const char* ADVICE_NO_USB_DEVICE =
    "No USB device %04x:%04x is present: connect the switcher's USB socket to this PC.";
constexpr const char* ADVICE_NO_USB_DEVICE_ZH =
    "没有找到USB设备 %04x:%04x：请用USB线把切换器连接到这台电脑。";

// The port's path, then the group that owns it.
constexpr const char* ADVICE_DIALOUT =
    "This user may not open %s. Join the group that owns it, then log out and in again:\n"
    "  sudo usermod -aG %s \"$USER\"";
constexpr const char* ADVICE_DIALOUT_ZH =
    "当前用户无权打开 %s。请加入拥有它的用户组，然后注销并重新登录：\n"
    "  sudo usermod -aG %s \"$USER\"";

// The group that owns the ports.
constexpr const char* ADVICE_NO_PORT_ACCESS =
    "None of the serial ports listed may be opened by this user. Join the group that\n"
    "owns them, then log out and in again:\n"
    "  sudo usermod -aG %s \"$USER\"";
constexpr const char* ADVICE_NO_PORT_ACCESS_ZH =
    "当前用户无权打开列出的任何串口。请加入拥有它们的用户组，然后注销并重新登录：\n"
    "  sudo usermod -aG %s \"$USER\"";

// The path, then what it is ("a regular file", "a directory", ...).
constexpr const char* ADVICE_NOT_A_SERIAL_PORT =
    "%s is not a serial port: it is %s. Choose a port from the list, or type the name of a\n"
    "serial device such as ttyUSB0 or /dev/serial/by-id/...";
constexpr const char* ADVICE_NOT_A_SERIAL_PORT_ZH =
    "%s 不是串口，而是%s。请从列表中选择端口，或输入串口设备的名称，\n"
    "例如 ttyUSB0 或 /dev/serial/by-id/...";
constexpr const char* KIND_REGULAR_FILE = "a regular file";
constexpr const char* KIND_REGULAR_FILE_ZH = "普通文件";
constexpr const char* KIND_DIRECTORY = "a directory";
constexpr const char* KIND_DIRECTORY_ZH = "目录";
constexpr const char* KIND_OTHER = "no character device";
constexpr const char* KIND_OTHER_ZH = "非字符设备";
constexpr const char* KIND_NOT_A_TERMINAL = "a device that is no terminal";
constexpr const char* KIND_NOT_A_TERMINAL_ZH = "非终端设备";
