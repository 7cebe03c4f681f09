/*
 * Backs the controller's settings store with QSettings, holding each value as text under its key.
 * Loading hands such a store to ReadPanelSettings, while each saver writes one key through a
 * temporary store. The functions share no open object, so Write and Remove sync before they
 * return.
 */
#include "app/SettingsFile.h"

#include <QSettings>

namespace {

// The one place that picks the format, so reading, writing and clearing all reach the same store.
QSettings::Format StoreFormat() {
    return QSettings::NativeFormat;
}

}  // namespace

std::string CQtPanelSettingsStore::Read(const char* key) {
    QSettings store(StoreFormat(), QSettings::UserScope, "mq5830", "mq5830-panel");
    // A missing key yields an invalid QVariant and so an empty string, the same as a kept empty
    // value.
    return store.value(key).toString().toStdString();
}

void CQtPanelSettingsStore::Write(const char* key, const std::string& value) {
    QSettings store(StoreFormat(), QSettings::UserScope, "mq5830", "mq5830-panel");
    store.setValue(key, QString::fromStdString(value));
    store.sync();
}

void CQtPanelSettingsStore::Remove(const char* key) {
    QSettings store(StoreFormat(), QSettings::UserScope, "mq5830", "mq5830-panel");
    store.remove(key);
    store.sync();
}

PanelSettings LoadPanelSettings() {
    CQtPanelSettingsStore store;
    return ReadPanelSettings(store);
}

void SavePanelIpAddress(const std::string& address) {
    CQtPanelSettingsStore().Write(KEY_IP_ADDRESS, address);
}

void SavePanelPort(const std::string& port) {
    CQtPanelSettingsStore().Write(KEY_PORT, port);
}

void SavePanelLanguage(int english) {
    CQtPanelSettingsStore().Write(KEY_LANGUAGE, english ? "en" : "zh");
}

void SavePanelAutoReconnect(bool bOn) {
    CQtPanelSettingsStore().Write(KEY_AUTO_RECONNECT, KeptFlagText(bOn));
}

void ClearPanelSettings() {
    QSettings store(StoreFormat(), QSettings::UserScope, "mq5830", "mq5830-panel");
    store.clear();
    store.sync();
}
