// The main window: construction, layout, start-up, the keyboard rule and closing. The
// handlers live beside it (ConnectionPanel.cpp, SwitchPanel.cpp, CommandGenerator.cpp,
// DeviceWatch.cpp) and what the controller shows, with the message boxes, in
// WindowView.cpp; none of them calls back into this file.
#include "app/ZELTO_DlgDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

#include "app/AppGlobals.h"
#include "app/AppTexts.h"
#include "app/ControlIds.h"
#include "app/DialogUnits.h"
#include "controls/BitButton.h"
#include "controls/GradientProgressCtrl.h"
#include "controls/ResourceImages.h"
#include "controls/SxGroupBox.h"
#include "controls/TransparentStatic.h"
#include "platform/SharedValue.h"

namespace {

// The dialog template: 367 x 242 dialog units, Arial 8.
constexpr int DIALOG_WIDTH_DLU = 367;
constexpr int DIALOG_HEIGHT_DLU = 242;
constexpr int COMMAND_COMBO_WIDTH_DLU = 97;

}  // namespace

CZELTO_DlgDlg::CZELTO_DlgDlg(QWidget* parent) : QDialog(parent) {
    m_hIcon = LoadAppIcon();
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(DialogFont(logicalDpiY()));
    setObjectName(QStringLiteral("CZELTO_DlgDlg"));
    CreateControls();
}

CZELTO_DlgDlg::~CZELTO_DlgDlg() {
    // No worker may outlive the window or post to it once it is gone: a close under way
    // is waited for here.
    m_panel.Shutdown();
    StopDeviceWatch();
    qApp->removeEventFilter(this);
}

void CZELTO_DlgDlg::Register(int id, QWidget* widget) {
    widget->setObjectName(QString::number(id));
    m_items[id] = widget;
}

QWidget* CZELTO_DlgDlg::GetDlgItem(int id) const {
    const auto it = m_items.find(id);
    return it == m_items.end() ? nullptr : it->second;
}

void CZELTO_DlgDlg::CreateControls() {
    const DialogBaseUnits units = BaseUnitsOf(font());
    setFixedSize(DluToPixelsX(units, DIALOG_WIDTH_DLU), DluToPixelsY(units, DIALOG_HEIGHT_DLU));
    const WindowTexts& texts = ChineseTexts();
    auto place = [&](QWidget* widget, int id, int x, int y, int w, int h) {
        widget->setGeometry(DluRect(units, x, y, w, h));
        if (id) Register(id, widget);
    };
    // A group box takes its caption and the template's style when it is attached.
    auto group = [&](const char* caption, int id, int x, int y, int w, int h, unsigned int style) {
        auto* box = new CSxGroupBox(this);
        box->setTitle(QString::fromUtf8(caption));
        place(box, id, x, y, w, h);
        box->PreSubclassWindow(style);
        return box;
    };
    auto button = [&](int id, int x, int y, int w, int h) {
        auto* bitButton = new CBitButton(this);
        place(bitButton, id, x, y, w, h);
        bitButton->PreSubclassWindow(BS_PUSHBUTTON);
        return bitButton;
    };
    constexpr unsigned int CENTRED_CAPTION = 0x300;

    // In template order: later controls lie above earlier ones, so every group box lies
    // beneath the controls it frames.
    m_progress = new CGradientProgressCtrl(this);
    place(m_progress, IDC_PROGRESS, 9, 2, 168, 14);
    m_progress->PreSubclassWindow(WS_BORDER);

    m_serialGroup = group(texts.szSerialGroup, IDC_SERIAL_GROUP, 9, 20, 168, 34, CENTRED_CAPTION);
    m_portLabel = new QLabel(QString::fromUtf8(texts.szPortLabel), this);
    place(m_portLabel, IDC_PORT_LABEL, 20, 37, 29, 12);
    m_portCombo = new QComboBox(this);
    m_portCombo->setEditable(true);
    m_portCombo->setInsertPolicy(QComboBox::NoInsert);
    // A drop-down combo's height is its edit field; the template's 30 units are the list.
    place(m_portCombo, IDC_PORT_COMBO, 55, 35, 48, 12);
    m_serialButton = button(IDC_SERIAL_CONNECT, 108, 30, 50, 14);

    m_usbGroup = group(texts.szUsbGroup, IDC_USB_GROUP, 9, 65, 168, 32, CENTRED_CAPTION);
    m_usbButton = button(IDC_USB_CONNECT, 108, 75, 50, 14);

    m_netGroup = group(texts.szNetGroup, IDC_NET_GROUP, 9, 107, 168, 55, CENTRED_CAPTION);
    m_ipLabel = new CTransparentStatic(QString::fromUtf8(texts.szIpLabel), this);
    place(m_ipLabel, IDC_IP_LABEL, 20, 122, 42, 12);
    m_ipAddress = new QLineEdit(this);
    m_ipAddress->setAlignment(Qt::AlignCenter);
    // Takes whatever is typed: the connect click checks it and says what is wrong with it.
    place(m_ipAddress, IDC_IP_ADDRESS, 68, 121, 100, 15);
    m_netButton = button(IDC_NET_CONNECT, 108, 139, 50, 14);

    m_switchFrame = group("", IDC_SWITCH_FRAME, 183, 25, 176, 137, 0);
    m_helpButton = button(IDC_HELP_BUTTON, 193, 43, 50, 14);
    m_logo = new QLabel(this);
    place(m_logo, 0, 296, 30, 53, 49);
    // A bitmap picture control takes the size of its bitmap.
    const QPixmap logo = LoadBitmapResource(IDB_LOGO);
    m_logo->setPixmap(logo);
    if (!logo.isNull()) m_logo->resize(logo.size());
    m_switchButton = button(IDC_SWITCH, 215, 82, 116, 56);

    m_commandGroup = group(texts.szCommandGroup, IDC_COMMAND_GROUP, 9, 171, 350, 65, CENTRED_CAPTION);
    m_commandLabel = new QLabel(QString::fromUtf8(texts.szCommandLabel), this);
    place(m_commandLabel, IDC_COMMAND_LABEL, 18, 188, 65, 8);
    m_commandCombo = new QComboBox(this);
    for (const char* item : texts.szCommandItems) m_commandCombo->addItem(QString::fromUtf8(item));
    // The template's 92 units leave room for "command Status query" beside Windows' narrow
    // drop-down button; the toolkit's button and margins take 8 pixels more, so the box is
    // a few units wider here (the row has nothing else to its right).
    place(m_commandCombo, IDC_COMMAND_COMBO, 89, 185, COMMAND_COMBO_WIDTH_DLU, 12);
    m_codeLabel = new QLabel(QString::fromUtf8(texts.szCodeLabel), this);
    place(m_codeLabel, IDC_CODE_LABEL, 18, 206, 65, 10);
    m_commandCode = new QLineEdit(this);
    m_commandCode->setReadOnly(true);
    place(m_commandCode, IDC_COMMAND_CODE, 89, 203, 92, 14);
    m_returnLabel = new QLabel(QString::fromUtf8(texts.szReturnLabel), this);
    place(m_returnLabel, IDC_RETURN_LABEL, 190, 206, 44, 10);
    m_returnCode = new QLineEdit(this);
    m_returnCode->setReadOnly(true);
    place(m_returnCode, IDC_RETURN_CODE, 237, 203, 110, 14);
    m_legend = new QLabel(QString::fromUtf8(texts.szLegend), this);
    place(m_legend, IDC_LEGEND, 18, 222, 326, 11);

    // The message map.
    connect(m_serialButton, &CBitButton::clicked, this, [this] { OnSerialConnect(); });
    connect(m_usbButton, &CBitButton::clicked, this, [this] { OnUsbConnect(); });
    connect(m_netButton, &CBitButton::clicked, this, [this] { OnNetConnect(); });
    connect(m_switchButton, &CBitButton::clicked, this, [this] { OnSwitch(); });
    connect(m_helpButton, &CBitButton::clicked, this, [this] { OnHelp(); });
    connect(m_commandCombo, &QComboBox::activated, this, [this] { OnCommandSelChange(); });
    // A selection change of the port box does nothing: the connect click reads it.

    // The keyboard rule needs every key press in the window, whichever control has focus.
    qApp->installEventFilter(this);
}

int CZELTO_DlgDlg::OnInitDialog() {
    // The About entry takes the place of the system menu's (see contextMenuEvent).
    setWindowIcon(m_hIcon);

    const std::string currentDir = QDir::currentPath().toStdString();
    m_strHelpPathEn = currentDir + "/PX-HelpEN.pdf";
    m_strHelpPathChs = currentDir + "/PX-HelpCHS.pdf";

    SetupImages();
    ApplyLanguage();
    m_ipAddress->setText(QString::fromStdString(g_strIpAddress));
    ApplyKeptSettings();
    FillPortCombo();
    m_panel.SetIpAddress(g_strIpAddress);
    StartDeviceWatch();
    RefreshSwitch();
    setWindowTitle(QString::fromUtf8(WINDOW_TITLE));
    return 1;
}

void CZELTO_DlgDlg::SetConnectImages(int english) {
    const unsigned int* faces = english ? IDB_CONNECT_EN : IDB_CONNECT_CN;
    const unsigned int disabled = english ? IDB_CONNECT_EN_DISABLED_ENGLISH : IDB_CONNECT_CN_DISABLED;
    for (CBitButton* button : {m_serialButton, m_usbButton, m_netButton}) {
        button->SetBitmaps(faces[0], faces[1], faces[2], faces[3], faces[4], faces[5]);
        button->SetDisabledBitmaps(disabled, disabled);
    }
    const unsigned int* help = english ? IDB_HELP_EN : IDB_HELP_CN;
    m_helpButton->SetBitmaps(help[0], help[1], help[2], 0, 0, 0);
}

void CZELTO_DlgDlg::SetupImages() {
    SetConnectImages(0);
    m_switchButton->SetBitmaps(IDB_SWITCH[0], IDB_SWITCH[1], IDB_SWITCH[2], IDB_SWITCH[3],
                               IDB_SWITCH[4], IDB_SWITCH[5]);
    m_progress->SetPos(0);
    m_ipLabel->SetFontHeight(15);
}

void CZELTO_DlgDlg::ApplyLanguage() {
    SetConnectImages(g_bEnglish);
    if (!g_bEnglish) return;  // the template's texts are the Chinese ones

    const WindowTexts& texts = EnglishTexts();
    m_commandGroup->SetText(QString::fromUtf8(texts.szCommandGroup), false);
    m_commandLabel->setText(QString::fromUtf8(texts.szCommandLabel));
    m_codeLabel->setText(QString::fromUtf8(texts.szCodeLabel));
    m_returnLabel->setText(QString::fromUtf8(texts.szReturnLabel));
    m_legend->setText(QString::fromUtf8(texts.szLegend));
    m_usbGroup->SetText(QString::fromUtf8(texts.szUsbGroup), false);
    m_netGroup->SetText(QString::fromUtf8(texts.szNetGroup), false);
    m_serialGroup->SetText(QString::fromUtf8(texts.szSerialGroup), false);
    m_portLabel->setText(QString::fromUtf8(texts.szPortLabel));
    m_ipLabel->setText(QString::fromUtf8(texts.szIpLabel));
    m_commandCombo->clear();
    for (const char* item : texts.szCommandItems) m_commandCombo->addItem(QString::fromUtf8(item));
}

void CZELTO_DlgDlg::PostMessage(unsigned int message, intptr_t wParam, intptr_t) {
    switch (message) {
    case WM_VERSION_RESULT:
        m_panel.OnHandshake(static_cast<HandshakeVerdict>(wParam), m_panel.LastSnapshot());
        break;
    case WM_DEVICE_STATE:
        m_panel.OnDeviceState(m_panel.LastSnapshot());
        break;
    case WM_LINK_CLOSED:
        m_panel.OnLinkLost(static_cast<int>(wParam), LinkFailure::Other, std::string());
        break;
    default:
        break;
    }
}

void CZELTO_DlgDlg::OnLinkMessage(const std::string& caption, const std::string& text, LinkMessageKind kind) {
    m_panel.OnLinkMessage(caption, text, kind);
}

void CZELTO_DlgDlg::PostMessageBoxEx(const std::string& caption, const std::string& text, unsigned int nType) {
    PanelBoxKind kind = PanelBoxKind::Plain;
    switch (nType & MB_ICONMASK) {
    case MB_ICONERROR:
        kind = PanelBoxKind::Error;
        break;
    case MB_ICONWARNING:
        kind = PanelBoxKind::Warning;
        break;
    case MB_ICONINFORMATION:
        kind = PanelBoxKind::Information;
        break;
    default:
        break;
    }
    m_panel.PostLinkBox(caption, text, kind);
}

bool CZELTO_DlgDlg::eventFilter(QObject* watched, QEvent* e) {
    // Neither Enter nor Escape closes the window or presses a button: the key only takes
    // the focus to the window itself.
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) {
        auto* widget = qobject_cast<QWidget*>(watched);
        const int key = static_cast<QKeyEvent*>(e)->key();
        const bool isEnterOrEscape =
            key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
        if (isEnterOrEscape && widget && (widget == this || isAncestorOf(widget))) {
            // Claiming the shortcut check keeps the key from any button's shortcut.
            if (e->type() == QEvent::ShortcutOverride) e->accept();
            else setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

void CZELTO_DlgDlg::contextMenuEvent(QContextMenuEvent* e) {
    // Linux window managers own the system menu, so the About entry lives in the
    // window's context menu.
    QMenu menu(this);
    QAction* about = menu.addAction(QString::fromUtf8(AboutMenuText(g_bEnglish)));
    QAction* reconnect = menu.addAction(QString::fromUtf8(AutoReconnectMenuText(g_bEnglish)));
    reconnect->setCheckable(true);
    reconnect->setChecked(m_panel.AutoReconnect());
    QAction* chosen = menu.exec(e->globalPos());
    if (chosen == about) OnSysCommand(IDM_ABOUTBOX);
    if (chosen == reconnect) SetAutoReconnect(reconnect->isChecked());
}

void CZELTO_DlgDlg::done(int result) {
    // The window goes at once. An open link's close (the network link's pauses of seconds)
    // and an open under way end behind it, and no lost link is tried again: whoever ran
    // the window waits for that with WaitUntilShutDown before the process ends.
    if (!m_bShutdownBegun) {
        m_bShutdownBegun = true;
        m_panel.BeginShutdown([this] {
            m_bShutDown = true;
            emit shutDown();
        });
    }
    QDialog::done(result);
}

void CZELTO_DlgDlg::WaitUntilShutDown() {
    if (!m_bShutdownBegun) done(result());
    if (m_bShutDown) return;
    // The event loop runs on (the hidden window's news, the end of the close), bounded by
    // the link's own close.
    QEventLoop loop;
    connect(this, &CZELTO_DlgDlg::shutDown, &loop, &QEventLoop::quit);
    loop.exec();
}
