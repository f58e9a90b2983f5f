// Input movies through the headless runner: a run of the demo game steered
// by scripted input is recorded and replayed to the same last frame; movies
// that are damaged, cut short or made on another machine are refused with a
// message before anything runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testsupport.h"

namespace {

const std::string DEMO = std::string(TANDIVO_BINARY_DIR) + "/samples/demo.xex";

bool exists(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f)
        std::fclose(f);
    return f != nullptr;
}

class MovieTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = testsupport::TempDir();
        movie = dir + "/run.tdm";
        recorded = dir + "/recorded.raw";
        // The ship is steered right and up with fire held (its colour
        // follows the clock then), and a key is typed on the way.
        ASSERT_EQ(run({"--seed", "7", "--joy", "40-90:1:RIGHT+FIRE,100-130:1:UP+LEFT", "--keys", "95:A",
                       "--frames", "150", "--record-input", movie, "--frame-dump", recorded}),
                  0)
            << err;
    }

    int run(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"-emuos", "-xl", "-run", DEMO});
        out.clear();
        err.clear();
        return testsupport::RunHeadless(args, &out, &err);
    }

    std::string dir, movie, recorded;
    std::string out, err;
};

TEST_F(MovieTest, ReplayGivesTheSameLastFrame)
{
    const std::vector<uint8_t> frame = testsupport::ReadFile(recorded);
    ASSERT_FALSE(frame.empty());

    const std::string replayed = dir + "/replayed.raw";
    ASSERT_EQ(run({"--play-input", movie, "--frame-dump", replayed}), 0) << err;
    EXPECT_EQ(testsupport::ReadFile(replayed), frame) << "the movie's length and seed need no options";

    // Without the input the game shows something else: the movie carried it.
    const std::string idle = dir + "/idle.raw";
    ASSERT_EQ(run({"--seed", "7", "--frames", "150", "--frame-dump", idle}), 0) << err;
    EXPECT_NE(testsupport::ReadFile(idle), frame);

    // A shorter replay stops where --frames says.
    const std::string early = dir + "/early.raw";
    ASSERT_EQ(run({"--play-input", movie, "--frames", "60", "--frame-dump", early}), 0) << err;
    EXPECT_NE(testsupport::ReadFile(early), frame);
}

TEST_F(MovieTest, BadMoviesAreRefusedAndNothingRuns)
{
    const std::vector<uint8_t> good = testsupport::ReadFile(movie);
    ASSERT_GT(good.size(), 56u + 150 * 16 - 1);

    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        std::vector<std::string> extra;
        const char *message;
    };
    std::vector<uint8_t> truncated(good.begin(), good.end() - 5);
    std::vector<uint8_t> headerOnly(good.begin(), good.begin() + 30);
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    std::vector<uint8_t> version = good;
    version[8] = 9;
    std::vector<uint8_t> badHeader = good;
    badHeader[16] = 99;   // no such memory size
    std::vector<uint8_t> badFrame = good;
    badFrame[56 + 16 * 3] = 0x30;   // a stick nibble of five bits
    // The same program with one byte changed inside its code.
    std::vector<uint8_t> program = testsupport::ReadFile(DEMO);
    ASSERT_GT(program.size(), 200u);
    program[100] ^= 0xFF;
    const std::string otherProgram = testsupport::WriteFile(dir, "other.xex", program);
    const Case cases[] = {
        {"truncated", truncated, {}, "the file is truncated"},
        {"cut in the header", headerOnly, {}, "the file is truncated"},
        {"not a movie", std::vector<uint8_t>(200, 'x'), {}, "not an input movie"},
        {"longer than its count", longer, {}, "longer than its frame count"},
        {"another version", version, {}, "format version 9 is not supported"},
        {"damaged header", badHeader, {}, "the header is damaged"},
        {"damaged frame", badFrame, {}, "frame 3 is damaged"},
        {"another machine", good, {"-xe"}, "another machine type or memory size"},
        {"other media", good, {"-run", otherProgram}, "other media"},
    };
    for (const Case &c : cases) {
        const std::string path = testsupport::WriteFile(dir, "bad.tdm", c.bytes);
        const std::string dump = dir + "/bad.raw";
        std::remove(dump.c_str());
        std::vector<std::string> args = c.extra;
        args.insert(args.end(), {"--play-input", path, "--frame-dump", dump});
        EXPECT_EQ(run(args), 1) << c.name;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
        EXPECT_FALSE(exists(dump)) << c.name << ": no frame was run or written";
    }

    EXPECT_EQ(run({"--play-input", dir + "/none.tdm"}), 1);
    EXPECT_NE(err.find("cannot open the file"), std::string::npos) << err;

    // A movie that cannot be written stops the run before its first frame.
    const std::string dump = dir + "/unwritten.raw";
    EXPECT_EQ(run({"--record-input", dir + "/no/such/dir/run.tdm", "--frame-dump", dump}), 2);
    EXPECT_NE(err.find("cannot write the file"), std::string::npos) << err;
    EXPECT_FALSE(exists(dump));
}

} // namespace
