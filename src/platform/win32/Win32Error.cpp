/*
 * Turns a Windows or Winsock error code into one line of text that fits inside a longer message.
 */
#include <string>

#include "platform/win32/Win32Handle.h"

std::string Win32ErrorText(unsigned long error) {
    // FormatMessageA allocates this buffer itself, so LocalFree has to release it.
    char* text = nullptr;
    const DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text),
        0, nullptr);
    std::string out = n && text ? std::string(text, n) : std::string();
    if (text) LocalFree(text);
    // Strips "denied.\r\n" down to "denied"; a text left empty becomes "error 10060".
    while (!out.empty() &&
           (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    if (out.empty()) out = "error " + std::to_string(error);
    return out;
}
