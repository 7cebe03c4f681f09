// The page in Debian's chromium against the real mq5830d --simulate 3 (page/page_test.mjs
// drives it with playwright-core, installed by `npm ci` from the committed lock file into
// the build tree; no browser is downloaded). Its screenshots go to build/screenshots/web.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "WebRig.h"

namespace {

constexpr const char* TOKEN = "page-test-token";
// The markup switcher's front panel switches this long after the server's first request:
// after the checks that come before it in the browser, which take a few seconds.
constexpr int FRONT_PANEL_MS = 12000;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(WebPageTest, ThePageInChromium) {
    // chromium is one of the packages make test installs: without it the test fails.
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/chromium")) << "chromium is not installed (scripts/install-deps.sh)";
    // The lock file holds playwright-core 1.61, the last that runs on Debian 12's Node.js 18.
    ASSERT_EQ(std::system("node -e 'process.exit(Number(process.versions.node.split(\".\")[0]) >= 18 ? 0 : 1)' >/dev/null 2>&1"), 0)
        << "the page test needs Node.js 18 or newer (node --version; scripts/install-deps.sh installs Debian's)";
    const std::string dir = WEB_PAGE_TEST_DIR;
    std::filesystem::create_directories(dir);
    for (const char* file : {"package.json", "package-lock.json", "page_test.mjs"})
        std::filesystem::copy_file(std::string(WEB_PAGE_SOURCE_DIR) + "/" + file, dir + "/" + file,
                                   std::filesystem::copy_options::overwrite_existing);
    // npm's cache and logs, and the browser's crash reports and desktop caches, stay in the
    // build tree: the user's home is left as it was.
    const std::string home = dir + "/home";
    std::filesystem::create_directories(home);
    const std::string env = "HOME='" + home + "' XDG_CONFIG_HOME='" + home + "/.config' XDG_CACHE_HOME='" + home +
                            "/.cache' npm_config_cache='" + home + "/.npm' ";
    const std::string npm = "cd '" + dir + "' && " + env + "npm ci --no-audit --no-fund --loglevel=error > npm.log 2>&1";
    ASSERT_EQ(std::system(npm.c_str()), 0) << ReadAll(dir + "/npm.log");

    CWebDaemon daemon(TOKEN, FRONT_PANEL_MS);
    ASSERT_TRUE(daemon.Start()) << daemon.Log();
    const std::string node = "cd '" + dir + "' && " + env + "node page_test.mjs " + std::to_string(daemon.Port()) + " " + TOKEN + " '" +
                             WEB_SCREENSHOT_DIR + "' > page.log 2>&1";
    const int status = std::system(node.c_str());
    const std::string log = ReadAll(dir + "/page.log");
    std::printf("%s", log.c_str());
    EXPECT_EQ(status, 0) << log << daemon.Log();
    // The switch the browser made reached the device: the broker holds its new routing.
    CTestClient mqtt(daemon.BrokerPort());
    ASSERT_TRUE(mqtt.Connected());
    EXPECT_TRUE(mqtt.WaitFor("mq5830/sim1/routing", "B"));
    EXPECT_EQ(daemon.Log().find(TOKEN), std::string::npos);
}

}  // namespace
