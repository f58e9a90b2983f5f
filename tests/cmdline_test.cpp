// The command line as a second start hands it over: media only, and the
// name of the running copy per user and display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmdline.h"

// Feeds plain argument lists and strings to two functions and compares what they return, so
// neither test needs a machine, a window or the real environment. The first filters a command
// line, the second builds a name from user, display and session.
TEST(CmdLine, OnlyMediaAreHandedOver)
{
    using Args = std::vector<std::string>;
    // A value has to go together with its option: "2", "x.ini" and "a.rom" would otherwise look
    // like disks, since a bare word such as one.atr counts as one.
    const struct {
        const char *name;
        Args args, media;
    } cases[] = {
        {"nothing", {}, {}},
        {"help and version", {"-help", "-v"}, {}},
        {"options with and without values", {"-xl", "-refresh", "2", "-inifile", "x.ini", "-osa_rom", "a.rom"}, {}},
        {"a palette is a setting", {"-palette", "my.act"}, {}},
        {"disks and media options in order",
         {"-nobasic", "one.atr", "-cart", "game.rom", "-run", "demo.xex", "-state", "s.a8s", "-tape", "t.cas"},
         {"one.atr", "-cart", "game.rom", "-run", "demo.xex", "-state", "s.a8s", "-tape", "t.cas"}},
        {"an option's missing value is no file", {"-cart"}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CMDLINE_MediaArgs(c.args), c.media) << c.name;
}

TEST(CmdLine, InstanceNamePerUserAndDisplay)
{
    // The colon of ":0" becomes an underscore, and the session "3" is ignored while a display is
    // given.
    EXPECT_EQ(CMDLINE_InstanceName(1000, nullptr, ":0", "3"), "tandivo-1000-x_0");
    EXPECT_EQ(CMDLINE_InstanceName(1000, "wayland-0", ":0", "3"), "tandivo-1000-wlwayland-0") << "Wayland first";
    // Empty strings count as absent, just like nullptr.
    EXPECT_EQ(CMDLINE_InstanceName(1000, "", "", "3"), "tandivo-1000-s3") << "else the session";
    EXPECT_EQ(CMDLINE_InstanceName(1000, nullptr, nullptr, nullptr), "tandivo-1000-console");
    EXPECT_NE(CMDLINE_InstanceName(1000, nullptr, ":0", nullptr), CMDLINE_InstanceName(1001, nullptr, ":0", nullptr));
    EXPECT_NE(CMDLINE_InstanceName(1000, nullptr, ":0", nullptr), CMDLINE_InstanceName(1000, nullptr, ":1", nullptr));
    // Slashes and the colon each become an underscore, while the dots stay.
    EXPECT_EQ(CMDLINE_InstanceName(1000, nullptr, "../../x/:0", nullptr), "tandivo-1000-x.._.._x__0")
        << "no path separators";
}
