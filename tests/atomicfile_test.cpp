// Files saved over existing ones: states, screenshots, trainer files and
// converted images go to a temporary file beside the target and replace it
// only when complete, so a failure leaves the old file whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <dirent.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "antic.h"
#include "atari.h"
#include "atomicfile.h"
#include "cartridge.h"
#include "convert.h"
#include "screenshot.h"
#include "state.h"
#include "testsupport.h"
#include "trainer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Lists hidden files too, so that a temporary file with a leading dot would be noticed. The
// entries for the folder itself and its parent are left out. The names come in the order the
// system gives them, and a folder that cannot be opened gives an empty list.
std::vector<std::string> filesIn(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (dirent *e = ::readdir(d))
            if (e->d_name[0] != '.' || (e->d_name[1] && e->d_name[1] != '.'))
                names.push_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

// Boots a machine because a state needs one to save, and lends the video code a picture of its own
// so that the screenshots have something to write.
class AtomicWrite : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = testsupport::TempDir();
        Morvante_emuOsMode = 2;
        Morvante_machineType = MT_XLXE;
        Morvante_ramSize = 64;
        Morvante_tvSystem = TV_PAL;
        ASSERT_TRUE(Morvante_BootMachine());
        savedFrame = VIDEO_frame;
        // The buffer belongs to the fixture, so TearDown() must put the old pointer back before
        // the fixture is destroyed.
        VIDEO_frame = frame.data();
        xfd = testsupport::WriteFile(dir, "source.xfd", Bytes(720 * 128, 0x5A));
    }
    void TearDown() override
    {
        // Done here and not at the end of the test, because a failed ASSERT leaves the test early
        // and would pass the failing rename on to later ones.
        ATOMICFILE_rename = std::rename;
        VIDEO_frame = savedFrame;
    }

    // Every writer, each with the name it saves to.
    struct Writer {
        const char *what;
        const char *name;
        std::function<bool(const std::string &)> save;
    };
    // Brings the writers to one form, true for success, though a screenshot returns 1 and the
    // converter 0. The last entry uses the fixture's xfd path, so the list must not outlive the
    // fixture.
    std::vector<Writer> writers()
    {
        return {
            {"state", "saved.a8s", [](const std::string &p) { return STATE_Save(p.c_str(), false); }},
            {"PNG screenshot", "shot.png", [](const std::string &p) { return SCREENSHOT_Save(p.c_str(), false) == 1; }},
            {"PCX screenshot", "shot.pcx", [](const std::string &p) { return SCREENSHOT_Save(p.c_str(), true) == 1; }},
            {"trainer file", "locks.a8t",
             [](const std::string &p) { return TRAINER_WriteFile(p, TrainerFile{1, 2, 3, true, {0x600}}); }},
            {"ROM to CART", "image.car",
             [](const std::string &p) { return CART_WriteCartFile(p.c_str(), 1, Bytes(8192, 0xEA)); }},
            {"XFD to ATR", "disk.atr",
             [this](const std::string &p) { return CONVERT_XfdFileToAtr(xfd.c_str(), p.c_str(), 0) == 0; }},
        };
    }

    std::string dir, xfd;
    Bytes frame = Bytes(VIDEO_FRAME_WIDTH * 256, 0x46);
    uint8_t *savedFrame = nullptr;
};

TEST_F(AtomicWrite, FailureLeavesTheOldFileWhole)
{
    const Bytes old = {'o', 'l', 'd'};
    for (const Writer &w : writers()) {
        SCOPED_TRACE(w.what);
        const std::string path = testsupport::WriteFile(dir, w.name, old);
        ::chmod(path.c_str(), 0640);
        // Fails the last step, the replacing of the target. By then the new contents have been
        // written elsewhere, and the old file must still be untouched.
        ATOMICFILE_rename = [](const char *, const char *) { return -1; };
        EXPECT_FALSE(w.save(path));
        EXPECT_EQ(testsupport::ReadFile(path), old);

        ATOMICFILE_rename = std::rename;
        ASSERT_TRUE(w.save(path));
        const Bytes written = testsupport::ReadFile(path);
        EXPECT_GT(written.size(), old.size());
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // The mask removes the file type, leaving the permission bits. 0640 was set before the
        // save, so a new file with default permissions would be noticed.
        EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced file keeps its permissions";
        ::unlink(path.c_str());
    }
    // Each target has been deleted by now, so the source disk alone may remain after both the
    // failed and the successful saves.
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"source.xfd"}) << "no temporary file is left behind";
}

TEST_F(AtomicWrite, ALinkStaysAndTheFileItNamesIsReplaced)
{
    const std::string real = testsupport::WriteFile(dir, "real.a8s", {'o', 'l', 'd'});
    const std::string link = dir + "/link.a8s";
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    ASSERT_TRUE(STATE_Save(link.c_str(), false));
    struct stat st;
    // lstat() looks at the link itself. stat() would follow it and report a plain file in either
    // case.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // More than the 3 old bytes, so the state went through the link into the real file.
    EXPECT_GT(testsupport::ReadFile(real).size(), 3u);
    ASSERT_TRUE(STATE_Load(link.c_str()));
}

} // namespace
