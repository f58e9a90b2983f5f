// The headless runner as scripts use it: sound recording and drive status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testsupport.h"

TANDIVO_ASM_FIXTURE(tone)
TANDIVO_ASM_FIXTURE(sio_rw)

namespace {

uint32_t le32(const std::vector<uint8_t> &d, std::size_t at)
{
    return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (uint32_t(d[at + 3]) << 24);
}

TEST(HeadlessSound, WavHoldsTheToneTheProgramSet)
{
    std::string dir = testsupport::TempDir();
    std::string prog = testsupport::WriteFile(dir, "tone.xex", testsupport::Executable(asm_tone, asm_tone_size));
    for (const char *quality : {"1", "2"}) {
        std::string wav = dir + "/tone" + quality + ".wav";
        ASSERT_EQ(testsupport::RunHeadless({"-emuos", "-xl", "-pal", "-run", prog, "--frames", "200", "--wav", wav,
                                            "--sound-quality", quality}),
                  0);
        std::vector<uint8_t> d = testsupport::ReadFile(wav);
        ASSERT_GT(d.size(), 44u);
        EXPECT_EQ(std::string(d.begin(), d.begin() + 4), "RIFF");
        EXPECT_EQ(le32(d, 4), d.size() - 8);
        EXPECT_EQ(le32(d, 24), 44100u);
        EXPECT_EQ(d[22], 1);     // mono
        EXPECT_EQ(d[34], 16);    // bits
        ASSERT_EQ(le32(d, 40), d.size() - 44);
        // 200 PAL frames are about 4 s; measure the last second.
        std::size_t samples = (d.size() - 44) / 2;
        ASSERT_GT(samples, 150000u);
        std::vector<double> x;
        for (std::size_t i = samples - 44100; i < samples; i++)
            x.push_back(static_cast<int16_t>(d[44 + 2 * i] | (d[45 + 2 * i] << 8)));
        double mean = 0;
        for (double v : x)
            mean += v / x.size();
        int crossings = 0;
        for (std::size_t i = 1; i < x.size(); i++)
            crossings += (x[i - 1] < mean) != (x[i] < mean);
        // 63921 Hz / (2 x 81) = 394.6 Hz: two crossings per period.
        EXPECT_NEAR(crossings / 2.0, 394.6, 4.0) << "quality " << quality;
    }
}

TEST(HeadlessSound, BadSoundOptionsAreRefused)
{
    EXPECT_EQ(testsupport::RunHeadless({"--sound-rate", "100"}), 2);
    EXPECT_EQ(testsupport::RunHeadless({"--sound-quality", "9"}), 2);
    EXPECT_EQ(testsupport::RunHeadless({"-emuos", "--wav", "/nonexistent/dir/x.wav", "--frames", "1"}), 2);
}

TEST(HeadlessDisks, StatusListsEveryDrive)
{
    std::string dir = testsupport::TempDir();
    std::vector<uint8_t> atr = {0x96, 0x02, 0x80, 0x16, 0x80, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    atr.resize(16 + 92160);
    std::string disk = testsupport::WriteFile(dir, "d.atr", atr);
    std::string out;
    ASSERT_EQ(testsupport::RunHeadless({"-emuos", "-xl", disk, "--frames", "1", "--disk-status"}, &out), 0);
    EXPECT_NE(out.find("D1: read-write, " + disk + ", 720 sectors of 128 bytes"), std::string::npos) << out;
    EXPECT_NE(out.find("D8: off, Empty"), std::string::npos) << out;
}

TEST(HeadlessDisks, ProgramReadsAndWritesSectorsThroughThePatch)
{
    std::string dir = testsupport::TempDir();
    std::vector<uint8_t> atr = {0x96, 0x02, 0x80, 0x16, 0x80, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int n = 1; n <= 720; n++)
        for (int i = 0; i < 128; i++)
            atr.push_back(uint8_t(n * 3 + i));
    std::string disk = testsupport::WriteFile(dir, "d.atr", atr);
    std::string prog = testsupport::WriteFile(dir, "rw.xex", testsupport::Executable(asm_sio_rw, asm_sio_rw_size));
    std::string out;
    ASSERT_EQ(testsupport::RunHeadless({"-emuos", "-xl", "-run", prog, disk, "--frames", "100", "--dump", "0600", "0602"},
                                       &out), 0);
    EXPECT_EQ(out.substr(0, 14), "0600: 01 01 a5") << out;
    std::vector<uint8_t> expected = atr;
    for (int i = 0; i < 128; i++)
        expected[16 + 5 * 128 + i] = uint8_t(~(5 * 3 + i));
    EXPECT_EQ(testsupport::ReadFile(disk), expected);
}

} // namespace
