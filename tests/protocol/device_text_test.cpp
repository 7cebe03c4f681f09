// Device text on its way to a terminal and into JSON: hostile bytes become visible
// escapes, the JSON is always UTF-8 a strict reader takes, and the bytes can be read back.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "protocol/DeviceText.h"

namespace {

using namespace std::string_literals;

// The bytes back from DeviceTextPrintable's output.
std::string UnescapePrintable(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
        } else if (text[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else {
            out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            i += 3;
        }
    }
    return out;
}

}  // namespace

TEST(DeviceText, HostileBytesBecomeVisibleAndComeBack) {
    struct Case {
        std::string bytes;
        const char* printable;
    };
    const Case cases[] = {
        {"KQ-DV1.00", "KQ-DV1.00"},
        {"KQ-DV1\x1b[J", "KQ-DV1\\x1b[J"},
        {"KQ-DV1\r\x1b" "c", "KQ-DV1\\x0d\\x1bc"},
        {"KQ-DV1.\xff\xfe", "KQ-DV1.\\xff\\xfe"},
        {"KQ-DV1.\a\x7f", "KQ-DV1.\\x07\\x7f"},
        {"KQ\0DV1"s, "KQ\\x00DV1"},
        {"KQ-DV1.\"\\", "KQ-DV1.\"\\\\"},
        {"\xc3\xa9\x80", "\\xc3\\xa9\\x80"},
    };
    for (const Case& c : cases) {
        const std::string shown = DeviceTextPrintable(c.bytes);
        EXPECT_EQ(shown, c.printable);
        for (const char ch : shown)
            EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << shown;
        EXPECT_EQ(UnescapePrintable(shown), c.bytes);
    }
}

// A strict reader (it throws on invalid UTF-8) takes every result; the parsed string is
// the device's bytes, each invalid byte standing as the character of its own value.
TEST(DeviceText, JsonIsValidUtf8AndKeepsEveryByte) {
    struct Case {
        std::string bytes;
        std::string parsed;  // UTF-8 of the string a reader gets
        const char* literal;
    };
    const Case cases[] = {
        {"KQ-DV1.00", "KQ-DV1.00", "\"KQ-DV1.00\""},
        {"KQ-DV1\x1b[J", "KQ-DV1\x1b[J", "\"KQ-DV1\\u001b[J\""},
        {"KQ-DV1.\xff\xfe", "KQ-DV1.\xc3\xbf\xc3\xbe", "\"KQ-DV1.\\u00ff\\u00fe\""},
        {"\"\\\r\n\t\a\x7f"s + '\0', "\"\\\r\n\t\a\x7f"s + '\0',
         "\"\\\"\\\\\\r\\n\\t\\u0007\\u007f\\u0000\""},
        // Valid UTF-8 stays itself; a lone lead byte, a stray continuation byte, an
        // overlong form, a surrogate and a value past U+10FFFF do not.
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
         "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
        {"\xc3", "\xc3\x83", "\"\\u00c3\""},
        {"\x80", "\xc2\x80", "\"\\u0080\""},
        {"\xc0\xaf", "\xc3\x80\xc2\xaf", "\"\\u00c0\\u00af\""},
        {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80", "\"\\u00ed\\u00a0\\u0080\""},
        {"\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},
    };
    for (const Case& c : cases) {
        const std::string literal = DeviceTextJson(c.bytes);
        EXPECT_EQ(literal, c.literal);
        nlohmann::json parsed;
        ASSERT_NO_THROW(parsed = nlohmann::json::parse(literal)) << literal;
        EXPECT_EQ(parsed.get<std::string>(), c.parsed);
        ASSERT_NO_THROW((void)parsed.dump()) << "a strict writer takes it back";
    }
}

TEST(DeviceText, Utf8SequenceLengthAtTheEdges) {
    EXPECT_EQ(Utf8SequenceLength(""), 0u);
    EXPECT_EQ(Utf8SequenceLength("A"), 1u);
    EXPECT_EQ(Utf8SequenceLength("\xdf\xbf"), 2u);
    EXPECT_EQ(Utf8SequenceLength("\xe0\xa0\x80"), 3u);
    EXPECT_EQ(Utf8SequenceLength("\xe0\x9f\xbf"), 0u);  // overlong
    EXPECT_EQ(Utf8SequenceLength("\xed\x9f\xbf"), 3u);  // the last before the surrogates
    EXPECT_EQ(Utf8SequenceLength("\xf4\x8f\xbf\xbf"), 4u);
    EXPECT_EQ(Utf8SequenceLength("\xe2\x82"), 0u);      // cut short
    EXPECT_EQ(Utf8SequenceLength("\xe2\x82\x41"), 0u);  // not a continuation byte
}
