// The play value exchanged per player and frame, and how a frame's input is
// built from every player's value.
#include "netplay.h"

#include <gtest/gtest.h>

namespace {

NetPlayInput stickOn(int port, int stick, bool trigger) {
    NetPlayInput in;
    in.stick[port] = stick;
    in.trigger[port] = trigger;
    return in;
}

TEST(NetPlayValue, FieldsAreSentOnlyWhenTheyCarrySomething) {
    struct Case { const char *name; NetPlayInput in; int port; bool one; uint32_t value; };
    NetPlayInput keys;
    keys.console = 6;      // START pressed
    keys.keyCode = 0x3F;   // A
    keys.shift = true;
    const Case cases[] = {
        {"idle player 2 on port 1", NetPlayInput{}, 1, false, 0x1 | (1u << 7)},
        {"idle player 1 sends Shift released", NetPlayInput{}, 0, true, 0x1 | 0x10},
        {"stick and trigger", stickOn(2, 14, true), 2, false, 0x1 | (2u << 7) | 0x4 | (14u << 12) | 0x40},
        {"other port's stick is not ours", stickOn(3, 14, true), 2, false, 0x1 | (2u << 7)},
        {"player 1's keys", keys, 0, true, 0x1 | 0x2 | (6u << 9) | 0x8 | (0x3Fu << 16) | 0x10 | (1u << 24)},
        {"keys of another player are not sent", keys, 0, false, 0x1},
    };
    for (const Case &c : cases) EXPECT_EQ(NetPlay_EncodeValue(c.in, c.port, c.one), c.value) << c.name;
}

TEST(NetPlayValue, ApplyTakesPlayerOnesKeysAndEachPlayersPort) {
    NetPlayInput one;
    one.console = 3;  // OPTION pressed
    one.keyCode = 12;
    one.stick[0] = 11;
    NetPlayInput two = stickOn(1, 7, true);
    NetPlayInput three = stickOn(2, 13, false);
    three.keyCode = 5;  // not player 1's: ignored
    uint32_t values[4] = {NetPlay_EncodeValue(one, 0, true), NetPlay_EncodeValue(two, 1, false),
                          NetPlay_EncodeValue(three, 2, false), 0};
    int clash = -1;
    NetPlayInput in = NetPlay_Apply(values, 3, 2, 1, clash);
    EXPECT_EQ(clash, 0);
    EXPECT_EQ(in.console, 3);
    EXPECT_EQ(in.keyCode, 12);
    EXPECT_FALSE(in.shift);
    EXPECT_EQ(in.stick[0], 11);
    EXPECT_EQ(in.stick[1], 7);
    EXPECT_TRUE(in.trigger[1]);
    EXPECT_EQ(in.stick[2], 13);
    EXPECT_FALSE(in.trigger[2]);
    EXPECT_EQ(in.stick[3], NETPLAY_STICK_CENTRE);
    EXPECT_FALSE(in.trigger[3]);
}

TEST(NetPlayValue, AnotherPlayerOnOurPortIsAClash) {
    uint32_t values[4] = {NetPlay_EncodeValue(NetPlayInput{}, 1, true),
                          NetPlay_EncodeValue(NetPlayInput{}, 1, false), 0, 0};
    int clash = 0;
    NetPlay_Apply(values, 2, 2, 1, clash);
    EXPECT_EQ(clash, 1);
    NetPlay_Apply(values, 2, 1, 1, clash);
    EXPECT_EQ(clash, 2);
}

TEST(NetPlayStatus, PaneTextFollowsTheState) {
    EXPECT_EQ(NetPlay_StatusText(), "Inactive");
}

} // namespace
