/*
 * Turns libserialport's port array into the caller's list, one entry per port that has a name, and
 * reports a failed listing as an exception built from the library's last error text.
 */
#include "platform/SerialPortList.h"

#include <libserialport.h>

#include <memory>

namespace {

std::string LastListError(const char* step) {
    char* message = sp_last_error_message();
    std::string text = std::string(step) + " failed. (" + (message ? message : "unknown error") + ")";
    // The library allocated the message, so it is freed once its text has been copied.
    if (message) sp_free_error_message(message);
    return text;
}

std::string BareName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void ListSerialPorts(SerialPortList& list) {
    list.clear();
    sp_port** ports = nullptr;
    if (sp_list_ports(&ports) != SP_OK) throw CSerialListError(LastListError("sp_list_ports"));
    // Frees the array on every way out, including an append that throws.
    std::unique_ptr<sp_port*, void (*)(sp_port**)> release(ports, sp_free_port_list);

    // A null pointer ends the array; there is no count.
    for (sp_port** p = ports; p && *p; ++p) {
        const char* name = sp_get_port_name(*p);
        if (!name || !*name) continue;
        SerialPortEntry entry;
        entry.strPath = name;
        entry.strPort = BareName(entry.strPath);
        entry.strLabel = entry.strPort;
        entry.bUsb = sp_get_port_transport(*p) == SP_TRANSPORT_USB ? 1 : 0;
        if (const char* description = sp_get_port_description(*p)) entry.strDescription = description;
        list.push_back(entry);
    }
    CompleteEntries(list);
}
