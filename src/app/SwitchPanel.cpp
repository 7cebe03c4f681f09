// The switch, the device's state and the link's end, the USB device's removal, Help
// and About.
#include <mutex>

#include "app/AboutDlg.h"
#include "app/AppGlobals.h"
#include "app/AppTexts.h"
#include "app/ControlIds.h"
#include "app/HelpDocument.h"
#include "app/ZELTO_DlgDlg.h"
#include "controls/BitButton.h"
#include "platform/SharedValue.h"

void CZELTO_DlgDlg::OnSwitch() {
    m_nSwitchState =
        LoadShared(Command().m_byStateDesired[STATE_ROUTING]) == ROUTING_A ? ROUTING_B : ROUTING_A;
    m_switchButton->SetState(m_nSwitchState);
    // The open link's worker writes the new block at its next cycle, once the device's
    // state is known.
    m_session.RequestSwitch(m_nSwitchState);
}

void CZELTO_DlgDlg::OnDeviceStateMessage(intptr_t, intptr_t) {
    // An atomic read: the window never waits for the lock where it only reads the role.
    const unsigned char role = LoadShared(Command().m_byStateDesired[STATE_ROLE]);
    if (role != 0) {
        RefreshSwitch();
        return;
    }
    CloseLink();
    ShowMessageBox(SlaveRefusedText(g_bEnglish));
}

void CZELTO_DlgDlg::OnLinkClosed(intptr_t, intptr_t) {
    m_bClosingLostLink = true;
    if (!CloseLink()) m_bClosingLostLink = false;
}

int CZELTO_DlgDlg::OnDeviceChange(unsigned int event, const DeviceBroadcast* data) {
    if (event != DBT_DEVICEREMOVECOMPLETE || !data ||
        data->nDeviceType != DBT_DEVTYP_DEVICEINTERFACE)
        return 1;
    m_session.Usb().ForgetDevice(data->strDevicePath);
    return 1;
}

void CZELTO_DlgDlg::OnHelp() {
    g_strAppDisplayName = InformationCaption(g_bEnglish);
    OpenHelpDocument(g_bEnglish, g_bEnglish ? m_strHelpPathEn : m_strHelpPathChs, m_helpOpener,
                     this, [this](const std::string& text) { ShowMessageBox(text); });
}

void CZELTO_DlgDlg::OnSysCommand(unsigned int id) {
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about(this);
        about.exec();
    }
}
