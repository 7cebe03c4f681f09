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
    // bEventsOnly: the events alone, no frame lines (--events-only); maxEvents: no event
    // after that many (--count; 0 for no limit), though one frame may bring two.
    explicit CMonitorPrinter(bool bJson, bool bEventsOnly = false, int maxEvents = 0)
        : m_bJson(bJson), m_bEventsOnly(bEventsOnly), m_nMaxEvents(maxEvents) {}

    // Prints the frame taken `seconds` after the start, then any event it brings.
    void OnFrame(const CtlFrame& frame, double seconds);
    // How many events have been printed (--count).
    int EventCount() const { return m_nEvents; }

private:
    void PrintEvent(double seconds, const char* name, const std::string& value,
                    const std::optional<std::string>& previous, const std::string& extraJson = {});
    void NoteRole(double seconds, int role);

    bool m_bJson;
    bool m_bEventsOnly;
    int m_nMaxEvents;
    int m_nEvents = 0;
    std::optional<std::string> m_strVersion;  // the tag as last reported
    std::optional<int> m_nRouting;
    std::optional<int> m_nRole;
};
