// What monitor prints: every frame as it is taken, and beside the frames the events they
// mean, so a script need not read data bytes: the version the device reports, and each
// change of the routing and of the unit role (the first report of each counts as one,
// with no previous value). Events come only from the device's valid block answers.
//   text:  "   0.153 DEV->PC 53 block ..."     "   0.153 event routing B->C (was A->C)"
//   JSON:  {"t":0.153,"event":"frame",...}
//   {"t":0.153,"event":"routing","routing":"B->C","previous":"A->C"}
#pragma once

#include <optional>
#include <string>

#include "FrameDecoder.h"

class CMonitorPrinter {
public:
    explicit CMonitorPrinter(bool bJson) : m_bJson(bJson) {}

    // Prints the frame taken `seconds` after the start, then any event it brings.
    void OnFrame(const CtlFrame& frame, double seconds);

private:
    void PrintEvent(double seconds, const char* name, const std::string& value,
                    const std::optional<std::string>& previous, const std::string& extraJson = {});
    void NoteRole(double seconds, int role);

    bool m_bJson;
    std::optional<std::string> m_strVersion;  // the tag as last reported
    std::optional<int> m_nRouting;
    std::optional<int> m_nRole;
};
