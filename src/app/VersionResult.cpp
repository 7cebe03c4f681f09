// The answer to the connection sequence: show an accepted connection as such, or close
// the link and tell the operator why. The sequence itself (the first state poll after an
// accepted version) runs inside the connection.
#include <mutex>

#include "app/AppGlobals.h"
#include "app/AppTexts.h"
#include "app/ZELTO_DlgDlg.h"
#include "controls/GradientProgressCtrl.h"

void CZELTO_DlgDlg::OnVersionResult(HandshakeVerdict verdict) {
    switch (verdict) {
    case HandshakeVerdict::Accepted:
        m_progress->SetPos(2);
        // A lost link that came back ends the trying.
        StopReconnecting();
        return;
    case HandshakeVerdict::SlaveUnit:
        CloseLink();
        ShowMessageBox(SLAVE_VERSION_TEXT);
        return;
    case HandshakeVerdict::SlaveState:
        CloseLink();
        ShowMessageBox(SlaveRefusedText(g_bEnglish));
        return;
    default:
        CloseLink();
        ShowVersionMessage(verdict);
        return;
    }
}

void CZELTO_DlgDlg::ShowVersionMessage(HandshakeVerdict verdict) {
    std::string devTag, swTag;
    {
        const CCommand& command = m_session.Command();
        std::lock_guard<CCriticalSection> lock(command.m_csMainLock);
        devTag = command.m_strDevVerTag;
        swTag = command.m_strSwVerTag;
    }
    const std::string text = VersionMessageText(verdict, g_bEnglish, devTag, swTag);
    if (!text.empty()) ShowMessageBox(text);
}
