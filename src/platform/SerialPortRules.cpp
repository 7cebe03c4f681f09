/*
 * Text and list rules for port entries: the helpers cut labels and descriptions out of longer
 * names, the merge replaces an entry by port name, and CompleteEntries fills what is still empty.
 */
#include "platform/SerialPortRules.h"

#include <algorithm>

std::string LabelFromFriendlyName(const std::string& friendlyName) {
    const auto open = friendlyName.find('(');
    if (open == std::string::npos) return {};
    const auto close = friendlyName.find(')', open + 1);
    if (close == std::string::npos) return {};
    return friendlyName.substr(open + 1, close - open - 1);
}

int IsUsbLocation(const std::string& location) {
    return location.find("USB") != std::string::npos ? 1 : 0;
}

std::string CutPortSuffix(const std::string& description) {
    const auto start = description.find(" (");
    const auto end = description.find(')');
    // The first ")" has to be the last character: in "Port (A) (COM1)" it sits at 7 of 15, so the
    // text stays whole. A start of 0 is refused because the cut would leave nothing.
    if (start != std::string::npos && start > 0 && end != std::string::npos &&
        end == description.size() - 1)
        return description.substr(0, start);
    return description;
}

void AddOrReplaceByPort(SerialPortList& list, const SerialPortEntry& entry) {
    auto same = std::find_if(list.begin(), list.end(), [&](const SerialPortEntry& e) {
        return e.strPort == entry.strPort;
    });
    if (same != list.end()) {
        *same = entry;
    } else {
        list.push_back(entry);
    }
}

void CompleteEntries(SerialPortList& list) {
    for (auto& entry : list) {
        // The label comes first because an empty description is derived from it.
        if (entry.strLabel.empty()) entry.strLabel = entry.strPort;
        if (entry.strDescription.empty()) entry.strDescription = CutPortSuffix(entry.strLabel);
    }
}
