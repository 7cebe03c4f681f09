// The controller with a recording view against a simulated switcher on one link: serial
// over a pseudo-terminal, USB on the simulated HID backend, TCP on 127.0.0.1.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakePanelView.h"
#include "panel/PanelController.h"
#include "sim/SimHidBackend.h"
#include "sim/SimPty.h"
#include "sim/SimSwitcher.h"
#include "sim/SimTcpServer.h"

struct LinkCase {
    const char* szName;
    LinkKind eLink;
    int nLinkType;
    LinkKind eButton;  // the connect button: the kind's own
};

extern const std::vector<LinkCase> kAllLinks;

inline void PrintTo(const LinkCase& link, std::ostream* os) {
    *os << link.szName;
}

class PanelControllerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the simulator's front end for `link` (before the controller is made).
    void StartSimulator(LinkKind link);
    // Makes the controller on the view and the store.
    void MakeController();
    // Presses the connect button of `link`, as the operator does.
    void Press(LinkKind link);
    // Connects over `link` and waits until the version is accepted and the device's state
    // is known.
    bool Connect(LinkKind link);
    bool WaitClosed(int timeoutMs = 20000);
    int DeviceWrites() const;
    // How many version queries reached the device: one per connect that opened.
    int VersionQueries() const;
    // Turns auto-reconnect on, connects over `link`, then makes the device fall silent
    // until the panel is trying to reconnect (between tries).
    void LoseTheLink(LinkKind link);

    CSimSwitcher m_sw;
    std::unique_ptr<CSimPty> m_pty;
    std::unique_ptr<CSimTcpServer> m_tcp;
    std::unique_ptr<CSimHidBackend> m_hid;
    CFakePanelView m_view;
    CMemorySettingsStore m_store;
    std::unique_ptr<CPanelController> m_panel;  // before the simulator goes
};

// The same for each link kind.
class PanelLinkTest : public PanelControllerTest, public ::testing::WithParamInterface<LinkCase> {};
