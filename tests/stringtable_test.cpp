#include <gtest/gtest.h>

#include <map>
#include <string>

#include "cartridge.h"
#include "commandids.h"
#include "stringids.h"
#include "stringtable.h"

namespace {

struct Row {
    int number;
    const char *name;
};

constexpr Row ROWS[] = {
#define TEXT_ROW(name, number, text) {number, #name},
#define TIP_ROW(command, text) {command, #command},
#include "../resources/strings.inc"
#undef TEXT_ROW
#undef TIP_ROW
};

} // namespace

// The lookup answers the first row of a number, so a second row would hide.
TEST(StringTable, EveryNumberHasOneRowAndItsText)
{
    std::map<int, std::string> seen;
    for (const Row &row : ROWS) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(seen.emplace(row.number, row.name).second) << "also " << seen[row.number];
        EXPECT_NE(STRINGS_Get(row.number), nullptr);
    }
    EXPECT_EQ(STRINGS_Get(0), nullptr);
}

// The core names its cartridge texts by number: each must be a row.
TEST(StringTable, EveryCartridgeTypeHasItsDialogText)
{
    for (int type = 1; type <= CART_LAST_TYPE; type++) {
        SCOPED_TRACE(CART_types[type].name);
        EXPECT_NE(STRINGS_Get(CART_types[type].descriptionId), nullptr);
    }
    EXPECT_EQ(CART_types[1].descriptionId, IDS_CART_TYPE_1);
}

TEST(StringTable, NamesAndTipsReachTheirTexts)
{
    const struct {
        int id;
        const char *text;
    } cases[] = {
        {IDS_SURE_EXIT_EMULATOR, "Are you sure you want to exit the emulator?"},
        {IDS_VIDEO, "video"},
        {ID_LOAD_EXECUTABLE, "Load an Atari executable file"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(STRINGS_Get(c.id), c.text) << c.id;
}
