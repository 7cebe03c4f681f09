/*
 * Prints results and failures as text lines or one JSON object, and remembers the first failed
 * write to standard output. Both printers end their standard output with FlushOutput, which stores
 * the reason in g_strOutputFailure; FinishOutput flushes once more and turns a stored failure into
 * the exit status.
 */
#include "CtlOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CtlTexts.h"
#include "FrameDecoder.h"
#include "protocol/DeviceText.h"
#include "protocol/VersionBlock.h"

std::string JsonString(const std::string& text) { return DeviceTextJson(text); }

void PrintResult(const std::vector<CtlField>& fields, bool bJson) {
    if (bJson) {
        std::string out = "{";
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i)
                out += ",";
            // A raw value goes out unquoted and unescaped, so the caller must supply valid JSON:
            // true gives "key":true, otherwise "key":"true".
            out += JsonString(fields[i].strKey) + ":" +
                   (fields[i].bRaw ? fields[i].strValue : JsonString(fields[i].strValue));
        }
        std::printf("%s}\n", out.c_str());
    } else {
        for (const auto& f : fields)
            std::printf("%s: %s\n", f.strKey.c_str(), DeviceTextPrintable(f.strValue).c_str());
    }
    FlushOutput();
}

namespace {
std::string g_strOutputFailure;  // the main thread's alone: only it prints
}

int FlushOutput() {
    // The flush can succeed although an earlier printf failed, so the stream's lasting error flag
    // is tested too. With errno 0, EIO supplies a reason, because an empty string means no
    // failure.
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && g_strOutputFailure.empty())
        g_strOutputFailure = std::strerror(errno != 0 ? errno : EIO);
    return g_strOutputFailure.empty();
}

const std::string& OutputFailure() { return g_strOutputFailure; }

int FinishOutput(int exitCode) {
    if (FlushOutput())
        return exitCode;
    std::fprintf(stderr, "mq5830ctl: cannot write the output: %s\n", g_strOutputFailure.c_str());
    return exitCode == CTL_EXIT_OK ? CTL_EXIT_FAILED : exitCode;
}

int PrintFailure(int exitCode, const std::string& text, const std::string& advice, bool bJson) {
    std::fprintf(stderr, "mq5830ctl: %s\n", text.c_str());
    if (!advice.empty())
        std::fprintf(stderr, "%s\n", advice.c_str());
    if (bJson) {
        std::printf("{\"error\":%s,\"advice\":%s,\"exit\":%d}\n", JsonString(text).c_str(),
                    JsonString(advice).c_str(), exitCode);
        FlushOutput();
    }
    return exitCode;
}

std::string VersionTagOf(const uint8_t* block, size_t size) {
    std::string tag;
    // The size test precedes the read, so a short block is not overrun; bytes 'A', 'B', 0, 'C'
    // give "AB".
    for (size_t i = 0; i < size && i < static_cast<size_t>(VER_TAG_LEN) && block[i] != 0; ++i)
        tag += static_cast<char>(block[i]);
    return tag;
}

std::vector<CtlField> VersionFields(const std::string& tag) {
    return {{"version", tag}, {"version_bytes", HexBytes({tag.begin(), tag.end()})}};
}
