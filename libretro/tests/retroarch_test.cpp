// The core in a real client: Debian's RetroArch with its null drivers, a
// configuration of our own in a temporary directory and a bounded number of
// frames, checked against the frames our own front end gets from the core.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

#include "frontend.h"
#include "testsupport.h"

namespace {

using lrtest::Frame;
using lrtest::Frontend;

// Reads in binary mode, so the bytes of a state file come through unchanged. A file that can't be
// opened gives an empty string, not an error.
std::string readText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sets up a directory tree for the test and offers two ways to get frames from it: run() has
// RetroArch leave one screenshot and a log, reference() has our own front end produce the whole
// series to look that screenshot up in.
class RetroArch : public ::testing::Test {
protected:
    std::string dir = testsupport::TempDir();
    std::string content = dir + "/demo.xex";

    void SetUp() override
    {
        // The directories must be there before run() names them in the configuration; "home"
        // stands in for the user's own, so personal RetroArch settings stay out of the test.
        for (const char *sub : {"system", "states", "shots", "home"})
            std::filesystem::create_directories(dir + "/" + sub);
        // The name of the copy matters: RetroArch derives the state's file name from it, and one
        // test looks for demo.state.auto.
        std::filesystem::copy_file(lrtest::DemoPath(), content);
    }

    // Runs RetroArch for `frames` frames with the extra settings, a
    // screenshot at the end; returns its log.
    std::string run(const std::string &name, int frames, const std::string &settings)
    {
        const std::string config = dir + "/" + name + ".cfg";
        // The stream is a temporary, closed at the end of this statement, so the whole file is on
        // disk before RetroArch starts. State compression is off because a test searches the state
        // file for plain bytes.
        std::ofstream(config) << "video_driver = \"null\"\n"
                                 "audio_driver = \"null\"\n"
                                 "input_driver = \"null\"\n"
                                 "joypad_driver = \"null\"\n"
                                 "menu_driver = \"null\"\n"
                                 "system_directory = \"" << dir << "/system\"\n"
                                 "savestate_directory = \"" << dir << "/states\"\n"
                                 "screenshot_directory = \"" << dir << "/shots\"\n"
                                 "libretro_directory = \"" << TANDIVO_LIBRETRO_INFO_DIR << "\"\n"
                                 "libretro_info_path = \"" << TANDIVO_LIBRETRO_INFO_DIR << "\"\n"
                                 "content_history_path = \"" << dir << "/history.lpl\"\n"
                                 "config_save_on_exit = \"false\"\n"
                                 "savestate_file_compression = \"false\"\n"
                                 "video_gpu_screenshot = \"false\"\n"
                              << settings;
        const std::string log = dir + "/" + name + ".log";
        // The paths stand in single quotes, so none of them may contain one. A run that hangs is
        // ended after 120 seconds, and timeout's exit status then fails the check below. Both
        // output streams go to the log.
        const std::string command = "cd '" + dir + "' && HOME='" + dir + "/home' XDG_CONFIG_HOME='" + dir +
                                    "/home' timeout 120 " RETROARCH " -v -c '" + config + "' -L '" +
                                    lrtest::CorePath() + "' '" + content + "' --max-frames=" + std::to_string(frames) +
                                    " --max-frames-ss --max-frames-ss-path='" + shot(name) + "' </dev/null >'" + log +
                                    "' 2>&1";
        // EXPECT, since ASSERT can't be used in a function that returns a value; the caller
        // carries on with whatever log there is.
        const int status = std::system(command.c_str());
        EXPECT_EQ(status, 0) << readText(log);
        return readText(log);
    }

    std::string shot(const std::string &name) { return dir + "/shots/" + name + ".png"; }

    // The frames our own front end shows from the same start, in a process
    // of its own as RetroArch's.
    std::vector<Frame> reference(int frames, const std::vector<uint8_t> *state = nullptr)
    {
        const std::string file = dir + "/reference.bin";
        // Without this, a child that fails early would leave the frames of a previous call to be
        // read as its own.
        std::filesystem::remove(file);
        const pid_t child = fork();
        if (child == 0) {
            Frontend fe;
            std::ofstream out(file, std::ios::binary);
            // If the content or the state is refused, nothing is written and the caller gets an
            // empty vector.
            if (fe.load(lrtest::DemoPath()) && (!state || fe.unserialize(*state))) {
                for (int i = 0; i < frames; i++) {
                    fe.run();
                    const Frame &f = fe.lastFrame();
                    out.write(reinterpret_cast<const char *>(&f.width), sizeof f.width);
                    out.write(reinterpret_cast<const char *>(&f.height), sizeof f.height);
                    out.write(reinterpret_cast<const char *>(f.pixels.data()),
                              static_cast<std::streamsize>(f.pixels.size() * sizeof(uint32_t)));
                }
            }
            // _exit runs no destructors, so the stream has to be closed by hand or its last
            // buffered frames would be lost. In return, the child never gets back into the test
            // runner it was forked from.
            out.close();
            fe.unload();
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        std::vector<Frame> out;
        std::ifstream in(file, std::ios::binary);
        Frame f;
        // Each record is width, height, then width * height pixels of 32 bits: 384 x 240 makes
        // 368640 bytes of pixels. A record cut short ends the loop and is dropped.
        while (in.read(reinterpret_cast<char *>(&f.width), sizeof f.width) &&
               in.read(reinterpret_cast<char *>(&f.height), sizeof f.height)) {
            f.pixels.resize(static_cast<std::size_t>(f.width) * f.height);
            if (!in.read(reinterpret_cast<char *>(f.pixels.data()),
                         static_cast<std::streamsize>(f.pixels.size() * sizeof(uint32_t))))
                break;
            out.push_back(f);
        }
        return out;
    }

    // Which frame (1 = the first) the screenshot shows, or 0.
    static int frameShown(const std::vector<Frame> &frames, const Frame &picture)
    {
        // The first match wins, so a picture that repeats counts as its earliest frame.
        for (std::size_t i = 0; i < frames.size(); i++)
            if (frames[i] == picture)
                return static_cast<int>(i) + 1;
        return 0;
    }
};

// On true, line holds the log line that matched; on false its content means nothing.
bool mentionsTrouble(const std::string &log, std::string &line)
{
    std::istringstream in(log);
    while (std::getline(in, line))
        for (const char *word : {"Run-Ahead has been disabled", "Run-Ahead unavailable", "Failed to save state",
                                 "Failed to load state", "does not support save states", "Failed to create second"})
            if (line.find(word) != std::string::npos)
                return true;
    return false;
}

TEST_F(RetroArch, ScreenshotShowsTheDemo)
{
    constexpr int FRAMES = 150;
    run("plain", FRAMES, "");
    Frame picture;
    ASSERT_TRUE(lrtest::ReadPng(shot("plain"), picture));
    EXPECT_EQ(picture.width, 384u);
    EXPECT_EQ(picture.height, 240u);
    // Three frames more than RetroArch ran, for slack at the end: with 150 frames, matches from
    // 148 to 153 pass, and 0 for no match fails.
    const int shown = frameShown(reference(FRAMES + 3), picture);
    EXPECT_GE(shown, FRAMES - 2) << "the picture is the demo's at the last frame";
}

TEST_F(RetroArch, StateSavedByRetroArchLoadsBack)
{
    // Saved when the content closes, loaded when it starts again.
    run("save", 120, "savestate_auto_save = \"true\"\n");
    const std::string stateFile = dir + "/states/demo.state.auto";
    ASSERT_TRUE(std::filesystem::exists(stateFile));
    const std::string bytes = readText(stateFile);
    // RetroArch puts data of its own ahead of the core's state, so the start is found by its
    // marker and everything from there to the end of the file is handed on.
    const std::size_t start = bytes.find("TNDR");
    ASSERT_NE(start, std::string::npos) << "our own state inside RetroArch's file";
    const std::vector<uint8_t> state(bytes.begin() + static_cast<long>(start), bytes.end());

    constexpr int FRAMES = 120;
    std::string line;
    const std::string log = run("load", FRAMES, "savestate_auto_load = \"true\"\n");
    EXPECT_FALSE(mentionsTrouble(log, line)) << line;
    Frame picture;
    ASSERT_TRUE(lrtest::ReadPng(shot("load"), picture));
    // Counting starts at the loaded state here: frame 1 is the first one run after it.
    const std::vector<Frame> afterLoad = reference(FRAMES + 3, &state);
    ASSERT_FALSE(afterLoad.empty()) << "our front end loads RetroArch's state too";
    // RetroArch loads the state in a task of its own, which may land some
    // frames after the content started, more so on a busy machine.
    EXPECT_GE(frameShown(afterLoad, picture), FRAMES / 4) << "RetroArch went on from the loaded state";
    // The state was taken around frame 120 and at least 30 frames followed, so the picture lies
    // beyond the 123 frames of this fresh run.
    EXPECT_EQ(frameShown(reference(FRAMES + 3), picture), 0) << "and not from a fresh start";
}

TEST_F(RetroArch, RunAheadRunsWithoutDesync)
{
    constexpr int FRAMES = 150;
    // Computed once for both passes. The six extra frames leave room for the two that run-ahead is
    // in front, so a picture near frame 152 is still found.
    const std::vector<Frame> frames = reference(FRAMES + 6);
    // With "false" the one core saves and restores its state for every frame; with "true" a second
    // copy of the core does the running ahead.
    for (const char *secondInstance : {"false", "true"}) {
        SCOPED_TRACE(std::string("second instance ") + secondInstance);
        const std::string name = std::string("runahead-") + secondInstance;
        const std::string log = run(name, FRAMES,
                                    "run_ahead_enabled = \"true\"\n"
                                    "run_ahead_frames = \"2\"\n"
                                    "run_ahead_hide_warnings = \"false\"\n"
                                    "run_ahead_secondary_instance = \"" + std::string(secondInstance) + "\"\n");
        std::string line;
        EXPECT_FALSE(mentionsTrouble(log, line)) << line;
        Frame picture;
        ASSERT_TRUE(lrtest::ReadPng(shot(name), picture));
        EXPECT_GE(frameShown(frames, picture), FRAMES - 2) << "run-ahead shows the frames of a plain run";
    }
}

}  // namespace
