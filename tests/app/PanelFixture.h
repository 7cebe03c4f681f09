// The main window on the simulated switcher, offscreen: the real buttons are clicked and
// the simulator's three front ends answer. Message boxes are captured, not shown.
#pragma once

#include <gtest/gtest.h>

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/SimDemo.h"
#include "app/ZELTO_DlgDlg.h"

class QAbstractButton;
class CBitButton;
class CGradientProgressCtrl;
class CSxGroupBox;

// Creates the one QApplication of the test program (offscreen) on first use.
void EnsureApplication();

// Wakes the waiting test from the simulator's threads through the event loop.
class CWakeRelay : public QObject {
    Q_OBJECT
signals:
    void wake();
};

struct CapturedBox {
    std::string strCaption;
    std::string strText;
    unsigned int nType = 0;  // MB_OK with the box's MB_ICON... value
};

class PanelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds and starts the window (after a test has set the language or the ports).
    void StartWindow(bool withSimulator = true);

    // Runs the event loop until `done` holds or `timeoutMs` passes; checks `done` again
    // whenever the window handled a message or the simulator recorded a frame.
    bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 20000);
    // Lets every event already posted run.
    void ProcessPending();

    void Click(int id);
    CBitButton* Button(int id) const;
    CSxGroupBox* Group(int id) const;
    CGradientProgressCtrl* Progress() const;
    QString Text(int id) const;
    std::vector<CapturedBox> Boxes() const { return m_boxes; }

    // Connects over a link by its button and waits for the accepted version.
    bool Connect(int buttonId);
    // Waits until a close the window began has ended and the panel shows it.
    bool WaitLinkClosed(int timeoutMs = 20000);
    // Disconnects by the open link's button and waits for the close to end.
    bool Disconnect(int buttonId);

    CWakeRelay m_relay;  // outlives the simulator, whose threads post through it
    std::unique_ptr<CSimDemo> m_sim;
    std::unique_ptr<CZELTO_DlgDlg> m_dlg;
    std::vector<CapturedBox> m_boxes;
    CZELTO_DlgDlg::PortLister m_portLister;  // in place of the machine's ports when set
};
