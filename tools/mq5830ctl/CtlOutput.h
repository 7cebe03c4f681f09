// How results and failures are printed: "key: value" lines or one JSON object on
// standard output; failures as "mq5830ctl: text" on standard error (and, with --json, an
// object with the text and the exit status on standard output too). Values may carry the
// device's bytes: text lines show them through DeviceTextPrintable, JSON through
// DeviceTextJson, so neither a terminal nor a JSON reader ever sees them raw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A field of a result. JSON values are written as strings unless `bRaw` (numbers, true,
// false, null, nested JSON made by the caller).
struct CtlField {
    std::string strKey;
    std::string strValue;
    bool bRaw = false;
};

// A JSON string literal for any bytes (see DeviceTextJson).
std::string JsonString(const std::string& text);
void PrintResult(const std::vector<CtlField>& fields, bool bJson);
// Flushes standard output. 1 while every write has reached it; 0 once one has failed (a
// full disk, a reader that has gone), and from then on.
int FlushOutput();
// Why the first failed write failed, in the system's words; empty while none has.
const std::string& OutputFailure();
// The end of every run: a failed write is reported ("cannot write the output: ...") and
// turns success into CTL_EXIT_FAILED; a failure's own status is kept.
int FinishOutput(int exitCode);

// Prints the failure and returns `exitCode`, so a caller can `return PrintFailure(...)`.
int PrintFailure(int exitCode, const std::string& text, const std::string& advice, bool bJson);

// The version tag in a version block: its first nine bytes, ending early at a zero byte
// (the filler of a shorter tag), as sent: nothing trimmed, nothing replaced.
std::string VersionTagOf(const uint8_t* block, size_t size);
// The "version" and "version_bytes" fields of a tag.
std::vector<CtlField> VersionFields(const std::string& tag);
