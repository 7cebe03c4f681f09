// The switch, the USB device's removal, Help and About.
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
    // The face turns at once; the open link writes the choice once the device's state is
    // known.
    m_nSwitchState = m_panel.OnSwitch();
    m_switchButton->SetState(m_nSwitchState);
}

int CZELTO_DlgDlg::OnDeviceChange(unsigned int event, const DeviceBroadcast* data) {
    if (event != DBT_DEVICEREMOVECOMPLETE || !data ||
        data->nDeviceType != DBT_DEVTYP_DEVICEINTERFACE)
        return 1;
    m_panel.OnDeviceRemoved(data->strDevicePath);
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
