// CCommand's version check: keeps the device's version block, checks its tag and major
// version, and posts the verdict to the main window.
#include <cctype>
#include <cstring>
#include <string>

#include "platform/MessageTarget.h"
#include "protocol/Command.h"
#include "protocol/Messages.h"
#include "protocol/ProtocolState.h"

std::string LeftTrimmed(const char* text, int n) {
    std::string s;
    for (int i = 0; i < n && text[i] != '\0'; ++i) s += text[i];
    const auto isSpace = [](char ch) { return std::isspace(static_cast<unsigned char>(ch)) != 0; };
    while (!s.empty() && isSpace(s.front())) s.erase(s.begin());
    while (!s.empty() && isSpace(s.back())) s.pop_back();
    return s;
}

namespace {
// Past this the value only has to stay above VER_MAJOR_MAX; it must not overflow.
constexpr long VER_READ_CAP = 1000000;

// The decimal integer at the start of text[0..len), read as atoi reads it.
long ReadInteger(const unsigned char* text, int len) {
    int i = 0;
    while (i < len && text[i] != 0 && std::isspace(text[i])) ++i;
    bool negative = false;
    if (i < len && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long value = 0;
    for (; i < len && std::isdigit(text[i]); ++i) {
        if (value < VER_READ_CAP) value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}
}  // namespace

int CCommand::OnVersionBlock(LinkBuffer& rx) {
    if (rx[FRM_SUB] != SUB_DEFAULT) return 1;
    // Always the whole block, whatever the length byte says: the frame area holds it.
    std::memcpy(g_byDevVersion, &rx[FRM_DATA], sizeof g_byDevVersion);

    char tag[VER_TAG_LEN + 1] = {};
    std::memcpy(tag, g_byDevVersion, VER_TAG_LEN);  // as text it ends early at a zero byte
    g_strSwVerTag = g_strSwVerPrefix +
                    LeftTrimmed(reinterpret_cast<const char*>(g_byDevVersion + VER_MAJOR_INDEX),
                                VER_MAJOR_DIGITS);

    if (std::strstr(tag, VER_TAG_PREFIX) == nullptr) {
        PostToMainDlg(WM_VERSION_RESULT, VERSION_TAG_MISSING, 0);
        return 0;
    }
    const long v = ReadInteger(g_byDevVersion + VER_MAJOR_INDEX,
                               static_cast<int>(sizeof g_byDevVersion) - VER_MAJOR_INDEX);
    if (v < VER_MAJOR_MIN) {
        PostToMainDlg(WM_VERSION_RESULT, VERSION_TOO_LOW, 0);
        return 0;
    }
    if (v > VER_MAJOR_MAX) {
        PostToMainDlg(WM_VERSION_RESULT, VERSION_TOO_HIGH, 0);
        return 0;
    }
    PostToMainDlg(WM_VERSION_RESULT, VERSION_OK, 0);
    return 1;
}
