// The network box: an IPv4 address is taken as typed; a port, a host name, an IPv6
// address or nothing is refused with a box that says why, in the panel's language.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <string>

#include "PanelFixture.h"
#include "app/AppGlobals.h"
#include "app/ControlIds.h"
#include "app/IpAddressInput.h"

using ::testing::HasSubstr;
using ::testing::Not;

TEST(IpAddressInputTest, TakesAnIpv4AddressAndSaysWhatIsWrongWithAnythingElse) {
    struct Case {
        const char* szTyped;
        int nEnglish;
        const char* szAddress;  // accepted as; nullptr: refused
        const char* szWanted;   // in the refusal
    };
    const Case cases[] = {
        {"10.10.100.254", 1, "10.10.100.254", nullptr},
        {" 127.0.0.1\t", 0, "127.0.0.1", nullptr},
        {"127.0.0.1:8899", 1, nullptr, "without a port: the switcher always answers on port 8899"},
        {"127.0.0.1:8899", 0, nullptr, "不要带端口"},
        {"localhost:8899", 1, nullptr, "without a port"},
        {"[::1]:8899", 1, nullptr, "without a port"},
        {"::1", 1, nullptr, "IPv4 addresses only"},
        {"[fe80::1]", 0, nullptr, "只支持IPv4地址"},
        {"localhost", 1, nullptr, "not an IPv4 address"},
        {"10.0.0", 1, nullptr, "not an IPv4 address"},
        {"10.0.0.256", 0, nullptr, "不是IPv4地址"},
        {"0.0.0.0", 1, nullptr, "not an IPv4 address"},
        {"", 1, nullptr, "Type the switcher's IP address first"},
        {"   ", 0, nullptr, "请先输入"},
    };
    for (const Case& c : cases) {
        const IpAddressInput input = CheckIpAddressInput(c.szTyped, c.nEnglish);
        if (c.szAddress) {
            EXPECT_EQ(input.strAddress, c.szAddress) << c.szTyped;
            EXPECT_EQ(input.strProblem, "") << c.szTyped;
            continue;
        }
        EXPECT_EQ(input.strAddress, "") << c.szTyped;
        EXPECT_THAT(input.strProblem, HasSubstr(c.szWanted)) << c.szTyped;
        // The text as typed is quoted, never some address made of it.
        const std::string typed = c.szTyped;
        if (typed.find_first_not_of(' ') != std::string::npos) {
            EXPECT_THAT(input.strProblem, HasSubstr("\"" + typed + "\"")) << c.szTyped;
        }
        if (!c.nEnglish) {
            EXPECT_THAT(input.strProblem, Not(HasSubstr("address"))) << c.szTyped;
        }
    }
}

TEST(IpAddressInputTest, TypedTextNeverOnTheFirstLineAndCutWhenLong) {
    // A box takes a first line that looks like markup for rich text.
    const IpAddressInput markup = CheckIpAddressInput("<img src=x>:1", 1);
    EXPECT_EQ(markup.strProblem.substr(0, markup.strProblem.find('\n')).find('<'), std::string::npos);
    const std::string long_text(300, 'x');
    const IpAddressInput cut = CheckIpAddressInput(long_text + "\xE4\xB8\xAD", 0);
    EXPECT_THAT(cut.strProblem, HasSubstr(std::string(IP_INPUT_SHOWN_MAX, 'x') + "...\""));
    EXPECT_LT(cut.strProblem.size(), 200u);
}

// In the window: the colon can be typed, and the connect click refuses the address with a
// box, connects nowhere and leaves the text as it was.
TEST_F(PanelTest, TypedHostAndPortIsRefusedWithABox) {
    StartWindow(false);
    auto* edit = qobject_cast<QLineEdit*>(m_dlg->GetDlgItem(IDC_IP_ADDRESS));
    ASSERT_NE(edit, nullptr);
    edit->setText(QStringLiteral("127.0.0.1"));
    edit->setCursorPosition(edit->text().size());
    for (const char* key : {":", "9", "9"}) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromLatin1(key));
        QCoreApplication::sendEvent(edit, &press);
    }
    ASSERT_EQ(edit->text(), QStringLiteral("127.0.0.1:99"));
    for (int english : {1, 0}) {
        g_bEnglish = english;
        m_boxes.clear();
        Click(IDC_NET_CONNECT);
        EXPECT_EQ(m_dlg->LinkType(), LINK_NONE);
        EXPECT_EQ(edit->text(), QStringLiteral("127.0.0.1:99"));
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_THAT(Boxes()[0].strText, HasSubstr(english ? "without a port" : "不要带端口"));
        EXPECT_THAT(Boxes()[0].strText, HasSubstr("\"127.0.0.1:99\""));
    }
}
