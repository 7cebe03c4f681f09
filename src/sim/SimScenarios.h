// The fault scenarios of the simulated switcher, one table that tests and the program
// select by name. A scenario shapes the normal answer to each request (or withholds it),
// and may change what the unit is (a slave, another version tag, a front-panel switch).
#pragma once

#include <string>
#include <vector>

#include "sim/SimFrame.h"
#include "protocol/DeviceProfile.h"

// One request's answer as a scenario may shape it.
struct SimTurn {
    int nParam = 0;          // the scenario's N or delay (its default when 0 was given)
    int nFrame = 0;          // requests since the scenario was chosen, this one included
    int nConnectionFrame = 0;  // the same since the front end's last ResetReceiver
    SimFrame answer;         // the normal answer, with the request's link, seq, addr, echo
    bool bAnswer = true;     // false: say nothing
    bool bDrop = false;      // drop the connection instead of answering
    std::vector<uint8_t> garbage;  // bytes sent before the answer
    bool bBadChecksum = false;
    bool bBadTrailer = false;
    size_t nCutAfter = 0;    // only the answer's first bytes go out (0: all of them)
    enum class Pacing { Whole, Split, ByteByByte } pacing = Pacing::Whole;
};

struct SimScenario {
    const char* szName;
    const char* szDescription;
    int nDefaultParam;          // used when the scenario is chosen with param 0 (0: none)
    bool bSlave;                // the unit reports role 0 in both blocks
    const char* szVersionTag;   // the first nine bytes of the version block
    bool bFrontPanel;           // routing flips by itself nParam ms after the first request
    void (*shape)(SimTurn& turn);  // null: the normal answer
};

const std::vector<SimScenario>& SimScenarioTable();
// The row named `name`, or null.
const SimScenario* FindSimScenario(const std::string& name);
