// Video recording through the host module: messages, the cancelled coding
// choice, a sound output without buffers, the shown picture and the size limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "display.h"
#include "hostsettings.h"
#include "settings.h"
#include "video.h"

namespace {

// Records small AVI files and checks both their bytes and the messages that go with them.
// VIDEO_host's callbacks are replaced by lambdas that read and fill the two variables here, so a
// test picks the answer of the coding choice beforehand and inspects the messages afterwards.
// Frames come in either directly through VIDEO_WriteData or from the picture in DISPLAY_shown
// through VIDEO_FrameShown. A recording has to be stopped before its file is read or removed.
std::vector<std::string> messages;
int coding = 0;

std::vector<uint8_t> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class VideoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        messages.clear();
        coding = 0;
        VIDEO_host.chooseCoding = [] { return coding; };
        VIDEO_host.message = [](const std::string &text, bool) { messages.push_back(text); };
        VIDEO_sizeLimit = 0x7FFFFFFF;
        // The screen state outlives a test, and one of them switches to the large window, so the
        // small one is set again and the bits that compete with it are cleared.
        g_screenState = (g_screenState | SCREEN_WINDOWED | SCREEN_WINDOW_336x240) &
                      ~(SCREEN_FULLSCREEN | SCREEN_WINDOW_672x480);
        HostSettings_Apply();
        // The process id keeps test processes running side by side from writing the same file.
        path = (std::filesystem::temp_directory_path() / ("tandivo_video_" + std::to_string(::getpid()) + ".avi"))
                   .string();
    }
    void TearDown() override
    {
        VIDEO_StopRecording();
        std::filesystem::remove(path);
    }
    std::string path;
};

TEST_F(VideoTest, CancelledCodingLeavesAnEmptyFileAndNoMessage)
{
    coding = -1;
    VIDEO_StartRecording(path.c_str(), false);
    EXPECT_FALSE(VIDEO_Recording());
    EXPECT_TRUE(messages.empty());
    // The file is there with no bytes in it: cancelling the choice does not take back its
    // creation.
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST_F(VideoTest, UncreatableFileIsNamedInTheWarning)
{
    VIDEO_StartRecording("/nonexistent-dir/v.avi", false);
    EXPECT_FALSE(VIDEO_Recording());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "The file '/nonexistent-dir/v.avi' could not be opened.");
}

TEST_F(VideoTest, WithoutSoundBuffersTheVideoStillRecords)
{
    // No sound output has started in this process: there is no ring to record.
    VIDEO_StartRecording(path.c_str(), true);
    EXPECT_TRUE(VIDEO_Recording());
    EXPECT_FALSE(VIDEO_RecordingSound());
    ASSERT_EQ(messages.size(), 1u);
    // rfind from position 0 compares the start of the text alone, so the rest of the message is
    // left open.
    EXPECT_EQ(messages[0].rfind("Could not run sound streaming!", 0), 0u);
    std::vector<uint8_t> frame(336 * 240, 7);
    EXPECT_TRUE(VIDEO_WriteData(frame.data(), frame.size(), nullptr, 0));
    VIDEO_StopRecording();
    EXPECT_FALSE(VIDEO_Recording());
    EXPECT_EQ(messages.back(), "Video file has been closed.");
    const std::vector<uint8_t> b = readFile(path);
    EXPECT_GT(b.size(), 336u * 240);
}

TEST_F(VideoTest, ShownPictureOfTheLargeWindowIsDoubledAndBottomUp)
{
    g_screenState = (g_screenState & ~SCREEN_WINDOW_336x240) | SCREEN_WINDOW_672x480;
    g_screenStretchMode = STRETCH_NORMAL;
    HostSettings_Apply();
    std::vector<uint8_t> screen(DISPLAY_FRAME_BYTES, 0);
    // The ramp wraps at 256, as the pixels are bytes, and the rows below it stay 0.
    for (int x = 0; x < DISPLAY_FRAME_PITCH; x++)
        screen[static_cast<std::size_t>(x)] = static_cast<uint8_t>(x);   // the top row
    DISPLAY_shown = screen.data();
    VIDEO_StartRecording(path.c_str(), false);
    ASSERT_TRUE(VIDEO_Recording());
    VIDEO_FrameShown();
    VIDEO_StopRecording();
    // The pointer leads into the local vector and must not outlive it.
    DISPLAY_shown = nullptr;
    const std::vector<uint8_t> b = readFile(path);
    const std::size_t frameBytes = 672u * 480;
    // The frame is the last chunk of the movi list, followed by the 8 + 16 byte index.
    ASSERT_GT(b.size(), frameBytes + 24);
    const std::size_t end = b.size() - 24;
    // The top picture row is last: 672 bytes twice, each source column doubled from column 24.
    for (int x = 0; x < 672; x++) {
        // Output column 0 shows source column 24 and column 671 shows 24 + 335 = 359, which as a
        // byte is 103; the cast wraps the expected value just as the ramp did.
        ASSERT_EQ(b[end - 672 + x], static_cast<uint8_t>(24 + x / 2)) << "column " << x;
        ASSERT_EQ(b[end - 2 * 672 + x], static_cast<uint8_t>(24 + x / 2)) << "column " << x;
    }
    // The first byte of the frame belongs to the bottom picture row, which was left at 0.
    EXPECT_EQ(b[end - frameBytes], 0);
}

TEST_F(VideoTest, TheSizeLimitEndsTheRecordingWithTheClosingMessage)
{
    // Three frames with their 8-byte chunk headers take 3 x 80648 = 241944 bytes, which leaves
    // 4000 for the file's headers and index. A fourth frame would pass the limit of 245944.
    VIDEO_sizeLimit = 4000 + 3 * (8 + 336 * 240);
    VIDEO_StartRecording(path.c_str(), false);
    ASSERT_TRUE(VIDEO_Recording());
    std::vector<uint8_t> frame(336 * 240, 1);
    int written = 0;
    // The refused fourth write ends the loop; the bound of 10 stops it if the limit never takes
    // effect.
    while (written < 10 && VIDEO_WriteData(frame.data(), frame.size(), nullptr, 0))
        written++;
    EXPECT_EQ(written, 3);
    EXPECT_FALSE(VIDEO_Recording());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Video file has been closed.");
    EXPECT_LE(std::filesystem::file_size(path), VIDEO_sizeLimit);
}

} // namespace
