// A switcher or serial port that is there but closed to this user: the open-error box
// keeps its text as the first line and says what to do below it, in the window's language.
#include <QComboBox>

#include <pty.h>
#include <unistd.h>

#include <string>

#include "../links/DeniedAccess.h"
#include "PanelFixture.h"
#include "app/AppGlobals.h"
#include "app/ControlIds.h"
#include "platform/HidDevice.h"
#include "sim/SimHidBackend.h"
#include "sim/SimSwitcher.h"

namespace {

// bEnglish goes into g_bEnglish before the window starts. The two texts must be whole messages,
// because they are matched as the first line of a denied box and, for serial, as the entire box of
// an absent port.
struct LanguageCase {
    int bEnglish;
    const char* szUsbText;
    const char* szSerialText;
    const char* szUsbAdvice;     // a phrase of the udev advice
    const char* szSerialAdvice;  // a phrase of the group advice
};

const LanguageCase kLanguages[] = {
    {1, "Unable to Open USB", "Unable to Open COM-Port", "Install the udev rule", "Join the group"},
    {0, "不能打开USB", "不能打开串口", "请安装 udev 规则", "请加入拥有它的用户组"},
};

// rfind with start position 0 can match nowhere but at the head, so text that merely contains the
// phrase later fails.
bool StartsWith(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }

}  // namespace

TEST_F(PanelTest, UsbSwitcherClosedToTheUserGetsTheUdevAdvice) {
    for (const LanguageCase& lang : kLanguages) {
        g_bEnglish = lang.bEnglish;
        StartWindow(false);
        CSimSwitcher sw;
        CSimHidBackend hid(sw);
        hid.SetOpenError("Permission denied");
        // The backend is handed over as a pointer to a local, so it is taken back with nullptr
        // before this pass ends and hid is destroyed.
        SetHidBackend(&hid);
        m_boxes.clear();
        Click(IDC_USB_CONNECT);
        ProcessPending();
        ASSERT_EQ(Boxes().size(), 1u) << lang.bEnglish;
        const std::string text = Boxes()[0].strText;
        EXPECT_TRUE(StartsWith(text, std::string(lang.szUsbText) + "\n\n")) << text;
        EXPECT_NE(text.find(lang.szUsbAdvice), std::string::npos) << text;
        EXPECT_NE(text.find(SIM_HID_PATH), std::string::npos) << text;
        EXPECT_NE(text.find("sudo cp 70-mq5830.rules /etc/udev/rules.d/"), std::string::npos) << text;
        EXPECT_EQ(m_dlg->LinkType(), LINK_NONE);
        SetHidBackend(nullptr);
        m_dlg.reset();
    }
}

TEST_F(PanelTest, SerialPortClosedToTheUserGetsTheGroupAdvice) {
    int master = -1, slave = -1;
    char name[128] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    const std::string path = name;
    ASSERT_TRUE(StartsWith(path, "/dev/")) << path;
    const std::string label = path.substr(std::string("/dev/").size());  // as the box lists it

    for (const LanguageCase& lang : kLanguages) {
        g_bEnglish = lang.bEnglish;
        StartWindow(false);
        auto* ports = qobject_cast<QComboBox*>(m_dlg->GetDlgItem(IDC_PORT_COMBO));
        ports->addItem(QString::fromStdString(label));
        ports->setCurrentIndex(ports->count() - 1);
        m_boxes.clear();
        {
            CDeniedAccess denied(path);
            ASSERT_TRUE(denied.Denied());
            Click(IDC_SERIAL_CONNECT);
        }
        ProcessPending();
        ASSERT_EQ(Boxes().size(), 1u) << lang.bEnglish;
        const std::string text = Boxes()[0].strText;
        EXPECT_TRUE(StartsWith(text, std::string(lang.szSerialText) + "\n\n")) << text;
        EXPECT_NE(text.find(lang.szSerialAdvice), std::string::npos) << text;
        EXPECT_NE(text.find(path), std::string::npos) << text;
        EXPECT_NE(text.find("sudo usermod -aG "), std::string::npos) << text;
        EXPECT_EQ(m_dlg->LinkType(), LINK_NONE);

        // A port that is merely absent keeps the bare box, even after a denied one.
        ports->setItemText(ports->currentIndex(), QStringLiteral("ttyMQ5830-absent"));
        m_boxes.clear();
        Click(IDC_SERIAL_CONNECT);
        ProcessPending();
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0].strText, lang.szSerialText);
        m_dlg.reset();
    }
    close(slave);
    close(master);
}
