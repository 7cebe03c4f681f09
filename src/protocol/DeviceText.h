// Text that comes from the device (the version tag, and whatever a later block carries) is
// untrusted bytes, not text: a unit or a man in the middle may send escape sequences that
// clear or reset a terminal, or bytes that are not UTF-8 and break a JSON reader. Every
// program that shows or publishes device text passes it through one of these two.
#pragma once

#include <string>
#include <string_view>

// For a terminal or a log line: printable ASCII (0x20..0x7E) as itself, the backslash as
// "\\", every other byte (below 0x20, 0x7F, 0x80 and above) as "\xHH" in lower-case hex,
// so the result is printable ASCII and the bytes can be read back from it.
std::string DeviceTextPrintable(std::string_view bytes);

// For JSON: a complete JSON string literal, quotes included, that is always valid UTF-8.
// Valid UTF-8 sequences pass through; the quote, the backslash, bytes below 0x20 and 0x7F
// are escaped; each byte that is not part of a valid UTF-8 sequence becomes "\u00XX", the
// byte's own value, so nothing is dropped.
std::string DeviceTextJson(std::string_view bytes);

// The length of the valid UTF-8 sequence at the start of `bytes` (1..4), or 0 when it does
// not start with one (overlong forms, surrogates and values past U+10FFFF are not valid).
size_t Utf8SequenceLength(std::string_view bytes);
