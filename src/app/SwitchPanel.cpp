// The switch, the device's state and the link's end, the USB device's removal, Help
// and About.
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include <mutex>

#include "app/AboutDlg.h"
#include "app/AppGlobals.h"
#include "app/AppTexts.h"
#include "app/ControlIds.h"
#include "app/ZELTO_DlgDlg.h"
#include "controls/BitButton.h"
#include "platform/SharedValue.h"
#include "protocol/ProtocolState.h"

void CZELTO_DlgDlg::OnSwitch() {
    m_nSwitchState =
        LoadShared(g_byStateDesired[STATE_ROUTING]) == ROUTING_A ? ROUTING_B : ROUTING_A;
    m_switchButton->SetState(m_nSwitchState);
    // The open link's worker writes the new block at its next cycle.
    RequestSwitch(m_nSwitchState);
}

void CZELTO_DlgDlg::OnDeviceState(intptr_t, intptr_t) {
    // An atomic read: the window never waits for the lock where it only reads the role.
    const unsigned char role = LoadShared(g_byStateDesired[STATE_ROLE]);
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
    const QString removed = QString::fromStdString(data->strDevicePath);
    QString ours;
    {
        // The USB worker sets the path when it finds the device, under the lock.
        std::lock_guard<CCriticalSection> lock(g_csMainLock);
        ours = QString::fromStdString(m_session.Usb().DevicePath());
    }
    if (!ours.isEmpty() && removed.compare(ours, Qt::CaseInsensitive) == 0 &&
        LoadShared(g_bUsbDeviceOpen) == 1)
        StoreShared(g_bUsbDeviceOpen, 0);
    return 1;
}

void CZELTO_DlgDlg::OnHelp() {
    g_strAppDisplayName = InformationCaption(g_bEnglish);
    // The desktop's file opener, given a file URL: no shell ever parses the path.
    bool opened = false;
    if (QFileInfo::exists(QString::fromStdString(m_strHelpPathChs))) {
        opened = m_helpOpener
                     ? m_helpOpener(m_strHelpPathChs)
                     : QDesktopServices::openUrl(
                           QUrl::fromLocalFile(QString::fromStdString(m_strHelpPathChs)));
    }
    if (!opened) ShowMessageBox(HelpMissingText(g_bEnglish));
}

void CZELTO_DlgDlg::OnSysCommand(unsigned int id) {
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about(this);
        about.exec();
    }
}
