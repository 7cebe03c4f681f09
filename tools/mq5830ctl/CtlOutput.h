// How results and failures are printed: "key: value" lines or one JSON object on
// standard output; failures as "mq5830ctl: text" on standard error (and, with --json, an
// object with the text and the exit status on standard output too).
#pragma once

#include <string>
#include <utility>
#include <vector>

// A field of a result. JSON values are written as strings unless `bRaw` (numbers, true,
// false, nested JSON made by the caller).
struct CtlField {
    std::string strKey;
    std::string strValue;
    bool bRaw = false;
};

std::string JsonString(const std::string& text);
void PrintResult(const std::vector<CtlField>& fields, bool bJson);
// Prints the failure and returns `exitCode`, so a caller can `return PrintFailure(...)`.
int PrintFailure(int exitCode, const std::string& text, const std::string& advice, bool bJson);
