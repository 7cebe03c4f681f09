// The registration switches and the panel's own options.
#include <gtest/gtest.h>

#include <QStringList>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/PanelOptions.h"
#include "app/ZELTO_Dlg.h"

namespace {

// 1 when the program would go on to show its window.
int RunsWindow(std::vector<std::string> words) {
    // The pointers in argv refer to the strings' own buffers. Because words is a by-value copy
    // that is not resized here, they stay valid and writable until the function returns.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    // As in a real main, a null pointer ends the array, and argc leaves it out.
    argv.push_back(nullptr);
    int argc = static_cast<int>(words.size());
    CZELTO_DlgApp app(argc, argv.data());
    return app.InitComServer();
}

}  // namespace

// The cases pin four rules: the switch must be the last word, start with '/' or '-', match in any
// letter case, and match as a whole. So "/RegServer" followed by "/x" still runs the window.
TEST(SwitchTest, OnlyATrailingRegistrationSwitchEndsTheProgram) {
    struct Case {
        std::vector<std::string> words;
        int nRunsWindow;
    };
    // The my-tools rows hold switch characters inside the program's path, which is itself the last
    // word when no argument follows.
    const std::vector<Case> cases = {
        {{"/opt/mq5830/mq5830-panel"}, 1},
        {{"mq5830-panel", "/RegServer"}, 0},
        {{"mq5830-panel", "-unregserver"}, 0},
        {{"mq5830-panel", "-REGSERVER"}, 0},
        {{"mq5830-panel", "/RegServer", "/x"}, 1},
        {{"/opt/my-tools/mq5830-panel"}, 1},
        {{"/opt/my-tools/mq5830-panel", "/UnregServer"}, 0},
        {{"mq5830-panel", "RegServer"}, 1},
        {{"mq5830-panel", "/RegServerX"}, 1},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& word : c.words) line += word + " ";
        EXPECT_EQ(RunsWindow(c.words), c.nRunsWindow) << line;
    }
}

// The result points into the text passed in, so each call can resume where the last one stopped:
// in "a/b-c" the '/' at index 1 gives text + 2, the '-' at index 3 gives text + 4, and the
// remaining "c" gives null.
TEST(SwitchTest, FindSwitchReturnsThePositionAfterTheFirstSwitchCharacter) {
    const char* text = "a/b-c";
    EXPECT_EQ(FindSwitch(text, "-/"), text + 2);
    EXPECT_EQ(FindSwitch(text + 2, "-/"), text + 4);
    EXPECT_EQ(FindSwitch(text + 4, "-/"), nullptr);
    EXPECT_EQ(FindSwitch("", "-/"), nullptr);
}

// Every command line opens the window unless it asks for help or the version; what the
// panel does not understand is noted, and the language is explicit or follows the locale.
TEST(OptionsTest, ParsesEveryCommandLineAndNotesWhatItDoesNotKnow) {
    // nNotes is the exact number of notes expected, while strNoteHas is looked for in the first
    // note only.
    struct Case {
        const char* szName;
        QStringList words;
        std::string strLocale;
        int nLanguageSource;
        bool bEnglish;
        size_t nNotes;
        std::string strNoteHas;
    };
    // In "switch not trailing" both words are unknown to the parser, hence two notes, with
    // /RegServer first.
    const Case cases[] = {
        {"nothing, Chinese desktop", {"panel"}, "zh_CN.UTF-8", LANGUAGE_FROM_LOCALE, false, 0, ""},
        {"nothing, English desktop", {"panel"}, "en_GB.UTF-8", LANGUAGE_FROM_LOCALE, true, 0, ""},
        {"nothing, C locale", {"panel"}, "C", LANGUAGE_FROM_LOCALE, true, 0, ""},
        {"nothing, Taiwan", {"panel"}, "zh_TW", LANGUAGE_FROM_LOCALE, false, 0, ""},
        {"--english beats zh", {"panel", "--english"}, "zh_CN.UTF-8", LANGUAGE_ENGLISH, true, 0, ""},
        {"--chinese beats en", {"panel", "--chinese"}, "en_US.UTF-8", LANGUAGE_CHINESE, false, 0, ""},
        {"last language wins", {"panel", "--chinese", "--english"}, "zh_CN", LANGUAGE_ENGLISH, true, 0, ""},
        {"a file name", {"panel", "somefile"}, "zh_CN", LANGUAGE_FROM_LOCALE, false, 1, "somefile"},
        {"switch not trailing", {"panel", "/RegServer", "/x"}, "en_US", LANGUAGE_FROM_LOCALE, true, 2, "/RegServer"},
        {"unknown beside known", {"panel", "--bogus", "--english"}, "zh_CN", LANGUAGE_ENGLISH, true, 1, "--bogus"},
        {"value missing", {"panel", "--screenshot"}, "zh_CN", LANGUAGE_FROM_LOCALE, false, 1, "--screenshot"},
    };
    for (const Case& c : cases) {
        // A fresh object for each case keeps one case's notes out of the next one's count.
        PanelOptions options;
        ParsePanelOptions(c.words, c.strLocale, options);
        EXPECT_EQ(options.nLanguageSource, c.nLanguageSource) << c.szName;
        EXPECT_EQ(options.bEnglish, c.bEnglish) << c.szName;
        EXPECT_FALSE(options.bHelp || options.bVersion) << c.szName;
        // This has to be an ASSERT, since notes[0] is read below and must exist.
        ASSERT_EQ(options.notes.size(), c.nNotes) << c.szName;
        if (c.nNotes) {
            EXPECT_NE(options.notes[0].find(c.strNoteHas), std::string::npos) << c.szName;
        }
    }
}

TEST(OptionsTest, ReadsTheValuesHelpAndVersion) {
    PanelOptions options;
    // No --simulate is given here: --demo-shots alone has to turn bSimulate on.
    ParsePanelOptions({"panel", "--english", "--demo-shots", "out", "--screenshot", "a.png"}, "zh_CN", options);
    EXPECT_TRUE(options.bSimulate);  // the pictures need the simulator
    EXPECT_EQ(options.strDemoDir, "out");
    EXPECT_EQ(options.strScreenshot, "a.png");
    EXPECT_TRUE(options.notes.empty());

    PanelOptions help;
    // The unknown word before -h must not keep the help request from being seen.
    ParsePanelOptions({"panel", "extra", "-h"}, "C", help);
    EXPECT_TRUE(help.bHelp);
    PanelOptions version;
    ParsePanelOptions({"panel", "--version"}, "C", version);
    EXPECT_TRUE(version.bVersion);
    EXPECT_NE(PanelVersion().find("PX-SV1.00"), std::string::npos);
}

TEST(OptionsTest, LocaleNamesByLanguage) {
    // The language part ends at '_', '-', '@' or the end of the name, and its letter case is
    // ignored. A plain prefix test would wrongly accept "zha_CN".
    const struct {
        const char* szLocale;
        int bChinese;
    } cases[] = {{"zh", 1}, {"zh_CN.UTF-8", 1}, {"zh-TW", 1}, {"ZH_hk", 1}, {"zh@pinyin", 1},
                 {"zha_CN", 0}, {"en_US.UTF-8", 0}, {"C", 0}, {"POSIX", 0}, {"", 0}};
    for (const auto& c : cases) EXPECT_EQ(IsChineseLocale(c.szLocale), c.bChinese) << c.szLocale;
}

// The desktop's locale for texts comes from LC_ALL, then LC_MESSAGES, then LANG.
TEST(OptionsTest, DesktopLocaleFollowsThePosixOrder) {
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::string saved[3];
    bool had[3];
    for (int i = 0; i < 3; ++i) {
        const char* value = std::getenv(names[i]);
        // An unset variable and an empty one are different states, so this is recorded apart from
        // the text.
        had[i] = value != nullptr;
        // The text is copied because the setenv calls below may invalidate the pointer from
        // getenv.
        if (value) saved[i] = value;
    }
    // An empty LC_ALL counts as not set, so LC_MESSAGES decides.
    setenv("LC_ALL", "", 1);
    setenv("LC_MESSAGES", "zh_CN.UTF-8", 1);
    setenv("LANG", "en_US.UTF-8", 1);
    EXPECT_EQ(DesktopLocaleName(), "zh_CN.UTF-8");
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    EXPECT_EQ(DesktopLocaleName(), "de_DE.UTF-8");
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    EXPECT_EQ(DesktopLocaleName(), "en_US.UTF-8");
    // The environment belongs to the whole process, so later tests need it back as it was. The
    // checks above are EXPECTs, so a failed one still reaches this loop.
    for (int i = 0; i < 3; ++i) {
        if (had[i]) {
            setenv(names[i], saved[i].c_str(), 1);
        } else {
            unsetenv(names[i]);
        }
    }
}
