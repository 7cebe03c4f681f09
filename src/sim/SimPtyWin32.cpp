// The pseudo-terminal front end does not exist on Windows (a PC's COM port there is a
// driver's): Start fails, and mq5830-sim.exe refuses --pty before it gets that far.
#include "sim/SimPty.h"

CSimPty::CSimPty(CSimSwitcher& sw) : m_sw(sw) {}
CSimPty::~CSimPty() = default;
int CSimPty::Start() {
    return 0;
}
std::string CSimPty::PcPath() const {
    return {};
}
std::string CSimPty::PcPortName() const {
    return {};
}
void CSimPty::Stop() {}
void CSimPty::Hangup() {}
