// The command line of mq5830-sim.
#pragma once

#include <string>
#include <vector>

#include "sim/SimSwitcher.h"

struct SimOptions {
    bool bTcp = false;
    int nTcpPort = 0;  // 0: a free port
    std::string strBind = "127.0.0.1";
    bool bPty = false;
    bool bListScenarios = false;
    bool bHelp = false;
    SimConfig config;
};

// 1 and the options, or 0 and the reason in `error`.
int ParseSimOptions(const std::vector<std::string>& args, SimOptions& options, std::string& error);
const char* SimUsage();
