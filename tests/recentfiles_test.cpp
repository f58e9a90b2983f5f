// The recent-files lists: order, duplicates, the cap and what is not kept.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "recentfiles.h"
#include "settings.h"

namespace {

using List = std::vector<std::string>;

List add(const List &before, const std::string &path)
{
    Settings_SetReadOnly(true);   // the lists only, no settings file
    Recent_Clear(RECENT_DISK);
    // The given list is newest first while each add goes to the front, so it is replayed from its
    // end: for /a, /b the adds are /b, then /a.
    for (auto it = before.rbegin(); it != before.rend(); ++it)
        Recent_Add(RECENT_DISK, *it, false);
    Recent_Add(RECENT_DISK, path, false);
    return Recent_List(RECENT_DISK);
}

} // namespace

TEST(RecentFiles, NewestFirstWithoutCopiesUpToTheCap)
{
    // Six entries fill the list. Adding /g pushes out /f, but adding /f again only moves it to the
    // front and drops nothing.
    const List six = {"/a", "/b", "/c", "/d", "/e", "/f"};
    struct Case {
        const char *name;
        List before;
        std::string added;
        List after;
    } cases[] = {
        {"first entry", {}, "/a", {"/a"}},
        {"new goes first", {"/a", "/b"}, "/c", {"/c", "/a", "/b"}},
        {"a known one moves up", {"/a", "/b", "/c"}, "/c", {"/c", "/a", "/b"}},
        {"the oldest drops off", six, "/g", {"/g", "/a", "/b", "/c", "/d", "/e"}},
        {"the last moves up at the cap", six, "/f", {"/f", "/a", "/b", "/c", "/d", "/e"}},
        {"an empty path is no entry", {"/a"}, "", {"/a"}},
        {"too long for its key", {"/a"}, "/" + std::string(SETTINGS_TEXT_MAX, 'x'), {"/a"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(add(c.before, c.added), c.after) << c.name;
}

TEST(RecentFiles, KindsAreApartAndRemovalClosesTheGap)
{
    Settings_SetReadOnly(true);
    // The lists are global and keep what earlier tests added, so each kind is emptied first.
    for (int k = 0; k < RECENT_KINDS; k++)
        Recent_Clear(static_cast<RecentKind>(k));
    Recent_Add(RECENT_STATE, "/s1", false);
    Recent_Add(RECENT_CARTRIDGE, "/c1", false);
    Recent_Add(RECENT_STATE, "/s2", false);
    Recent_Add(RECENT_STATE, "/s3", false);
    EXPECT_EQ(Recent_List(RECENT_CARTRIDGE), List{"/c1"});
    EXPECT_TRUE(Recent_List(RECENT_DISK).empty());
    Recent_Remove(RECENT_STATE, "/s2");
    EXPECT_EQ(Recent_List(RECENT_STATE), (List{"/s3", "/s1"}));
    // Before the removal the slots hold /s3, /s2, /s1. Afterwards /s1 has moved up to slot 1, and
    // slot 2 must be blank.
    EXPECT_STREQ(g_recentFiles[RECENT_STATE][2], "") << "the freed slot is emptied, not left stale";
    // A hand-edited file with a copy still gives a clean list.
    std::strcpy(g_recentFiles[RECENT_STATE][1], "/s3");
    // The copy overwrote /s1 in slot 1, leaving /s3 twice; reading the list reports it once.
    EXPECT_EQ(Recent_List(RECENT_STATE), List{"/s3"});
}
