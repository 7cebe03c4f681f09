// The registration switches and the panel's own options.
#include <gtest/gtest.h>

#include <QStringList>

#include <string>
#include <vector>

#include "app/PanelOptions.h"
#include "app/ZELTO_Dlg.h"

namespace {

// 1 when the program would go on to show its window.
int RunsWindow(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(words.size());
    CZELTO_DlgApp app(argc, argv.data());
    return app.InitComServer();
}

}  // namespace

TEST(SwitchTest, OnlyATrailingRegistrationSwitchEndsTheProgram) {
    struct Case {
        std::vector<std::string> words;
        int nRunsWindow;
    };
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

TEST(SwitchTest, FindSwitchReturnsThePositionAfterTheFirstSwitchCharacter) {
    const char* text = "a/b-c";
    EXPECT_EQ(FindSwitch(text, "-/"), text + 2);
    EXPECT_EQ(FindSwitch(text + 2, "-/"), text + 4);
    EXPECT_EQ(FindSwitch(text + 4, "-/"), nullptr);
    EXPECT_EQ(FindSwitch("", "-/"), nullptr);
}

TEST(OptionsTest, ParsesTheOptionsAndRefusesUnknownOnes) {
    PanelOptions options;
    std::string error;
    ASSERT_TRUE(ParsePanelOptions({"panel", "--english", "--demo-shots", "out"}, options, error));
    EXPECT_TRUE(options.bEnglish);
    EXPECT_TRUE(options.bSimulate);  // the pictures need the simulator
    EXPECT_EQ(options.strDemoDir, "out");

    PanelOptions other;
    EXPECT_FALSE(ParsePanelOptions({"panel", "--screenshot"}, other, error));
    EXPECT_FALSE(ParsePanelOptions({"panel", "--bogus"}, other, error));
    EXPECT_NE(error.find("--bogus"), std::string::npos);
}
