/*
 * Turns the store's texts into a PanelSettings, and a flag back into a text that the reader
 * accepts. Address and port are only trimmed here, not checked for form.
 */
#include "panel/PanelSettings.h"

#include <algorithm>
#include <cctype>

namespace {

std::string Trimmed(const std::string& text) {
    const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    auto first = std::find_if_not(text.begin(), text.end(), isSpace);
    // For text of spaces alone, first is end() and this is begin(), so the test below gives an
    // empty string.
    auto last = std::find_if_not(text.rbegin(), text.rend(), isSpace).base();
    return first < last ? std::string(first, last) : std::string();
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

PanelSettings ReadPanelSettings(CPanelSettingsStore& store) {
    PanelSettings settings;
    settings.strIpAddress = Trimmed(store.Read(KEY_IP_ADDRESS));
    settings.strPort = Trimmed(store.Read(KEY_PORT));
    const std::string language = store.Read(KEY_LANGUAGE);
    if (language == "en") settings.nLanguage = 1;
    if (language == "zh") settings.nLanguage = 0;
    const std::string reconnect = Lower(Trimmed(store.Read(KEY_AUTO_RECONNECT)));
    if (reconnect == "true" || reconnect == "1") {
        settings.bAutoReconnect = true;
    } else if (!reconnect.empty() && reconnect != "false" && reconnect != "0") {
        // A text such as "yes" leaves the choice off and is removed; an empty one needs no
        // removal.
        store.Remove(KEY_AUTO_RECONNECT);
    }
    return settings;
}

std::string KeptFlagText(bool bOn) {
    return bOn ? "true" : "false";
}
