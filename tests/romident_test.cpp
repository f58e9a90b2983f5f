// ROM identification on images made up here: a few bytes appended to any data
// steer its checksum onto a row of the known-image table, so no real ROM is needed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "atari.h"
#include "hostutil.h"
#include "log.h"
#include "romident.h"
#include "settings.h"
#include "testsupport.h"

namespace {

// The bytes go up by 7 and wrap at 256, so pattern(100, 1) starts 1, 8, 15 and its byte 37 is 260
// mod 256 = 4. A different seed shifts each byte, which tells two images of one size apart.
std::vector<uint8_t> pattern(std::size_t size, uint8_t seed)
{
    std::vector<uint8_t> data(size);
    for (std::size_t i = 0; i < size; i++)
        data[i] = static_cast<uint8_t>(i * 7 + seed);
    return data;
}

// Hands out a reference into ROM_knownImages. When no row has the kind the answer is row 0, so the
// caller gets a row of another kind and no error.
const RomImage &firstOfKind(RomKind kind)
{
    for (const RomImage &r : ROM_knownImages)
        if (r.kind == kind)
            return r;
    return ROM_knownImages[0];
}

// ROM_Checksum leaves out the final inversion of CRC-32: "123456789" usually gives 0xCBF43926 and
// here gives 0x340BC6D9. For the same reason an empty file yields the start value 0xFFFFFFFF.
TEST(RomChecksum, ComplementOfTheUsualCrc32)
{
    const char *check = "123456789";
    EXPECT_EQ(ROM_Checksum(reinterpret_cast<const uint8_t *>(check), 9), ~0xCBF43926u);

    std::string dir = testsupport::TempDir();
    // Neither success nor failure, so the 0 expected below must have been written by the call.
    int error = -1;
    EXPECT_EQ(ROM_FileChecksum(testsupport::WriteFile(dir, "empty.rom", {}).c_str(), error), 0xFFFFFFFFu);
    EXPECT_EQ(error, 0);
    // Longer than two 16 KB blocks, with a short last block.
    std::vector<uint8_t> big = pattern(40000, 3);
    EXPECT_EQ(ROM_FileChecksum(testsupport::WriteFile(dir, "big.rom", big).c_str(), error),
              ROM_Checksum(big.data(), big.size()));
    EXPECT_EQ(error, 0);

    // /dev/zero never reports an end of file, so a plain loop reading to the end would hang on it.
    // The separate error value matters because 0 is also a checksum that readable data can have.
    for (const std::string &bad : {dir + "/missing.rom", dir, std::string("/dev/zero")}) {
        error = 0;
        EXPECT_EQ(ROM_FileChecksum(bad.c_str(), error), 0u) << bad;
        EXPECT_EQ(error, 1) << bad;
    }
}

// Checks the forging helper itself on each row. The tests below build their images with it, so
// look here first when several of them fail together.
TEST(RomChecksum, ForgedImagesHitTheirTarget)
{
    for (const RomImage &r : ROM_knownImages) {
        std::vector<uint8_t> image = testsupport::WithChecksum(pattern(100, 1), r.checksum);
        EXPECT_EQ(ROM_Checksum(image.data(), image.size()), r.checksum) << r.description;
    }
}

TEST(RomTable, RowsAreDistinctAndLaidOut)
{
    for (int i = 0; i < ROM_KNOWN_IMAGES; i++) {
        // In "Rev.B  \t| 4/800\t| NTSC" the revision fills positions 0 to 6, the first separator 7
        // to 9, the model 10 to 14 and the second separator 15 to 17. A text shorter than 7
        // characters would make substr throw.
        const std::string d = ROM_knownImages[i].description;
        // Revision padded to 7, model to 5, each followed by tab and "| ".
        EXPECT_EQ(d.substr(7, 3), "\t| ") << d;
        EXPECT_EQ(d.substr(15, 3), "\t| ") << d;
        // Looking only at earlier rows compares each pair once. A checksum may recur under another
        // kind, because a lookup names the kind too.
        for (int j = 0; j < i; j++)
            EXPECT_FALSE(ROM_knownImages[j].kind == ROM_knownImages[i].kind &&
                         ROM_knownImages[j].checksum == ROM_knownImages[i].checksum) << d;
    }
}

class RomFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = testsupport::TempDir();
        // The temp folder becomes the program directory, which is why results below can be written
        // as "./roms/top.rom".
        Settings_SetLocation(dir.c_str(), (dir + "/Tandivo.ini").c_str());
        Log_Clear();
    }
    std::string image(const std::string &name, RomKind kind, std::size_t size = 16384)
    {
        // The pattern is made four bytes short to leave room for the steering bytes, so the
        // default size gives a 16384-byte file.
        return testsupport::WriteFile(dir, name, testsupport::WithChecksum(pattern(size - 4, 9), firstOfKind(kind).checksum));
    }
    std::string dir;
};

TEST_F(RomFiles, IdentifyByKindAndChecksum)
{
    for (int k = 0; k < ROM_KINDS; k++) {
        RomKind kind = static_cast<RomKind>(k);
        std::string path = image("kind" + std::to_string(k) + ".rom", kind);
        EXPECT_STREQ(ROM_Identify(path.c_str(), kind), firstOfKind(kind).description) << ROM_kindNames[k];
        // The last kind wraps round to the first. The null result relies on a kind's first
        // checksum not being listed under the kind after it.
        RomKind other = static_cast<RomKind>((k + 1) % ROM_KINDS);
        EXPECT_EQ(ROM_Identify(path.c_str(), other), nullptr) << "same checksum, other kind";
    }
    // The second OS-B row is found too, not just the first of a kind.
    std::string ntsc = testsupport::WriteFile(dir, "ntsc.rom", testsupport::WithChecksum(pattern(10236, 2), 0xF17929E2));
    EXPECT_STREQ(ROM_Identify(ntsc.c_str(), ROM_OSB), "Rev.B  \t| 4/800\t| NTSC");

    // kind2.rom was written by the loop above when k was 2, so this relies on ROM_XLXE having the
    // value 2.
    EXPECT_STREQ(ROM_Identify("./kind2.rom", ROM_XLXE), firstOfKind(ROM_XLXE).description)
        << "relative paths lie in the program directory";
    std::string unknown = testsupport::WriteFile(dir, "unknown.rom", pattern(16384, 5));
    EXPECT_EQ(ROM_Identify(unknown.c_str(), ROM_XLXE), nullptr);
    EXPECT_EQ(ROM_Identify((dir + "/missing.rom").c_str(), ROM_XLXE), nullptr);
    EXPECT_EQ(ROM_Identify("", ROM_XLXE), nullptr);
    EXPECT_EQ(ROM_Identify(nullptr, ROM_XLXE), nullptr);
    // A file whose checksum is 0 counts as unknown even if a row said 0.
    std::string zero = testsupport::WriteFile(dir, "zero.rom", testsupport::WithChecksum(pattern(50, 4), 0));
    // 0 is also what ROM_FileChecksum returns for a file it cannot read, so it cannot serve as a
    // match.
    EXPECT_EQ(ROM_Identify(zero.c_str(), ROM_XLXE), nullptr);
}

TEST_F(RomFiles, SearchTree)
{
    mkdir((dir + "/roms").c_str(), 0755);
    mkdir((dir + "/roms/sub").c_str(), 0755);
    mkdir((dir + "/roms/a").c_str(), 0755);
    mkdir((dir + "/roms/a/deep").c_str(), 0755);
    mkdir((dir + "/roms/.hidden").c_str(), 0755);
    // A folder named like an image, which must not turn up as a match.
    mkdir((dir + "/roms/folder.rom").c_str(), 0755);
    image("roms/readme.txt", ROM_OSA);               // right checksum, wrong extension
    image("roms/.osa.rom", ROM_OSA);                 // hidden file
    image("roms/.hidden/osb.rom", ROM_OSB);          // inside a dot-folder
    image("roms/sub/xl.rom", ROM_XLXE);
    // Carries another XL/XE checksum than roms/sub/xl.rom. Both files qualify, so the path that
    // comes back shows the search order.
    testsupport::WriteFile(dir, "roms/top.rom", testsupport::WithChecksum(pattern(16380, 1), 0xE150BFFD));
    image("roms/a/deep/basic.ROM", ROM_BASIC, 8192);
    testsupport::WriteFile(dir, "roms/other.rom", pattern(100, 8));
    // The link leads back to its own ancestor. Following it without a limit would go round through
    // sub/loop/sub/loop and not end.
    symlink((dir + "/roms").c_str(), (dir + "/roms/sub/loop").c_str());
    std::string outside = testsupport::TempDir();
    testsupport::WriteFile(outside, "5200.rom", testsupport::WithChecksum(pattern(2044, 6), 0xBDB72C1C));

    char found[260];
    EXPECT_TRUE(ROM_SearchTree(found, ROM_XLXE, (dir + "/roms").c_str()));
    EXPECT_STREQ(found, "./roms/top.rom") << "a folder's files come before its subfolders";
    EXPECT_TRUE(ROM_SearchTree(found, ROM_BASIC, nullptr)) << "no folder: the program directory";
    EXPECT_STREQ(found, "./roms/a/deep/basic.ROM");
    // The OS-A images are a .txt file and a dot-file, and the OS-B image sits in a dot-folder, so
    // neither kind may be found. The trailing slash on the folder is accepted.
    EXPECT_FALSE(ROM_SearchTree(found, ROM_OSA, (dir + "/roms/").c_str()));
    EXPECT_FALSE(ROM_SearchTree(found, ROM_OSB, (dir + "/roms/").c_str()));
    EXPECT_TRUE(ROM_SearchTree(found, ROM_5200, outside.c_str()));
    EXPECT_EQ(std::string(found), outside + "/5200.rom") << "outside the program directory: full path";

    // ROM_SearchTree obeys this flag but does not reset it. It stays true on purpose until
    // ROM_SearchFolder below, which has to clear it to find anything.
    ROM_searchCancel = true;
    EXPECT_FALSE(ROM_SearchTree(found, ROM_XLXE, (dir + "/roms").c_str())) << "cancelled";

    // The whole search clears a cancel left over, fills the path settings of
    // the kinds it finds and leaves the others.
    std::snprintf(Morvante_romPathOSA, MORVANTE_PATH_MAX, "keep");
    // Static because the callback is a lambda without captures. It is set to 0 separately so that
    // a repeated run of the test starts afresh.
    static int progressCalls;
    progressCalls = 0;
    bool kinds[ROM_KINDS];
    EXPECT_TRUE(ROM_SearchFolder((dir + "/roms").c_str(), [](int spinner) {
        EXPECT_GE(spinner, 0);
        EXPECT_LE(spinner, 3);
        progressCalls++;
    }, kinds));
    EXPECT_GE(progressCalls, 1);
    EXPECT_STREQ(Morvante_romPathOSA, "keep");
    EXPECT_STREQ(Morvante_romPathXLXE, "./roms/top.rom");
    EXPECT_STREQ(Morvante_romPathBASIC, "./roms/a/deep/basic.ROM");
    // Indexed by RomKind: only XL/XE (2) and BASIC (4) have an image that the search may report.
    // The 5200 image lies in the other temp folder.
    const bool want[ROM_KINDS] = {false, false, true, false, true};
    for (int k = 0; k < ROM_KINDS; k++)
        EXPECT_EQ(kinds[k], want[k]) << ROM_kindNames[k];
    EXPECT_FALSE(ROM_SearchFolder((dir + "/nowhere").c_str()));
}

TEST_F(RomFiles, ReloadForState)
{
    std::vector<uint8_t> basic = pattern(8192, 1), os = pattern(16384, 2);
    std::snprintf(Morvante_romPathBASIC, MORVANTE_PATH_MAX, "%s",
                  testsupport::WriteFile(dir, "basic.rom", basic).c_str());
    std::snprintf(Morvante_romPathXLXE, MORVANTE_PATH_MAX, "./xl.rom");
    testsupport::WriteFile(dir, "xl.rom", os);
    // Stops the test on failure, since the cases below compare with the OS image loaded here.
    ASSERT_TRUE(ROM_ReloadForState());
    EXPECT_EQ(0, std::memcmp(Morvante_basicImage, basic.data(), basic.size()));
    EXPECT_EQ(0, std::memcmp(Morvante_osImage, os.data(), os.size()));

    struct Case {
        const char *what;
        std::size_t basicSize, osSize;
        const char *message;
    };
    const Case cases[] = {
        {"short BASIC", 8000, 16384, "Could not read all of atari basic from "},
        {"short OS", 8192, 10240, "Could not read entire atari ROM from "},
        {"no OS file", 8192, 0, "Could not open ./xl.rom for reading."},
    };
    for (const Case &c : cases) {
        Log_Clear();
        testsupport::WriteFile(dir, "basic.rom", pattern(c.basicSize, 7));
        // Without this the "no OS file" case, whose osSize is 0, would still find the xl.rom of
        // the case before it.
        unlink((dir + "/xl.rom").c_str());
        if (c.osSize)
            testsupport::WriteFile(dir, "xl.rom", pattern(c.osSize, 8));
        EXPECT_FALSE(ROM_ReloadForState()) << c.what;
        EXPECT_NE(Log_Snapshot().find(c.message), std::string::npos) << c.what << ": " << Log_Snapshot();
        // The buffer must still hold the seed 2 image of the first load. The replacement files use
        // seed 8, so even a partly copied file would show.
        EXPECT_EQ(0, std::memcmp(Morvante_osImage, os.data(), os.size())) << c.what << ": buffer untouched";
    }
}

TEST(HostUtil, TempFolderAndCommands)
{
    const char *saved = std::getenv("TMPDIR");
    // Copied at once because setenv may invalidate the pointer from getenv. Afterwards saved only
    // tells whether the variable was set at all.
    std::string keep = saved ? saved : "";
    char buffer[HOST_TEMP_FOLDER_MAX];
    setenv("TMPDIR", "/var/tmp/", 1);
    EXPECT_EQ(GetTempFolder(buffer), 8u);
    EXPECT_STREQ(buffer, "/var/tmp");
    unsetenv("TMPDIR");
    EXPECT_EQ(GetTempFolder(buffer), 4u);
    EXPECT_STREQ(buffer, "/tmp");
    setenv("TMPDIR", ("/" + std::string(300, 'x')).c_str(), 1);
    EXPECT_EQ(GetTempFolder(buffer), 0u);
    if (saved)
        setenv("TMPDIR", keep.c_str(), 1);
    else
        unsetenv("TMPDIR");

    struct Split {
        const char *command;
        std::vector<std::string> args;
    };
    // The inserted path contains a space and must still stay within one argument. Quotes group
    // words, two spaces make no empty argument, and %s is replaced inside a word as well.
    const Split splits[] = {
        {"lp %s", {"lp", "/a b/c.txt"}},
        {"\"my editor\"  --file=%s -x", {"my editor", "--file=/a b/c.txt", "-x"}},
        {"Notepad %s", {"Notepad", "/a b/c.txt"}},
        {"", {}},
    };
    for (const Split &s : splits)
        EXPECT_EQ(SplitHostCommand(s.command, "/a b/c.txt"), s.args) << s.command;

    EXPECT_TRUE(RunHostCommand({"true"}));
    EXPECT_FALSE(RunHostCommand({"no-such-program-for-tandivo"}));
    EXPECT_FALSE(RunHostCommand({}));

    uint32_t word = 0xFFFF;
    EXPECT_TRUE(HostSystem_Classify(word));
    EXPECT_EQ(word & (HOST_9X_FAMILY | HOST_NT_FAMILY), 0u) << "no Windows platform bits";
    EXPECT_EQ(g_hostSystem, word);
}

// A fake spooler on PATH that records its arguments and exits with `code`.
struct FakeSpooler {
    // The members are initialised in this order: record needs dir, and savedPath is taken before
    // the constructor body changes PATH.
    std::string dir = testsupport::TempDir(), record = dir + "/args", savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    explicit FakeSpooler(int code)
    {
        // The script writes each argument on a line of its own, so an argument split in two would
        // show up as two lines.
        std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + "'\nexit " + std::to_string(code) + "\n";
        std::string lp = testsupport::WriteFile(dir, "lp", std::vector<uint8_t>(script.begin(), script.end()));
        chmod(lp.c_str(), 0755);
        // The folder goes in front so that this lp is found before an installed one. The old PATH
        // stays behind it for other commands.
        setenv("PATH", (dir + ":" + savedPath).c_str(), 1);
    }
    ~FakeSpooler() { setenv("PATH", savedPath.c_str(), 1); }
    std::string args() const
    {
        std::vector<uint8_t> data = testsupport::ReadFile(record);
        return std::string(data.begin(), data.end());
    }
};

TEST(HostUtil, PrintsThroughTheSpoolerWithoutAShell)
{
    // A shell would split this name at the space, end the command at the semicolon and run the
    // part in $( ).
    const char *path = "/tmp/a b;$(touch x).txt";
    struct Case {
        int exitCode;
        bool printed;
        const char *logged;
    };
    for (const Case &c : {Case{0, true, nullptr}, Case{1, false, "Printing error (shell execution code: 1)"}}) {
        SCOPED_TRACE(c.exitCode);
        // Destroyed at the end of each round, which puts PATH back before the next spooler saves
        // it.
        FakeSpooler lp(c.exitCode);
        Log_Clear();
        EXPECT_EQ(PrintFile(path, false, "Notepad %s"), c.printed);
        EXPECT_EQ(lp.args(), std::string(path) + "\n") << "the path is one argument, untouched";
        if (c.logged) {
            EXPECT_NE(Log_Snapshot().find(c.logged), std::string::npos) << Log_Snapshot();
        }
    }

    FakeSpooler lp(0);
    EXPECT_TRUE(PrintFile(path, true, "true %s")) << "the chosen command, not the spooler";
    // Empty because the script never ran and so left no record.
    EXPECT_EQ(lp.args(), "");
    EXPECT_FALSE(PrintFile(path, true, "no-such-program-for-tandivo %s"));
    EXPECT_FALSE(PrintFile("", false, "lp %s"));
    // 127 is the status shells use for a command that was not found.
    EXPECT_EQ(RunHostCommandAndWait({"no-such-program-for-tandivo"}), 127);
}

} // namespace
