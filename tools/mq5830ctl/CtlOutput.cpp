#include "CtlOutput.h"

#include <cstdio>

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += c;  // UTF-8 passes through
            }
        }
    }
    return out + "\"";
}

void PrintResult(const std::vector<CtlField>& fields, bool bJson) {
    if (bJson) {
        std::string out = "{";
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i)
                out += ",";
            out += JsonString(fields[i].strKey) + ":" +
                   (fields[i].bRaw ? fields[i].strValue : JsonString(fields[i].strValue));
        }
        std::printf("%s}\n", out.c_str());
    } else {
        for (const auto& f : fields)
            std::printf("%s: %s\n", f.strKey.c_str(), f.strValue.c_str());
    }
    std::fflush(stdout);
}

int PrintFailure(int exitCode, const std::string& text, const std::string& advice, bool bJson) {
    std::fprintf(stderr, "mq5830ctl: %s\n", text.c_str());
    if (!advice.empty())
        std::fprintf(stderr, "%s\n", advice.c_str());
    if (bJson) {
        std::printf("{\"error\":%s,\"advice\":%s,\"exit\":%d}\n", JsonString(text).c_str(),
                    JsonString(advice).c_str(), exitCode);
        std::fflush(stdout);
    }
    return exitCode;
}
