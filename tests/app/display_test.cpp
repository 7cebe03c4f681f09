// Whether the window can have a display, judged before the toolkit starts (the program's
// own run without one is in smoke_test.cpp).
#include <gtest/gtest.h>

#include <string>

#include "app/DisplayCheck.h"

TEST(DisplayCheckTest, PlatformAndDisplayVariablesDecide) {
    struct Case {
        const char* szPlatform;
        const char* szDisplay;
        const char* szWayland;
        bool bAvailable;
    };
    // An empty platform accepts either variable, and an empty value counts like an unset one. A
    // named platform needs its own: xcb looks at DISPLAY, wayland at WAYLAND_DISPLAY. In a list
    // one usable entry is enough, so "wayland;xcb" with only ":0" passes through xcb.
    const Case cases[] = {
        {"", nullptr, nullptr, false},
        {"", "", "", false},
        {"", ":0", nullptr, true},
        {"", nullptr, "wayland-0", true},
        {"xcb", nullptr, "wayland-0", false},
        {"xcb:nomitshm", ":1", nullptr, true},
        {"wayland", ":0", nullptr, false},
        {"wayland;xcb", ":0", nullptr, true},
        {"wayland;xcb", nullptr, nullptr, false},
        {"offscreen", nullptr, nullptr, true},
        {"minimal", "", "", true},
    };
    // A null variable is printed as (unset), since streaming a null char pointer is undefined.
    for (const Case& c : cases)
        EXPECT_EQ(DisplayAvailable(c.szPlatform, c.szDisplay, c.szWayland), c.bAvailable)
            << "'" << c.szPlatform << "' DISPLAY=" << (c.szDisplay ? c.szDisplay : "(unset)")
            << " WAYLAND_DISPLAY=" << (c.szWayland ? c.szWayland : "(unset)");
}

TEST(DisplayCheckTest, CommandLinePlatformComesBeforeTheEnvironment) {
    char prog[] = "mq5830-panel", opt[] = "-platform", name[] = "offscreen", eq[] = "-platform=vnc",
         english[] = "--english";
    // These arrays have no closing null pointer, so the count passed with each must equal its
    // length.
    char* separate[] = {prog, english, opt, name};
    char* joined[] = {prog, eq};
    char* none[] = {prog, english};
    char* dangling[] = {prog, opt};
    EXPECT_EQ(RequestedPlatform(4, separate, "xcb"), "offscreen");
    EXPECT_EQ(RequestedPlatform(2, joined, "xcb"), "vnc");
    EXPECT_EQ(RequestedPlatform(2, none, "xcb"), "xcb");
    EXPECT_EQ(RequestedPlatform(2, none, nullptr), "");
    // The option comes last with no value after it, so the environment's "xcb" stands.
    EXPECT_EQ(RequestedPlatform(2, dangling, "xcb"), "xcb");
}
