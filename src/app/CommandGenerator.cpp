// The command generator: shows the byte strings a central-control system sends to the
// switcher and the answers it gets. It sends nothing.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "app/AppTexts.h"
#include "app/ZELTO_DlgDlg.h"
#include "controls/BitButton.h"

void CZELTO_DlgDlg::RefreshSwitch() { ShowRouting(m_panel.Routing()); }

// The device's routing, as the controller tells it: the switch's face, and the command
// generator back at its first item.
void CZELTO_DlgDlg::ShowRouting(int routing) {
    m_switchButton->SetState(routing);
    m_nCommandSel = 0;
    m_commandCombo->setCurrentIndex(0);
    UpdateCommandTexts();
}

void CZELTO_DlgDlg::OnCommandSelChange() {
    m_nCommandSel = m_commandCombo->currentIndex();
    UpdateCommandTexts();
}

void CZELTO_DlgDlg::UpdateCommandTexts() {
    if (m_nCommandSel < 0 || m_nCommandSel >= COMMAND_ITEM_COUNT) {
        m_commandCode->clear();
        m_returnCode->clear();
        return;
    }
    const CommandCodes& codes = CommandCodesFor(m_nCommandSel);
    m_legend->setVisible(codes.bShowLegend);
    m_commandCode->setText(QString::fromUtf8(codes.szCode));
    m_returnCode->setText(QString::fromUtf8(codes.szReturn));
}
