/*
 * Derives events by comparing what the device reports with what it reported last. OnFrame prints
 * the frame, then reads a version or state block from it; both carry the role, so they share one
 * remembered value through NoteRole. PrintEvent needs the old value as "previous", so each member
 * is updated only after that call.
 */
#include "MonitorPrinter.h"

#include <cstdio>

#include "CtlOutput.h"
#include "protocol/DeviceText.h"
#include "protocol/LinkBuffer.h"
#include "protocol/VersionBlock.h"

namespace {

const char* RoleWord(int role) {
    return role ? "host" : "slave";
}

}  // namespace

void CMonitorPrinter::OnFrame(const CtlFrame& f, double seconds) {
    if (!m_bEventsOnly) {
        // FrameJson returns a complete object; skipping its opening brace lets its members
        // continue the object begun here with "t" and "event".
        if (m_bJson)
            std::printf("{\"t\":%.3f,\"event\":\"frame\",%s\n", seconds, FrameJson(f).c_str() + 1);
        else
            std::printf("%8.3f %s\n", seconds, DescribeFrame(f).c_str());
    }

    if (!f.bFromPc && f.IsValid() && f.nCmd == RSP_BLOCK) {
        if (f.nBlock == BLOCK_VERSION && f.data.size() >= static_cast<size_t>(VER_BLOCK_SIZE)) {
            const std::string tag = VersionTagOf(f.data.data(), f.data.size());
            // An empty optional differs from every string, even an empty tag, so the first report
            // prints.
            if (m_strVersion != tag) {
                const std::string bytes = VersionFields(tag)[1].strValue;
                PrintEvent(seconds, "version", tag, m_strVersion,
                           ",\"version_bytes\":\"" + bytes + "\"");
                m_strVersion = tag;
            }
            NoteRole(seconds, f.data[VER_ROLE] != 0);
        } else if (f.nBlock == BLOCK_STATE && f.data.size() > static_cast<size_t>(STATE_ROLE)) {
            // Reduced to 0 or 1 before comparing, so a byte going from 1 to 2 is no change.
            const int routing = f.data[STATE_ROUTING] ? 1 : 0;
            if (m_nRouting != routing) {
                PrintEvent(seconds, "routing", RoutingText(routing),
                           m_nRouting ? std::optional<std::string>(RoutingText(*m_nRouting))
                                      : std::nullopt);
                m_nRouting = routing;
            }
            NoteRole(seconds, f.data[STATE_ROLE] != 0);
        }
    }
    FlushOutput();
}

void CMonitorPrinter::NoteRole(double seconds, int role) {
    if (m_nRole == role) return;
    PrintEvent(seconds, "role", RoleWord(role),
               m_nRole ? std::optional<std::string>(RoleWord(*m_nRole)) : std::nullopt);
    m_nRole = role;
}

void CMonitorPrinter::PrintEvent(double seconds, const char* name, const std::string& value,
                                 const std::optional<std::string>& previous,
                                 const std::string& extraJson) {
    // Past the limit the callers still update their remembered values. With a limit of 3 and 2
    // printed, a state frame changing both routing and role prints only the routing, which is
    // compared first.
    if (m_nMaxEvents != 0 && m_nEvents >= m_nMaxEvents)
        return;
    ++m_nEvents;
    if (m_bJson) {
        std::printf("{\"t\":%.3f,\"event\":\"%s\",\"%s\":%s,\"previous\":%s%s}\n", seconds, name,
                    name, JsonString(value).c_str(),
                    previous ? JsonString(*previous).c_str() : "null", extraJson.c_str());
    } else {
        std::printf("%8.3f event %s %s%s\n", seconds, name, DeviceTextPrintable(value).c_str(),
                    previous ? (" (was " + DeviceTextPrintable(*previous) + ")").c_str() : "");
    }
}
