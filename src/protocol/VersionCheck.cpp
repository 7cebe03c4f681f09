// CCommand's version check: keeps the device's version block, checks its tag, its major
// version and the unit's role, begins the state polling of a host it accepts, and tells
// the observer its verdict.
#include <cctype>
#include <cstring>
#include <string>

#include "protocol/Command.h"

std::string LeftTrimmed(const char* text, int n) {
    std::string s;
    for (int i = 0; i < n && text[i] != '\0'; ++i) s += text[i];
    const auto isSpace = [](char ch) { return std::isspace(static_cast<unsigned char>(ch)) != 0; };
    while (!s.empty() && isSpace(s.front())) s.erase(s.begin());
    while (!s.empty() && isSpace(s.back())) s.pop_back();
    return s;
}

namespace {
// Past this the value only has to stay above DEVICE_MAJOR_MAX; it must not overflow.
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
    std::memcpy(m_byDevVersion, &rx[FRM_DATA], sizeof m_byDevVersion);

    char tag[VER_TAG_LEN + 1] = {};
    std::memcpy(tag, m_byDevVersion, VER_TAG_LEN);  // as text it ends early at a zero byte
    m_strSwVerTag = m_strSwVerPrefix +
                    LeftTrimmed(reinterpret_cast<const char*>(m_byDevVersion + VER_MAJOR_INDEX),
                                VER_MAJOR_DIGITS);

    if (std::strstr(tag, DEVICE_VERSION_TAG_PREFIX) == nullptr) {
        Tell(HandshakeVerdict::TagMissing);
        return 0;
    }
    const long v = ReadInteger(m_byDevVersion + VER_MAJOR_INDEX,
                               static_cast<int>(sizeof m_byDevVersion) - VER_MAJOR_INDEX);
    if (v < DEVICE_MAJOR_MIN) {
        Tell(HandshakeVerdict::VersionTooLow);
        return 0;
    }
    if (v > DEVICE_MAJOR_MAX) {
        Tell(HandshakeVerdict::VersionTooHigh);
        return 0;
    }
    if (m_byDevVersion[VER_ROLE] == 0) {
        // The PC works with the host unit only.
        Tell(HandshakeVerdict::SlaveUnit);
        return 1;
    }
    // The worker holds m_csMainLock: the first poll and the device copy are seen together.
    BeginStatePolling();
    Tell(HandshakeVerdict::Accepted);
    return 1;
}
