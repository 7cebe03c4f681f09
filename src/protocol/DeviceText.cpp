/*
 * Turns raw device bytes into text for terminals or JSON. Both converters walk the input once and
 * escape what may not pass; the JSON one asks Utf8SequenceLength whether a multi-byte sequence may
 * be copied whole.
 */
#include "protocol/DeviceText.h"

#include <cstdint>
#include <cstdio>

namespace {

void AppendEscape(std::string& out, const char* pattern, uint8_t byte) {
    char buf[8];
    std::snprintf(buf, sizeof buf, pattern, byte);
    out += buf;
}

}  // namespace

size_t Utf8SequenceLength(std::string_view bytes) {
    if (bytes.empty()) return 0;
    const auto at = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
    const uint8_t lead = at(0);
    if (lead < 0x80) return 1;
    size_t length = 0;
    // The second byte's range carries the rules against overlong forms, surrogates and
    // values past U+10FFFF; the bytes after it are plain continuation bytes.
    uint8_t lo = 0x80, hi = 0xBF;
    // Leads C0 and C1 could only start overlong forms, so they fall through to 0. C3 A9 gives 2,
    // while ED A0 80, a surrogate, fails on its second byte because hi is 9F.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            lo = 0xA0;
        else if (lead == 0xED)
            hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            lo = 0x90;
        else if (lead == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    // The size test comes first, so a sequence cut off at the end gives 0 without reading past it.
    if (bytes.size() < length || at(1) < lo || at(1) > hi) return 0;
    for (size_t i = 2; i < length; ++i) {
        if (at(i) < 0x80 || at(i) > 0xBF) return 0;
    }
    return length;
}

std::string DeviceTextPrintable(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<uint8_t>(c);
        if (b == '\\')
            out += "\\\\";
        else if (b >= 0x20 && b < 0x7F)
            out += c;
        else
            AppendEscape(out, "\\x%02x", b);
    }
    return out;
}

std::string DeviceTextJson(std::string_view bytes) {
    std::string out = "\"";
    out.reserve(bytes.size() + 2);
    for (size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<uint8_t>(bytes[i]);
        if (b == '"' || b == '\\') {
            out += '\\';
            out += static_cast<char>(b);
            ++i;
        } else if (b == '\n') {
            out += "\\n";
            ++i;
        } else if (b == '\r') {
            out += "\\r";
            ++i;
        } else if (b == '\t') {
            out += "\\t";
            ++i;
        } else if (b < 0x20 || b == 0x7F) {
            AppendEscape(out, "\\u%04x", b);
            ++i;
        } else if (const size_t n = Utf8SequenceLength(bytes.substr(i)); n != 0) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            AppendEscape(out, "\\u%04x", b);
            ++i;
        }
    }
    return out + "\"";
}
