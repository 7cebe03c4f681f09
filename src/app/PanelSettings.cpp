/*
 * Keeps the panel's choices between runs through QSettings. Every function opens its own store
 * under the same organization and application names, which must stay identical or values saved by
 * one would not be found by another. The single-value savers go through Save, and
 * LoadPanelSettings reads all the keys back into one struct.
 */
#include "app/PanelSettings.h"

#include <QSettings>

namespace {

// The part before the slash is a QSettings group. Renaming a key leaves values already kept under
// the old name unread.
constexpr const char* KEY_IP_ADDRESS = "link/ipAddress";
constexpr const char* KEY_PORT = "link/serialPort";
constexpr const char* KEY_AUTO_RECONNECT = "link/autoReconnect";
constexpr const char* KEY_LANGUAGE = "panel/language";


// ~/.config/mq5830/mq5830-panel.conf on Linux; the user's registry hive on Windows.
void Save(const char* key, const QVariant& value) {
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, "mq5830", "mq5830-panel");
    store.setValue(key, value);
    // Writes the value out now instead of leaving it to the destructor; the status is not checked.
    store.sync();
}

}  // namespace

PanelSettings LoadPanelSettings() {
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, "mq5830", "mq5830-panel");
    PanelSettings settings;
    settings.strIpAddress = store.value(KEY_IP_ADDRESS).toString().trimmed().toStdString();
    settings.strPort = store.value(KEY_PORT).toString().trimmed().toStdString();
    // The match is exact; other text leaves nLanguage at -1, which ResolveLanguage treats as no
    // kept choice.
    const QString language = store.value(KEY_LANGUAGE).toString();
    if (language == QLatin1String("en")) settings.nLanguage = 1;
    if (language == QLatin1String("zh")) settings.nLanguage = 0;
    // Only a plain yes or no counts; anything else is off, and is not kept.
    const QString reconnect = store.value(KEY_AUTO_RECONNECT).toString().trimmed().toLower();
    // " TRUE " is trimmed and lowered to "true" and counts as on, while "yes" is removed from the
    // store and reads as off.
    if (reconnect == QLatin1String("true") || reconnect == QLatin1String("1")) {
        settings.bAutoReconnect = true;
    } else if (!reconnect.isEmpty() && reconnect != QLatin1String("false") && reconnect != QLatin1String("0")) {
        store.remove(KEY_AUTO_RECONNECT);
        store.sync();
    }
    return settings;
}

void SavePanelIpAddress(const std::string& address) { Save(KEY_IP_ADDRESS, QString::fromStdString(address)); }

void SavePanelPort(const std::string& port) { Save(KEY_PORT, QString::fromStdString(port)); }

void SavePanelLanguage(int english) { Save(KEY_LANGUAGE, english ? QStringLiteral("en") : QStringLiteral("zh")); }

void SavePanelAutoReconnect(bool bOn) { Save(KEY_AUTO_RECONNECT, bOn); }

void ClearPanelSettings() {
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, "mq5830", "mq5830-panel");
    store.clear();
    store.sync();
}
