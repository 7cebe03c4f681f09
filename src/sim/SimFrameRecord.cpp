/*
 * Renders a decoded frame record as one line of text for people to read, with its bytes in
 * hexadecimal.
 */
#include <cstdio>

#include "sim/SimFrame.h"
#include "sim/SimSwitcher.h"

namespace {

std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string out;
    char two[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(two, sizeof two, "%02X", bytes[i]);
        if (i != 0)
            out += ' ';
        out += two;
    }
    return out;
}

}  // namespace

std::string SimFrameRecord::Describe() const
{
    char fields[160];
    std::snprintf(fields, sizeof fields,
                  "%s cmd %02X link %u seq %u addr %u echo %u block %u sub %u len %u",
                  bFromPc ? "PC->SW" : "SW->PC", nCmd, nLink, nSeq, nAddr, nEcho, nBlock, nSub,
                  nLen);
    std::string line = fields;
    // The same length test as in DecodeSimFrame: a short record has no data or verdicts to show,
    // so its raw bytes are printed instead. With a length byte of 3, anything under 17 bytes is
    // short.
    if (bytes.size() < nLen + SIM_FRAME_OVERHEAD)
        return line + " | cut short after " + std::to_string(bytes.size()) + " bytes: " + Hex(bytes);
    line += " | data " + Hex(data);
    line += bChecksumOk ? " | checksum ok" : " | checksum BAD";
    line += bTrailerOk ? ", trailer ok" : ", trailer BAD";
    return line;
}
