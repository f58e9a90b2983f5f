// The profile engine: the reading rules, in-place rewrites and the atomic
// replacement of the file.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <dirent.h>
#include <sys/stat.h>

#include "profile.h"
#include "testsupport.h"

namespace {

// The section that the calls below ask for. The test files spell out its header themselves, so the
// two must agree to the letter: names are compared with case.
const char *SECTION = "Software\\Tandivo";

// Each test works on one settings file in a temporary directory of its own. Tests write raw text
// and read it back, so the exact bytes are compared and not just what the engine reports.
class Profile : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = testsupport::TempDir();
        path = dir + "/Tandivo.ini";
    }
    // One test swaps the rename function for a failing one; without this, every later write would
    // fail as well.
    void TearDown() override { Profile_rename = std::rename; }

    void write(const std::string &text)
    {
        // Opening truncates the old content, and the unnamed stream closes at the end of the
        // statement, so the text is on disk before the engine reads it. Binary mode keeps CR and
        // LF as given.
        std::ofstream(path, std::ios::binary) << text;
    }
    std::string read() const
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Counts entries whose names do not begin with a dot, which leaves out the directory's own two
    // entries.
    int filesInDir() const
    {
        int n = 0;
        if (DIR *d = opendir(dir.c_str())) {
            while (dirent *e = readdir(d))
                n += e->d_name[0] != '.';
            closedir(d);
        }
        return n;
    }

    std::string dir, path;
};

struct ReadCase {
    const char *what;
    std::string file;
    // Whether the call reports the key. An empty value is still found, so this and the text are
    // checked separately.
    bool found;
    std::string value;
};

TEST_F(Profile, ReadingRules)
{
    const std::string S = "[Software\\Tandivo]\n";
    // Lines are cut at 255 characters, so "key=" leaves room for 251 of the 300. In the row after
    // it, "x=" and 253 letters fill the line exactly, and the "key=zz" behind them is dropped with
    // the rest. The junk row passes explicit lengths because its strings contain zero bytes.
    const ReadCase cases[] = {
        {"plain key", S + "key=value\n", true, "value"},
        {"last line without newline", S + "key=value", true, "value"},
        {"empty value", S + "key=\n", true, ""},
        {"other section", "[Other]\nkey=v\n", false, ""},
        {"section in other letter case", "[software\\tandivo]\nkey=v\n", false, ""},
        {"key in other letter case", S + "Key=v\n", false, ""},
        {"longer key name", S + "keyx=v\n", false, ""},
        {"shorter key name", S + "ke=v\n", false, ""},
        {"comment", S + ";key=v\n", false, ""},
        {"blanks before the name are part of it", S + " key=v\n", false, ""},
        {"blanks before = ignored", S + "key \t =v\n", true, "v"},
        {"blanks after = skipped", S + "key= \t v w \n", true, "v w "},
        {"header with blanks and a comment", "  [Software\\Tandivo]  ; x\nkey=v\n", true, "v"},
        {"key after the next header", S + "a=1\n[Other]\nkey=v\n", false, ""},
        {"key before the section", "key=v\n" + S, false, ""},
        {"only the first section of the name", S + "a=1\n[Other]\n" + S + "key=v\n", false, ""},
        {"first of two lines wins", S + "key=1\nkey=2\n", true, "1"},
        {"double quotes", S + "key=\"  a b  \"\n", true, "  a b  "},
        {"single quotes, last one closes", S + "key='x'y'\n", true, "x'y"},
        {"unmatched quote kept", S + "key=\"abc\n", true, "\"abc"},
        {"other quote does not close", S + "key=\"abc'\n", true, "\"abc'"},
        {"CR LF removed", S + "key=v\r\n", true, "v"},
        {"backslash n is a line feed", S + "key=a\\nb\\n\n", true, "a\nb\n"},
        {"line cut at 255 characters", S + "key=" + std::string(300, 'a') + "\n", true, std::string(251, 'a')},
        {"rest of a long line is no line of its own",
         S + "x=" + std::string(253, 'a') + "key=zz\n", false, ""},
        {"binary junk around the key", std::string("\0\0\xff\n", 4) + S + std::string("\0=\n", 3) + "key=v\n",
         true, "v"},
    };
    for (const ReadCase &c : cases) {
        write(c.file);
        char buffer[300];
        // Filled with letters, so the terminator has to come from the call, also when the key is
        // not found.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(Profile_GetString(path.c_str(), SECTION, "key", buffer, sizeof buffer), c.found) << c.what;
        EXPECT_EQ(std::string(buffer), c.value) << c.what;
    }
}

TEST_F(Profile, ValueIsCutToTheBuffer)
{
    write("[Software\\Tandivo]\nkey=value\n");
    // Room for three characters and the terminator. Cutting the value still counts as success.
    char buffer[4];
    EXPECT_TRUE(Profile_GetString(path.c_str(), SECTION, "key", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "val");
}

TEST_F(Profile, MissingOrUnreadableFileHasNoKeys)
{
    // The old content shows that a failed lookup empties the buffer and does not just leave it
    // alone.
    char buffer[16] = "junk";
    EXPECT_FALSE(Profile_GetString((dir + "/none.ini").c_str(), SECTION, "key", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "");
    // A directory, or a device that never ends, is no settings file.
    EXPECT_FALSE(Profile_GetString(dir.c_str(), SECTION, "key", buffer, sizeof buffer));
    EXPECT_FALSE(Profile_GetString("/dev/zero", SECTION, "key", buffer, sizeof buffer));
}

TEST_F(Profile, Integers)
{
    struct Case {
        const char *text;
        int value;
    };
    // Digits are read up to the first other character, text without digits gives 0, and values
    // outside the range stop at its ends. The key exists in each row, so the call succeeds even
    // for "abc" and the empty value.
    const Case cases[] = {
        {"42", 42},       {"-12", -12},     {"  7", 7},         {"abc", 0},
        {"12abc", 12},    {"", 0},          {"-2147483648", INT_MIN},
        {"99999999999", INT_MAX},           {"-99999999999", INT_MIN},
    };
    for (const Case &c : cases) {
        write(std::string("[Software\\Tandivo]\nkey=") + c.text + "\n");
        int value = -1;
        EXPECT_TRUE(Profile_GetInt(path.c_str(), SECTION, "key", value)) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    int value = -1;
    // An absent key returns false and still overwrites the value with 0, so the caller's own
    // default does not survive.
    EXPECT_FALSE(Profile_GetInt(path.c_str(), SECTION, "other", value));
    EXPECT_EQ(value, 0);
}

struct WriteCase {
    const char *what;
    std::string before;
    std::string after;
};

TEST_F(Profile, WritingKeepsTheRestOfTheFile)
{
    const WriteCase cases[] = {
        {"replaced in place",
         "[Software\\Tandivo]\n; note\na=1\nkey=old\nb=2\n[Other]\nkey=x\n",
         "[Software\\Tandivo]\n; note\na=1\nkey=new\nb=2\n[Other]\nkey=x\n"},
        {"blanks before = still the same key", "[Software\\Tandivo]\nkey  =old\n", "[Software\\Tandivo]\nkey=new\n"},
        {"absent key ends its section", "[Software\\Tandivo]\na=1\n[Other]\nx=1\n",
         "[Software\\Tandivo]\na=1\nkey=new\n[Other]\nx=1\n"},
        {"missing section appended", "[Other]\nkey=x\n", "[Other]\nkey=x\n[Software\\Tandivo]\nkey=new\n"},
        {"last line without newline", "[Software\\Tandivo]\na=1", "[Software\\Tandivo]\na=1\nkey=new\n"},
        {"no section and no newline", "x=1", "x=1\n[Software\\Tandivo]\nkey=new\n"},
        {"new file", "", "[Software\\Tandivo]\nkey=new\n"},
        {"later duplicates left alone", "[Software\\Tandivo]\nkey=1\nkey=2\n", "[Software\\Tandivo]\nkey=new\nkey=2\n"},
        {"long old line dropped whole", "[Software\\Tandivo]\nkey=" + std::string(400, 'z') + "\nb=2\n",
         "[Software\\Tandivo]\nkey=new\nb=2\n"},
        {"long other line copied whole", "[Software\\Tandivo]\nx=" + std::string(400, 'z') + "\n",
         "[Software\\Tandivo]\nx=" + std::string(400, 'z') + "\nkey=new\n"},
    };
    for (const WriteCase &c : cases) {
        // Removing the file first lets the row with empty text start with no file at all.
        std::remove(path.c_str());
        if (!c.before.empty())
            write(c.before);
        EXPECT_TRUE(Profile_SetString(path.c_str(), SECTION, "key", "new")) << c.what;
        // The whole file is compared, so a lost comment, a changed neighbour or a moved line fails
        // the row.
        EXPECT_EQ(read(), c.after) << c.what;
    }
    EXPECT_EQ(filesInDir(), 1) << "no temporary file is left behind";
}

TEST_F(Profile, LineLimitOf256Characters)
{
    // "k=" + value + newline: 256 characters fit, 257 do not.
    std::string fits(253, 'f');
    ASSERT_TRUE(Profile_SetString(path.c_str(), SECTION, "k", fits.c_str()));
    char buffer[300];
    ASSERT_TRUE(Profile_GetString(path.c_str(), SECTION, "k", buffer, sizeof buffer));
    EXPECT_EQ(std::string(buffer), fits);

    std::string tooLong(254, 't');
    EXPECT_FALSE(Profile_SetString(path.c_str(), SECTION, "k", tooLong.c_str()));
    // This refusal is not free of effects: the value stored above is gone too, unlike after a
    // failed rename.
    EXPECT_FALSE(Profile_GetString(path.c_str(), SECTION, "k", buffer, sizeof buffer)) << "the key reads as absent";
}

TEST_F(Profile, IntegersAndLineFeedsRoundTrip)
{
    for (int v : {0, -1, 2139062268, INT_MIN, INT_MAX}) {
        ASSERT_TRUE(Profile_SetInt(path.c_str(), SECTION, "n", v));
        int back;
        ASSERT_TRUE(Profile_GetInt(path.c_str(), SECTION, "n", back));
        EXPECT_EQ(back, v);
    }
    // Written raw, the line feed would split the value over two lines. The key added after it
    // shows that the file still parses.
    ASSERT_TRUE(Profile_SetString(path.c_str(), SECTION, "t", "one\ntwo"));
    ASSERT_TRUE(Profile_SetInt(path.c_str(), SECTION, "after", 5));
    char buffer[32];
    ASSERT_TRUE(Profile_GetString(path.c_str(), SECTION, "t", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "one\ntwo");
    int after;
    EXPECT_TRUE(Profile_GetInt(path.c_str(), SECTION, "after", after));
    EXPECT_EQ(after, 5);
}

TEST_F(Profile, FailedRenameLeavesTheOldFile)
{
    const std::string before = "[Software\\Tandivo]\nkey=old\nother=1\n";
    write(before);
    // The new content goes to a temporary file that is then renamed over the old one, so a failure
    // at this step must leave the original untouched.
    Profile_rename = [](const char *, const char *) { return -1; };
    EXPECT_FALSE(Profile_SetString(path.c_str(), SECTION, "key", "new"));
    EXPECT_EQ(read(), before);
    EXPECT_EQ(filesInDir(), 1) << "the temporary file is removed";
}

TEST_F(Profile, UnwritableFileReportsFailure)
{
    // A folder cannot be rewritten, and one that cannot be read is not replaced.
    EXPECT_FALSE(Profile_SetString(dir.c_str(), SECTION, "key", "v"));
    EXPECT_FALSE(Profile_SetString((dir + "/missing/Tandivo.ini").c_str(), SECTION, "key", "v"));
    write("[Software\\Tandivo]\nkey=old\n");
    chmod(path.c_str(), 0);
    // If the file can still be opened, the refusal cannot be provoked, so that check is skipped.
    if (FILE *f = std::fopen(path.c_str(), "r")) {
        std::fclose(f);   // running as root: permissions do not stop reading
    } else {
        EXPECT_FALSE(Profile_SetString(path.c_str(), SECTION, "key", "v"));
        // Reading has to be allowed again before the test can compare the content.
        chmod(path.c_str(), 0644);
        EXPECT_EQ(read(), "[Software\\Tandivo]\nkey=old\n");
    }
}

TEST_F(Profile, KeepsFilePermissions)
{
    write("[Software\\Tandivo]\n");
    // The rename puts a new file in place of the old one, so the mode survives only if it is
    // carried over.
    chmod(path.c_str(), 0640);
    ASSERT_TRUE(Profile_SetInt(path.c_str(), SECTION, "n", 1));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

} // namespace
