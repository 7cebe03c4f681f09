// The window without a device: start-up, texts in both languages, the command generator,
// the keyboard rule, Help, the USB removal notice and the port box.
#include <gmock/gmock.h>

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "../links/LinkTestPeer.h"
#include "PanelFixture.h"
#include "app/WindowTestPeer.h"
#include "app/AboutDlg.h"
#include "app/AppGlobals.h"
#include "app/ControlIds.h"
#include "controls/BitButton.h"
#include "controls/GradientProgressCtrl.h"
#include "controls/SxGroupBox.h"
#include "links/UsbPort.h"
#include "platform/SharedValue.h"
#include "ConnectionTestPeer.h"

namespace {

QComboBox* Combo(CZELTO_DlgDlg& dlg, int id) { return qobject_cast<QComboBox*>(dlg.GetDlgItem(id)); }

QStringList Items(QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items;
}

}  // namespace

TEST_F(PanelTest, StartsWithTheTemplatesLook) {
    ClearPanelSettings();  // nothing kept: the template's address shows; nothing is clicked
    StartWindow(false);
    EXPECT_EQ(m_dlg->windowTitle(), "PX-SV1.00");
    EXPECT_EQ(Text(IDC_IP_ADDRESS), "10.10.100.254");
    EXPECT_EQ(Text(IDC_COMMAND_CODE), "6a 6a 6a 01 01 01");
    EXPECT_EQ(Text(IDC_RETURN_CODE), "6a 6a 6a 01 N1 N2");
    EXPECT_FALSE(m_dlg->GetDlgItem(IDC_LEGEND)->isHidden());
    EXPECT_EQ(Text(IDC_SERIAL_GROUP), "串口连接");
    EXPECT_EQ(Text(IDC_PORT_LABEL), "端口：");
    EXPECT_EQ(Progress()->GetPos(), 0);
    EXPECT_EQ(Button(IDC_SWITCH)->GetState(), 0);
    for (int id : {IDC_SERIAL_CONNECT, IDC_USB_CONNECT, IDC_NET_CONNECT}) {
        EXPECT_TRUE(Button(id)->isEnabled());
        EXPECT_EQ(Button(id)->GetState(), 0);
        EXPECT_EQ(Button(id)->CurrentBitmap(), 2011u);
    }
    EXPECT_EQ(Group(IDC_SERIAL_GROUP)->GetAlignment(), SXGB_ALIGN_CENTER);
    EXPECT_EQ(CConnectionTestPeer::Command(m_dlg->Session()).Observer(), &CWindowTestPeer::Panel(*m_dlg));  // the window's controller hears the link
    EXPECT_EQ(CWindowTestPeer::HelpPathChs(*m_dlg), QDir::currentPath().toStdString() + "/PX-HelpCHS.pdf");
    EXPECT_EQ(CWindowTestPeer::HelpPathEn(*m_dlg), QDir::currentPath().toStdString() + "/PX-HelpEN.pdf");
}

TEST_F(PanelTest, CommandGeneratorShowsEachItemsCodes) {
    struct Case {
        int nItem;
        const char* szCode;
        const char* szReturn;
        bool bLegend;
    };
    const Case cases[] = {
        {2, "6a 6a 6a 02 00 01", "6a 6a 6a 02 00 00", false},
        {1, "6a 6a 6a 02 00 00", "6a 6a 6a 02 00 00", false},
        {0, "6a 6a 6a 01 01 01", "6a 6a 6a 01 N1 N2", true},
    };
    StartWindow(false);
    QComboBox* commands = Combo(*m_dlg, IDC_COMMAND_COMBO);
    EXPECT_EQ(Items(commands), QStringList({"状态查询", "A->C状态", "B->C状态"}));
    for (const Case& c : cases) {
        commands->setCurrentIndex(c.nItem);
        CWindowTestPeer::OnCommandSelChange(*m_dlg);
        EXPECT_EQ(Text(IDC_COMMAND_CODE), c.szCode);
        EXPECT_EQ(Text(IDC_RETURN_CODE), c.szReturn);
        EXPECT_EQ(!m_dlg->GetDlgItem(IDC_LEGEND)->isHidden(), c.bLegend) << c.nItem;
    }
    commands->setCurrentIndex(-1);
    CWindowTestPeer::OnCommandSelChange(*m_dlg);
    EXPECT_TRUE(Text(IDC_COMMAND_CODE).isEmpty());
    EXPECT_TRUE(Text(IDC_RETURN_CODE).isEmpty());
}

TEST_F(PanelTest, EnterAndEscapeNeverCloseTheWindow) {
    StartWindow(false);
    QWidget* edit = m_dlg->GetDlgItem(IDC_IP_ADDRESS);
    // Should a key ever press the network button, it must reach nothing but this machine.
    qobject_cast<QLineEdit*>(edit)->setText(QStringLiteral("127.0.0.1"));
    // A picture button the keyboard brought the focus to takes Space, never Enter.
    QWidget* button = m_dlg->GetDlgItem(IDC_NET_CONNECT);
    for (QWidget* target : {static_cast<QWidget*>(m_dlg.get()), edit, button}) {
        target->setFocus(Qt::TabFocusReason);
        for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &press);
            ProcessPending();
            EXPECT_TRUE(m_dlg->isVisible()) << key;
            EXPECT_EQ(m_dlg->result(), 0);
        }
    }
    EXPECT_EQ(Text(IDC_IP_ADDRESS), "127.0.0.1");
    EXPECT_EQ(m_dlg->LinkType(), LINK_NONE);  // no key pressed a connect button
}

TEST_F(PanelTest, SwitchWithoutALinkFlipsTheDesiredRouting) {
    StartWindow(false);
    Click(IDC_SWITCH);
    EXPECT_EQ(Button(IDC_SWITCH)->GetState(), 1);
    EXPECT_EQ(CConnectionTestPeer::Snapshot(m_dlg->Session()).nRouting, 1);
    EXPECT_EQ(CConnectionTestPeer::Snapshot(m_dlg->Session()).bSwitchPending, 1);
    Click(IDC_SWITCH);
    EXPECT_EQ(Button(IDC_SWITCH)->GetState(), 0);
    EXPECT_EQ(CConnectionTestPeer::Snapshot(m_dlg->Session()).nRouting, 0);
    EXPECT_EQ(CConnectionTestPeer::Snapshot(m_dlg->Session()).bSwitchPending, 1);
}

TEST_F(PanelTest, EnglishTextsAndImages) {
    g_bEnglish = 1;
    StartWindow(false);
    EXPECT_EQ(Text(IDC_SERIAL_GROUP), "RS485 CONNECTION");
    EXPECT_EQ(Text(IDC_USB_GROUP), "USB CONNECTIO");
    EXPECT_EQ(Text(IDC_NET_GROUP), "NetWork CONNECTION");
    EXPECT_EQ(Text(IDC_COMMAND_GROUP), "Central control command generator");
    EXPECT_EQ(Text(IDC_PORT_LABEL), "COM");
    EXPECT_EQ(Text(IDC_IP_LABEL), "IP");
    EXPECT_EQ(Text(IDC_COMMAND_LABEL), "Central control");
    EXPECT_EQ(Text(IDC_CODE_LABEL), "Central control code ");
    EXPECT_EQ(Text(IDC_RETURN_LABEL), "Return code");
    EXPECT_EQ(Text(IDC_LEGEND), "Return code N1:00:Host status ,01:Slave status    N2:00:A->C   01:B->C");
    EXPECT_EQ(Items(Combo(*m_dlg, IDC_COMMAND_COMBO)),
              QStringList({"command Status query", "A->C status", "B->C status"}));
    EXPECT_EQ(Button(IDC_NET_CONNECT)->CurrentBitmap(), 2021u);
    EXPECT_EQ(Button(IDC_HELP_BUTTON)->CurrentBitmap(), 2003u);
    EXPECT_EQ(Text(IDC_COMMAND_CODE), "6a 6a 6a 01 01 01");

    // The boxes speak English too.
    CWindowTestPeer::ShowOpenError(*m_dlg, LINK_USB);
    CWindowTestPeer::ShowOpenError(*m_dlg, LINK_NETWORK);
    CWindowTestPeer::ShowVersionMessage(*m_dlg, HandshakeVerdict::TagMissing);
    ASSERT_EQ(Boxes().size(), 3u);
    EXPECT_EQ(Boxes()[0].strText, "Unable to Open USB");
    EXPECT_EQ(Boxes()[1].strText, "Unable to Open NetWork");
    EXPECT_NE(Boxes()[2].strText.find("did not report a version"), std::string::npos);
}

namespace {

bool HasChinese(const QString& text) {
    for (QChar ch : text)
        if ((ch.unicode() >= 0x3000 && ch.unicode() <= 0x9FFF) || (ch.unicode() >= 0xFF00 && ch.unicode() <= 0xFFEF))
            return true;
    return false;
}

// Every text the window shows: labels, edit boxes, group captions, combo items, the title.
QStringList ShownTexts(CZELTO_DlgDlg& dlg) {
    QStringList texts{dlg.windowTitle()};
    for (QLabel* label : dlg.findChildren<QLabel*>()) texts << label->text();
    for (QLineEdit* edit : dlg.findChildren<QLineEdit*>()) texts << edit->text();
    for (CSxGroupBox* group : dlg.findChildren<CSxGroupBox*>()) texts << group->GetTitle();
    for (QComboBox* combo : dlg.findChildren<QComboBox*>()) texts << Items(combo);
    return texts;
}

// The entries of the window's context menu, read while it is open, then closed unchosen.
QStringList ContextMenuTexts(CZELTO_DlgDlg& dlg) {
    QStringList texts;
    QTimer::singleShot(0, &dlg, [&texts] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (QAction* action : menu->actions()) texts << action->text();
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), dlg.mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(&dlg, &event);
    return texts;
}

}  // namespace

// While a link is open the other connect buttons are greyed: in English their face carries
// English words (2027), in Chinese the set's own (2010). The menu and the About box follow
// the language; in English nothing Chinese is left on screen.
TEST_F(PanelTest, EachLanguageKeepsToItselfWithALinkOpen) {
    struct Case {
        int nEnglish;
        unsigned int nDisabledFace;
        const char* szAbout;
        const char* szAboutCaption;
        const char* szOk;
    };
    const Case cases[] = {
        {1, 2027, "&About MQ5830...", "About MQ5830", "OK"},
        {0, 2010, "关于 MQ5830(&A)...", "关于 MQ5830", "确定"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nEnglish);
        g_bEnglish = c.nEnglish;
        StartWindow();
        ASSERT_TRUE(Connect(IDC_NET_CONNECT));
        for (int id : {IDC_SERIAL_CONNECT, IDC_USB_CONNECT}) {
            EXPECT_FALSE(Button(id)->isEnabled()) << id;
            EXPECT_EQ(Button(id)->CurrentBitmap(), c.nDisabledFace) << id;
        }
        const QStringList menu = ContextMenuTexts(*m_dlg);
        ASSERT_EQ(menu.size(), 2);
        EXPECT_EQ(menu[0], QString::fromUtf8(c.szAbout));

        {
            CAboutDlg about;  // as the menu shows it
            EXPECT_EQ(about.windowTitle(), QString::fromUtf8(c.szAboutCaption));
            auto* ok = about.findChild<QPushButton*>(QStringLiteral("1"));
            ASSERT_NE(ok, nullptr);
            EXPECT_EQ(ok->text(), QString::fromUtf8(c.szOk));
            if (c.nEnglish) {
                QStringList texts = ShownTexts(*m_dlg) + menu;
                texts << about.windowTitle();
                for (QLabel* label : about.findChildren<QLabel*>()) texts << label->text();
                for (const QString& text : texts) EXPECT_FALSE(HasChinese(text)) << text.toStdString();
            }
        }
        ASSERT_TRUE(Disconnect(IDC_NET_CONNECT));
        m_dlg.reset();
        m_sim.reset();
    }
}

// Help opens the document of the window's language from the start-up folder, says so in
// that language when it is missing or nothing opens it, and from then on every box carries
// the caption "Information" / "信息". (The installed folder and the desktop's opener are in
// help_test.cpp.)
TEST_F(PanelTest, HelpOpensTheDocumentOfTheLanguageOrSaysWhatIsWrong) {
    struct Case {
        int nEnglish;
        const char* szFile;
        const char* szMissing;
        const char* szNoViewer;
        const char* szCaption;
    };
    const Case cases[] = {
        {0, "PX-HelpCHS.pdf", "没有发现帮助文件!", "没有能打开帮助文件的程序", "信息"},
        {1, "PX-HelpEN.pdf", "Not Find Help File", "No program on this computer opens the help file",
         "Information"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szFile);
        g_bEnglish = c.nEnglish;
        m_boxes.clear();
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        StartWindow(false);
        QDir::setCurrent(previous);
        std::vector<std::string> opened;
        bool bViewer = true;
        CWindowTestPeer::SetHelpOpener(*m_dlg, [&](const std::string& path) {
            opened.push_back(path);
            return bViewer;
        });

        Click(IDC_HELP_BUTTON);
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0].strText, c.szMissing);
        EXPECT_EQ(Boxes()[0].strCaption, c.szCaption);
        EXPECT_TRUE(opened.empty());
        CWindowTestPeer::ShowOpenError(*m_dlg, LINK_COM);  // every later box carries the new caption
        EXPECT_EQ(Boxes()[1].strCaption, c.szCaption);

        // Both documents are there: the language's own is opened.
        for (const char* name : {"PX-HelpCHS.pdf", "PX-HelpEN.pdf"}) {
            QFile help(dir.path() + "/" + name);
            ASSERT_TRUE(help.open(QIODevice::WriteOnly));
        }
        Click(IDC_HELP_BUTTON);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], dir.path().toStdString() + "/" + c.szFile);
        EXPECT_EQ(Boxes().size(), 2u);

        bViewer = false;
        Click(IDC_HELP_BUTTON);
        ASSERT_EQ(Boxes().size(), 3u);
        EXPECT_THAT(Boxes()[2].strText, ::testing::HasSubstr(c.szNoViewer));
        EXPECT_THAT(Boxes()[2].strText, ::testing::HasSubstr(opened.back()));
        m_dlg.reset();
    }
}

TEST_F(PanelTest, RemovalOfTheOpenUsbDeviceOnlyIsNoted) {
    StartWindow(false);
    CLinkTestPeer::SetDevicePath(CConnectionTestPeer::Usb(m_dlg->Session()), "/dev/hidraw3");
    CLinkTestPeer::SetDeviceOpen(CConnectionTestPeer::Usb(m_dlg->Session()), 1);
    const DeviceBroadcast other{DBT_DEVTYP_DEVICEINTERFACE, "/dev/hidraw4"};
    const DeviceBroadcast ours{DBT_DEVTYP_DEVICEINTERFACE, "/DEV/HIDRAW3"};
    const DeviceBroadcast notInterface{2, "/dev/hidraw3"};

    EXPECT_EQ(CWindowTestPeer::OnDeviceChange(*m_dlg, DBT_DEVICEREMOVECOMPLETE, &other), 1);
    EXPECT_EQ(CWindowTestPeer::OnDeviceChange(*m_dlg, DBT_DEVICEREMOVECOMPLETE, &notInterface), 1);
    EXPECT_EQ(CWindowTestPeer::OnDeviceChange(*m_dlg, DBT_DEVICEARRIVAL, &ours), 1);
    EXPECT_EQ(CConnectionTestPeer::Usb(m_dlg->Session()).DeviceOpen(), 1);
    EXPECT_EQ(CWindowTestPeer::OnDeviceChange(*m_dlg, DBT_DEVICEREMOVECOMPLETE, &ours), 1);
    EXPECT_EQ(CConnectionTestPeer::Usb(m_dlg->Session()).DeviceOpen(), 0);
    CLinkTestPeer::SetDeviceOpen(CConnectionTestPeer::Usb(m_dlg->Session()), 0);
    CLinkTestPeer::SetDevicePath(CConnectionTestPeer::Usb(m_dlg->Session()), "");
}

// The port box lists the ports sorted, prefers a USB port, and finds a port again by
// its whole name (ttyUSB1 is not ttyUSB12).
TEST_F(PanelTest, PortBoxChoosesByWholeNameThenUsb) {
    struct Case {
        const char* szName;
        std::vector<SerialPortEntry> ports;
        std::string strPreferred;
        const char* szSelected;
    };
    const Case cases[] = {
        {"usb preferred", {{"/dev/ttyS4", "ttyS4", "ttyS4", 0, ""}, {"/dev/ttyACM1", "ttyACM1", "ttyACM1", 1, ""}},
         "", "ttyACM1"},
        {"whole name", {{"/dev/ttyUSB12", "ttyUSB12", "ttyUSB12", 1, ""}, {"/dev/ttyUSB1", "ttyUSB1", "ttyUSB1", 1, ""}},
         "ttyUSB1", "ttyUSB1"},
        {"case-insensitive", {{"/dev/ttyXY", "ttyXY", "ttyXY", 0, ""}}, "TTYXY", "ttyXY"},
    };
    // Only the case's ports: the machine's own would be listed too.
    for (const Case& c : cases) {
        m_dlg = std::make_unique<CZELTO_DlgDlg>();
        CWindowTestPeer::SetPortLister(*m_dlg, [](SerialPortList& ports) { ports.clear(); });
        for (const SerialPortEntry& entry : c.ports) m_dlg->AddExtraPort(entry);
        m_dlg->SetPreferredPort(c.strPreferred);
        CWindowTestPeer::FillPortCombo(*m_dlg);
        QComboBox* ports = Combo(*m_dlg, IDC_PORT_COMBO);
        EXPECT_EQ(ports->currentText().toStdString(), c.szSelected) << c.szName;
        const QStringList items = Items(ports);
        QStringList sorted = items;
        sorted.sort(Qt::CaseInsensitive);
        EXPECT_EQ(items, sorted) << c.szName;
    }
}

// With no serial port on the machine the box holds "NULL" and a serial connect fails.
// The machine's own ports do not matter: the listing is replaced by one that finds none,
// and by one that fails (a listing error counts as no ports).
TEST_F(PanelTest, NoSerialPortsShowsNull) {
    m_portLister = [](SerialPortList& ports) { ports.clear(); };
    StartWindow(false);
    EXPECT_EQ(Items(Combo(*m_dlg, IDC_PORT_COMBO)), QStringList({"NULL"}));
    Click(IDC_SERIAL_CONNECT);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].strText, "不能打开串口");
    EXPECT_EQ(CWindowTestPeer::Panel(*m_dlg).SerialPath(), "/dev/NULL");
    EXPECT_EQ(m_dlg->LinkType(), LINK_NONE);

    m_portLister = [](SerialPortList&) { throw CSerialListError("no listing"); };
    StartWindow(false);
    EXPECT_EQ(Items(Combo(*m_dlg, IDC_PORT_COMBO)), QStringList({"NULL"}));
}

TEST(AboutTest, ShowsItsFixedTextsAndClosesWithOk) {
    EnsureApplication();
    CAboutDlg about;
    EXPECT_EQ(about.windowTitle(), "关于 MQ5830");
    QStringList texts;
    for (QLabel* label : about.findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains("MQ5830 1.0 版"));
    auto* ok = about.findChild<QPushButton*>(QStringLiteral("1"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "确定");
    about.show();
    ok->click();
    EXPECT_EQ(about.result(), QDialog::Accepted);
    EXPECT_FALSE(about.isVisible());
}
