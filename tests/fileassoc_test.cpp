// File associations written into a private data directory: the mime globs
// and desktop entries each mask produces, detection of what is ours, and
// unregistering that leaves other programs' files alone. Host commands are
// recorded, never run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fileassoc.h"
#include "testsupport.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::vector<std::string>> g_commands;

// Called through FA_commandHook in place of running a command. It keeps each argument list in call
// order and answers true, so the code under test is told that the command worked.
bool recordCommand(const std::vector<std::string> &args)
{
    g_commands.push_back(args);
    return true;
}

// A file that can't be opened gives an empty string rather than an error, so a missing file shows
// up as text that isn't found.
std::string readFile(const fs::path &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The space in the directory name makes the Exec line need quotes.
const std::string PROGRAM = "/opt/tandivo 4/tandivo";

class FileAssocTest : public testing::Test {
protected:
    // The directory is named after the test and emptied first, so entries from an earlier run
    // can't be detected as current ones. The variable and the hook must be in place before a test
    // registers anything.
    void SetUp() override
    {
        data_ = fs::path(testsupport::TempDir()) /
                testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(data_);
        fs::create_directories(data_);
        setenv("XDG_DATA_HOME", data_.c_str(), 1);
        g_commands.clear();
        FA_commandHook = recordCommand;
    }
    // The hook is global, so it is cleared to keep the recorder out of tests that don't use this
    // fixture.
    void TearDown() override { FA_commandHook = nullptr; }

    std::string package() { return readFile(data_ / "mime/packages/tandivo.xml"); }
    // The argument is an index into FA_types, not a mask: mask 0x021 leads to entries 0 and 1.
    fs::path entry(int type) { return data_ / "applications" / FA_types[type].desktopFile; }

    fs::path data_;
};

// Both answers come from one process, so FA_DataHome has to look at the environment on each call
// instead of keeping its first result.
TEST_F(FileAssocTest, DataHomeFollowsXdgThenHome)
{
    EXPECT_EQ(FA_DataHome(), data_.string());
    setenv("XDG_DATA_HOME", "", 1);
    const char *home = std::getenv("HOME");
    setenv("HOME", "/nowhere/home", 1);
    EXPECT_EQ(FA_DataHome(), "/nowhere/home/.local/share");
    if (home)
        setenv("HOME", home, 1);
}

TEST_F(FileAssocTest, AtrAndXexOpenAsDiskAndExecutable)
{
    // 0x021 is 0x001 for *.atr plus 0x020 for *.xex, which belong to two different mime types.
    ASSERT_TRUE(RegisterFileTypes(0x021, PROGRAM));
    const std::string xml = package();
    EXPECT_NE(xml.find("<mime-type type=\"application/x-atari8-dsk\">\n"
                       "    <comment>Atari 8-bit Disk Image</comment>\n"
                       "    <glob pattern=\"*.atr\"/>\n  </mime-type>"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<mime-type type=\"application/x-atari8-bin\">\n"
                       "    <comment>Atari 8-bit Executable</comment>\n"
                       "    <glob pattern=\"*.xex\"/>\n  </mime-type>"),
              std::string::npos)
        << xml;
    for (const char *absent : {"*.xfd", "*.bin", "x-atari8-crt", "x-atari8-tap", "x-atari8-a8s"})
        EXPECT_EQ(xml.find(absent), std::string::npos) << absent;

    // The newlines inside the searched text tie each match to a whole line. Type 1 passes -run
    // before the file, while type 0 passes the file alone.
    const std::string bin = readFile(entry(1));
    EXPECT_NE(bin.find("\nExec=\"/opt/tandivo 4/tandivo\" -run %f\n"), std::string::npos) << bin;
    EXPECT_NE(bin.find("\nMimeType=application/x-atari8-bin;\n"), std::string::npos) << bin;
    EXPECT_NE(readFile(entry(0)).find("\nExec=\"/opt/tandivo 4/tandivo\" %f\n"), std::string::npos);
    for (int t : {2, 3, 4})
        EXPECT_FALSE(fs::exists(entry(t))) << t;

    // The whole list is compared, so order and count matter: both databases are updated first,
    // then one default is set for each registered type.
    const std::vector<std::vector<std::string>> expected = {
        {"update-mime-database", (data_ / "mime").string()},
        {"update-desktop-database", (data_ / "applications").string()},
        {"xdg-mime", "default", "tandivo-atari8-dsk.desktop", "application/x-atari8-dsk"},
        {"xdg-mime", "default", "tandivo-atari8-bin.desktop", "application/x-atari8-bin"},
    };
    EXPECT_EQ(g_commands, expected);
}

TEST_F(FileAssocTest, DetectionReadsBackEveryMask)
{
    // The masks share one directory, so each registration must also clear what the one before it
    // left: 0x440 follows 0x100, and the closing 0 must undo FA_ALL.
    for (int mask : {0x001, 0x021, 0x380, 0x100, 0x440, FA_ALL, 0}) {
        RegisterFileTypes(mask, PROGRAM);
        EXPECT_EQ(DetectFileTypes(PROGRAM), mask) << std::hex << mask;
    }
}

TEST_F(FileAssocTest, EntriesOfAnotherFolderAreNotOurs)
{
    RegisterFileTypes(FA_ALL, "/usr/games/tandivo");
    EXPECT_EQ(DetectFileTypes(PROGRAM), 0);
    EXPECT_EQ(DetectFileTypes("/usr/games/tandivo"), FA_ALL);
}

TEST_F(FileAssocTest, UnregisteringRemovesExactlyOurs)
{
    // Another program's files beside ours, including one with our entry's name.
    const fs::path otherPackage = data_ / "mime/packages/other.xml";
    const fs::path otherEntry = data_ / "applications/other.desktop";
    fs::create_directories(otherPackage.parent_path());
    fs::create_directories(otherEntry.parent_path());
    std::ofstream(otherPackage) << "<glob pattern=\"*.bin\"/>\n";
    std::ofstream(otherEntry) << "[Desktop Entry]\nMimeType=application/x-atari8-crt;\n";

    RegisterFileTypes(0x3A1, PROGRAM);   // .atr, .xex, .rom, .bin, .car
    // 0x3A1 without 0x100 is 0x2A1. Entry 3 survives because *.rom and *.car still need it; only
    // the glob for *.bin goes.
    RegisterFileTypes(0x2A1, PROGRAM);   // .bin cleared
    std::string xml = package();
    EXPECT_EQ(xml.find("*.bin"), std::string::npos);
    EXPECT_NE(xml.find("*.rom"), std::string::npos);
    EXPECT_NE(xml.find("*.car"), std::string::npos);
    EXPECT_TRUE(fs::exists(entry(3)));

    RegisterFileTypes(0x001, PROGRAM);   // the cartridge and executable types go
    EXPECT_FALSE(fs::exists(entry(1)));
    EXPECT_FALSE(fs::exists(entry(3)));
    EXPECT_TRUE(fs::exists(entry(0)));

    // A file under our name that we did not write stays.
    std::ofstream(entry(4)) << "[Desktop Entry]\nExec=someone-else %f\n";
    // Mask 0 unregisters everything of ours. Entry 4 has our file name, but its Exec line runs
    // another program, and that is what spares it.
    RegisterFileTypes(0, PROGRAM);
    EXPECT_FALSE(fs::exists(data_ / "mime/packages/tandivo.xml"));
    EXPECT_FALSE(fs::exists(entry(0)));
    EXPECT_TRUE(fs::exists(entry(4)));
    EXPECT_EQ(readFile(otherPackage), "<glob pattern=\"*.bin\"/>\n");
    EXPECT_TRUE(fs::exists(otherEntry));
    EXPECT_EQ(DetectFileTypes(PROGRAM), 0);
}

TEST_F(FileAssocTest, ProgramPathsAreQuotedForExec)
{
    // A space calls for quotes around the path, and a percent sign is doubled because it starts a
    // field code in Exec. Inside quotes, a dollar sign and a quote each get a backslash.
    const struct {
        const char *program;
        const char *exec;
    } cases[] = {
        {"/usr/bin/tandivo", "Exec=/usr/bin/tandivo -state %f\n"},
        {"/home/a b/tandivo", "Exec=\"/home/a b/tandivo\" -state %f\n"},
        {"/x/100%/tandivo", "Exec=/x/100%%/tandivo -state %f\n"},
        {"/x/$y\"/tandivo", "Exec=\"/x/\\$y\\\"/tandivo\" -state %f\n"},
    };
    for (const auto &c : cases) {
        // Each pass replaces the entry of the previous program path. Detection then has to match
        // the escaped Exec line with the plain path.
        RegisterFileTypes(0x400, c.program);
        EXPECT_NE(readFile(entry(4)).find(c.exec), std::string::npos) << c.program;
        EXPECT_EQ(DetectFileTypes(c.program), 0x400) << c.program;
    }
}

} // namespace
