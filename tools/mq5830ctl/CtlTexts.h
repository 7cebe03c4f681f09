// What mq5830ctl tells its caller: the exit statuses and the failure texts. The texts are
// the panel's own English message texts, so a script sees what an operator would.
#pragma once

// Exit statuses (documented in mq5830ctl.1 and --help).
constexpr int CTL_EXIT_OK = 0;
constexpr int CTL_EXIT_FAILED = 1;         // anything not listed below
constexpr int CTL_EXIT_USAGE = 2;          // bad command line
constexpr int CTL_EXIT_OPEN = 3;           // the link cannot be opened
constexpr int CTL_EXIT_VERSION = 4;        // the device's version is refused
constexpr int CTL_EXIT_TAG_MISSING = 5;    // the device reports no version tag
constexpr int CTL_EXIT_SLAVE = 6;          // the unit is a slave
constexpr int CTL_EXIT_LINK_LOST = 7;      // the link was lost
constexpr int CTL_EXIT_NO_ANSWER = 8;      // no answer within the time-out

// The panel's texts for a link that cannot be opened.
constexpr const char* TEXT_OPEN_COM = "Unable to Open COM-Port";
constexpr const char* TEXT_OPEN_USB = "Unable to Open USB";
constexpr const char* TEXT_OPEN_WIFI = "Unable to Open WIFI";

// The panel's text for a slave unit (the version check's own slave text exists in
// Chinese only; the tool speaks English, so both cases use this one).
constexpr const char* TEXT_SLAVE = "PC cannot be connected to the slave!";

// The panel's text for a version block without the tag, around g_strDevVerTag.
constexpr const char* TEXT_TAG_MISSING_BEFORE = "The device did not report a version (";
constexpr const char* TEXT_TAG_MISSING_AFTER = ".xx expected): it cannot be connected with this software.";
// The panel closes a lost link without a word; a script needs one.
constexpr const char* TEXT_LINK_LOST = "The link to the device was lost.";
constexpr const char* TEXT_NO_ANSWER = "No answer from the device within %d s.";
constexpr const char* TEXT_NO_ACK = "The device did not acknowledge the switch within %d s.";

// What to do when the device or a port is there but this user may not open it.
constexpr const char* ADVICE_UDEV =
    "The switcher was found at %s, but this user may not open it (%s).\n"
    "Install the udev rule 70-mq5830.rules (installed in <prefix>/lib/udev/rules.d), then\n"
    "plug the switcher in again:\n"
    "  sudo cp 70-mq5830.rules /etc/udev/rules.d/\n"
    "  sudo udevadm control --reload-rules && sudo udevadm trigger";
constexpr const char* ADVICE_NO_USB_DEVICE =
    "No USB device 0483:5750 is present: connect the switcher's USB socket to this PC.";
constexpr const char* ADVICE_DIALOUT =
    "This user may not open %s. Join the group that owns it and log in again:\n"
    "  sudo usermod -aG %s \"$USER\"";
constexpr const char* ADVICE_NO_PORT_ACCESS =
    "None of the serial ports listed may be opened by this user. Join the group that\n"
    "owns them and log in again:\n"
    "  sudo usermod -aG %s \"$USER\"";
