// The answer to the version check: accept the connection and poll the device's state,
// or close the link and tell the operator why.
#include <mutex>

#include "app/AppGlobals.h"
#include "app/AppTexts.h"
#include "app/ZELTO_DlgDlg.h"
#include "controls/GradientProgressCtrl.h"
#include "platform/Trace.h"
#include "protocol/Handshake.h"
#include "protocol/Messages.h"
#include "protocol/ProtocolState.h"
#include "protocol/SendData.h"

void CZELTO_DlgDlg::OnVersionResult(int code) {
    if (code != VERSION_OK) {
        CloseLink();
        ShowVersionMessage(code);
        return;
    }
    bool host = false;
    {
        Trace("主线程 锁定前\n");
        std::lock_guard<CCriticalSection> lock(g_csMainLock);
        Trace("主线程 锁定\n");
        host = g_byDevVersion[VER_ROLE] != 0;
        if (host) {
            // The device copy takes the desired block, so the worker's next cycle polls
            // instead of writing; the poll and the copy are seen together.
            BeginStatePolling(m_command);
            m_progress->SetPos(2);
        }
    }
    // A lost link that came back ends the trying.
    if (host) StopReconnecting();
    if (!host) {
        CloseLink();
        ShowMessageBox(SLAVE_VERSION_TEXT);
    }
}

void CZELTO_DlgDlg::ShowVersionMessage(int code) {
    std::string devTag, swTag;
    {
        std::lock_guard<CCriticalSection> lock(g_csMainLock);
        devTag = g_strDevVerTag;
        swTag = g_strSwVerTag;
    }
    const std::string text = VersionMessageText(code, g_bEnglish, devTag, swTag);
    if (!text.empty()) ShowMessageBox(text);
}
