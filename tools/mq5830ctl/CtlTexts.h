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
constexpr int CTL_EXIT_LINK_LOST = 7;      // the link broke (a device that only stays silent is 8)
constexpr int CTL_EXIT_NO_ANSWER = 8;      // no answer within the time-out

// The panel's texts for a link that cannot be opened.
constexpr const char* TEXT_OPEN_COM = "Unable to Open COM-Port";
constexpr const char* TEXT_OPEN_USB = "Unable to Open USB";
constexpr const char* TEXT_OPEN_WIFI = "Unable to Open WIFI";

// The panel's text for a slave unit (the version check's own slave text exists in
// Chinese only; the tool speaks English, so both cases use this one).
constexpr const char* TEXT_SLAVE = "PC cannot be connected to the slave!";

// The panel closes a lost link without a word; a script needs one.
constexpr const char* TEXT_LINK_LOST = "The link to the device was lost.";
constexpr const char* TEXT_NO_ANSWER = "No answer from the device within %s s.";
// The link gave up on a silent device by its own retry rules, before the time-out.
constexpr const char* TEXT_NO_ANSWER_LINK = "No answer from the device: the link gave up waiting.";
constexpr const char* TEXT_NO_ACK = "The device did not acknowledge the switch within %s s.";
// A network module (and the simulator) serves one client at a time: a second one connects
// and is never answered, which looks like a dead device unless the tool says so.
constexpr const char* TEXT_LINK_HELD =
    "Another client may hold the switcher's only link: its network module serves one client at a "
    "time. Close the other program (a panel, mq5830d, another mq5830ctl) and try again.";
// monitor --count whose --seconds ran out first: the count seen, the count asked, the time.
constexpr const char* TEXT_TOO_FEW_EVENTS = "Only %d of %d events within %s s.";

// The advice for a user who may not open the device or a port is the panel's own
// (links/AccessAdviceTexts.h), printed in English.

// The one result word of switch: the device acknowledged the new routing, or it had that
// routing already and nothing was written.
constexpr const char* CTL_RESULT_SWITCHED = "switched";
constexpr const char* CTL_RESULT_UNCHANGED = "unchanged";
