// Whole-machine pictures pinned down frame by frame: for each workload the
// machine runs 600 rendered frames and every frame buffer is folded into a
// running hash, compared with the value recorded for it every 60 frames.
// Any change of a single pixel in any frame shows, and the checkpoint says
// within which 60 frames it happened. The renderer's fast paths must keep
// these values exactly.
//
// Rebaselining on purpose, after a change that is meant to alter pictures:
//   TANDIVO_REBASELINE=1 ./frame_hash_test
// prints the new table to paste below.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "antic.h"
#include "atari.h"
#include "controller.h"
#include "testsupport.h"
#include "workloads.h"

namespace {

constexpr int FRAMES = 600;
constexpr int CHECK_EVERY = 60;
constexpr int CHECKPOINTS = FRAMES / CHECK_EVERY;

// 64-bit words of the buffer folded in with a multiply-xorshift step: cheap
// enough for every frame, and any changed byte changes the result.
uint64_t foldFrame(uint64_t h, const uint8_t *frame)
{
    constexpr std::size_t words = VIDEO_FRAME_WIDTH * VIDEO_FRAME_HEIGHT / 8;
    for (std::size_t i = 0; i < words; i++) {
        uint64_t w;
        std::memcpy(&w, frame + 8 * i, 8);
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
    return h;
}

struct Recorded {
    const char *name;
    uint64_t hashes[CHECKPOINTS];
};

// clang-format off
const Recorded RECORDED[] = {
    {"ReadyScreenXl",
     {0x841DFB691110A854ull, 0xE6C254982F482B60ull, 0x55D46F92B5E09D2Aull, 0xEFE14CB9DF8DF537ull, 0xFAEA5357B22B6629ull, 0x07FCF1A2AE97D26Bull, 0x42202F58676B77E9ull, 0x4AB30B58FEE167A9ull, 0xC9F3977EE3A41410ull, 0xE073B7023CB41A4Dull}},
    {"ReadyScreen800Ntsc",
     {0x973BDFF96DE5CD18ull, 0xD44979327A005699ull, 0x47E9EEFA5EFCEA62ull, 0x2EC1F6060356ADA7ull, 0x96BF0D2BB03EC1C1ull, 0x8BF13BDD1C25A496ull, 0x26B7AFE0A7BE9EEFull, 0x44A86853A960F7D5ull, 0x554561825FEE8BE0ull, 0x1FF4F408667E73F1ull}},
    {"DosPrompt",
     {0x254EC6C801BC1F4Bull, 0xA3679E0749A6F0AFull, 0x92741C48D356BA11ull, 0x454BBFF30B29CBBCull, 0xCA57C18516DF9792ull, 0x4D6296C5BEFDB2A8ull, 0x1D828AA8EFB0A284ull, 0xDBC28B97B0F54DB0ull, 0x23517C766A10A0A2ull, 0x50010D6FD3D6E5C5ull}},
    {"TextProgram",
     {0xF35269B78511B11Eull, 0x67823E929AC45087ull, 0xAF1D8B1956E89092ull, 0x5715EC4AE99A4281ull, 0x8A28CAAB05210487ull, 0x4935A3052A9481DEull, 0x7D2DAD5560FE0A8Dull, 0x0C3185506DD1768Dull, 0x9D3D614491FEDD60ull, 0xA42A282916CF50A7ull}},
    {"HiresGame",
     {0x68BD57D4BCF975F5ull, 0x6A1F211EC75C77B6ull, 0x24A1701F0C101746ull, 0xB9219653841D9513ull, 0x79A3A2C469939B28ull, 0xD48309876F92D39Eull, 0xF49CA082A20428A6ull, 0x165265BE0E5AEA9Dull, 0xCC8EF0FDD9300B49ull, 0x64D7124E86885C6Full}},
    {"GtiaPicture",
     {0x9562D79D481CE9BCull, 0xE34A0F84F6E5285Aull, 0x7830BDC3DC021D45ull, 0xE4EA04EF3D428B8Aull, 0x1E73BD1E1C15394Eull, 0xFEDEC7B464946E56ull, 0x4849674F21F962FAull, 0x35589E3C072950B5ull, 0x73DE296F5E462CE4ull, 0x545BF72729404729ull}},
    {"DliDemo",
     {0xB6E2CA66F89155F9ull, 0x91E6DAFF2A8D6DABull, 0xAB7E23C7102D9093ull, 0x2C10BDE36AEA60BAull, 0x4F924D2AA20518AEull, 0x5CA48767686D64FBull, 0x0A96678CA6C19403ull, 0x34F1828DE3C4A2FFull, 0xD3846893944DA1ADull, 0x2B68E0C03683B205ull}},
    {"Console5200",
     {0xA83DA3D556BB2DCFull, 0xC137BC4A033CFE65ull, 0xBFCA4576D4E34960ull, 0x46634F9B008CE338ull, 0x89E0711D5D2247BBull, 0x130065532CCE1452ull, 0x84AAA53F41A7E999ull, 0x66C6F2CA12298532ull, 0x910D778D47F5F15Eull, 0x5B99A24A0C521225ull}},
    {"HiresGameArtifacting1",
     {0x81ED1977B000CA14ull, 0x36AE8E5FFCAC10D3ull, 0xA759A9EC480EEB6Full, 0x7B1D17D87D2AA525ull, 0xD18434A4891CCE97ull, 0x14B16DE7B647A082ull, 0xD11908F430F6B44Bull, 0xC9E407E8F58FA468ull, 0xE7D378AAC697A778ull, 0x32C042F420A23322ull}},
    {"HiresGameArtifacting2",
     {0x115DE625617F4F83ull, 0x397AE5B0CBF38392ull, 0x576D5F7CC2DB7467ull, 0xF9DD9633893DFFF6ull, 0x94ADD8B960B7D71Eull, 0xA6A7E359A3FD61E7ull, 0x1D47ABB8849B4045ull, 0xF9367D16A91FB7F5ull, 0x6746A1006D459F8Cull, 0x1D8C6CF0A1EDF1D5ull}},
    {"HiresGameArtifacting3",
     {0x3D094357935277E1ull, 0x25D0F71AAE7069EBull, 0x524E61966123A0AEull, 0x9D4E31BDFF038717ull, 0x377B9B36C0FD493Bull, 0x030484D6E9D97B5Full, 0x50A3CCE4D683AF30ull, 0xDA6D682E22B18A24ull, 0xB0C1A9DD1073A314ull, 0x99335EEDF168D2A8ull}},
    {"HiresGameArtifacting4",
     {0xC82DE8C2E4C42747ull, 0x2BDD02BAAF3474ACull, 0x95F61F8C9E00DDACull, 0xC9DCC9DFF74BA37Cull, 0x1B25E3E23AE1E1A7ull, 0xA26B5FFDC229F956ull, 0x9F71128E55810780ull, 0x8A279498CA97497Dull, 0x14A85681CD228C52ull, 0xBFF8501050D533A9ull}},
    {"TextProgramArtifacting3",
     {0x0F2E683FB1756B41ull, 0xC95AE505D0E3A5A7ull, 0xAEE49A01810551A8ull, 0x97DA261CFF468412ull, 0x99E07F94E4249C8Aull, 0x23AC27F08DF7D064ull, 0xF0668736345C7962ull, 0x0E06078D8AD27C0Bull, 0x6F4D8FDA1EA26A4Dull, 0x4C3ED663A27FC025ull}},
    {"MapModesMidLine",
     {0x52CA2315090C4A4Eull, 0x2518ED178E763BA9ull, 0xA67B4F63143C4F3Eull, 0x80A6A8B22B628BE9ull, 0x9270D4B472DC529Bull, 0x3DBAE52E2BF8AB24ull, 0xC56A5A603083644Dull, 0x2428C05B1812D26Aull, 0x5BBB4513E6023249ull, 0x8DAFA257DECDA00Cull}},
};
// clang-format on

class FrameHash : public ::testing::TestWithParam<Recorded> {
protected:
    void SetUp() override { dir = testsupport::TempDir(); }
    void TearDown() override { testsupport::EndFrameWorkload(); }
    std::string dir;
};

TEST_P(FrameHash, EveryFrameMatchesTheRecordedPictures)
{
    const Recorded &w = GetParam();
    ASSERT_TRUE(testsupport::StartFrameWorkload(w.name, dir)) << "the fixtures (and the demo beside the tests) start";
    uint64_t h = 0xCBF29CE484222325ull;
    uint64_t got[CHECKPOINTS];
    for (int f = 0; f < FRAMES; f++) {
        Morvante_Frame(FrameInput{}, true);
        ASSERT_EQ(g_emuState & EMU_STOPPED, 0) << "the machine stopped at frame " << f;
        h = foldFrame(h, VIDEO_frame);
        if ((f + 1) % CHECK_EVERY == 0)
            got[f / CHECK_EVERY] = h;
    }
    if (std::getenv("TANDIVO_REBASELINE")) {
        std::printf("    {\"%s\",\n     {", w.name);
        for (int i = 0; i < CHECKPOINTS; i++)
            std::printf("%s0x%016llXull", i ? ", " : "", static_cast<unsigned long long>(got[i]));
        std::printf("}},\n");
        return;
    }
    for (int i = 0; i < CHECKPOINTS; i++) {
        ASSERT_EQ(got[i], w.hashes[i]) << w.name << ": the first difference is in frames " << i * CHECK_EVERY + 1
                                       << "-" << (i + 1) * CHECK_EVERY;
    }
}

INSTANTIATE_TEST_SUITE_P(Workloads, FrameHash, ::testing::ValuesIn(RECORDED),
                         [](const ::testing::TestParamInfo<Recorded> &info) { return info.param.name; });

}  // namespace
