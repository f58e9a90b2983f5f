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
     {0x26C815E23196368Dull, 0x9C112B45074B1332ull, 0x4CD45F53EE91E5E7ull, 0x3D0B4AA7B9D33B9Dull, 0x9AE471E178CE1E17ull,
      0xA3A041654982257Cull, 0x06B539F3D6517489ull, 0x9DD0B9D64B055C00ull, 0x8462D4593E3334F3ull, 0xC7A727DF118FBDBEull}},
    {"ReadyScreen800Ntsc",
     {0xA33ECE4E1A1351B1ull, 0x719D511F75441BC9ull, 0x0BA6731223553C47ull, 0xB6A0295B5CA6AE3Cull, 0x0B3F9E29B54C878Cull,
      0x2410180CE3F6007Cull, 0xEC3A3C11952E3F11ull, 0xED2DDAF9029305A1ull, 0x942DD051AD3EBF2Eull, 0x5D74AC12E65BF1BBull}},
    {"DosPrompt",
     {0xCA1DA325B5209204ull, 0xF5762C5179A16D48ull, 0x85DD97D37E89D8FBull, 0x5DF8ED8E3B438090ull, 0x48CB00E3996332E9ull,
      0xCA285078F3530EFBull, 0x5070CB9E90BA4C1Cull, 0xB2087A81F9DE6B00ull, 0xD29E657578CA78F3ull, 0x57248CFDECD2395Bull}},
    {"TextProgram",
     {0x734601C30FC4A362ull, 0xB1A5590DF04F01D7ull, 0xCD8017690C5A1C24ull, 0x8EFE5319371FC461ull, 0x0419E81AFAFC24ECull,
      0x923E38111C3B659Cull, 0x8FFCC6987AD77BDFull, 0xA172522B9A6BAE07ull, 0x38B0BCDD299078B0ull, 0x0B4DE4CEEC262AAFull}},
    {"HiresGame",
     {0x73F0F131C4CAC619ull, 0x7CF177D19EA4627Full, 0x1CFEFB473E389989ull, 0x2A8A2D487AFAC8CCull, 0xA8F69539D528BF21ull,
      0x5861FA30E3864B20ull, 0x10B4CAE22BB96B31ull, 0x549011AC5B662AC3ull, 0x93C5592F6D6BDBC6ull, 0x3092BCC565B2EACBull}},
    {"GtiaPicture",
     {0xA920A3CB9A0873D9ull, 0x0A309252D88B69F2ull, 0x416914A7A06AC171ull, 0xD0CB5F2414F130CEull, 0x52C6442AD3ABDA8Cull,
      0x6ADB7E1B27ABDD47ull, 0xE052F7B1E719C5AFull, 0xAC43B9080F3B8E30ull, 0x4E93A732DBEC2096ull, 0x33398EFFC7BCC260ull}},
    {"DliDemo",
     {0xF69AB25DD804594Bull, 0x97DFEEF90A47252Bull, 0x8E13C01EF054A953ull, 0x25C9F0E547768F11ull, 0xFA8BB15F9E28A95Eull,
      0x399AE24520B764E5ull, 0x9C501C47DEE1B555ull, 0x187CBAA491FB9540ull, 0x262B001E68871D28ull, 0x2978584CB8AAC98Eull}},
    {"Console5200",
     {0xA83DA3D556BB2DCFull, 0xC137BC4A033CFE65ull, 0xBFCA4576D4E34960ull, 0x46634F9B008CE338ull, 0x89E0711D5D2247BBull,
      0x130065532CCE1452ull, 0x84AAA53F41A7E999ull, 0x66C6F2CA12298532ull, 0x910D778D47F5F15Eull, 0x5B99A24A0C521225ull}},
    {"HiresGameArtifacting1",
     {0x4EA23E9899D7DFE2ull, 0x8FE6A28F3C7A032Cull, 0x4CD0C7C55027D026ull, 0x496D3AE08AD64BC0ull, 0x1996593DB379ECD5ull,
      0x6C47101B5F010E6Aull, 0x75C56FA5683DE43Aull, 0x9047BEE567D75F7Full, 0xCABBE0313BE3563Aull, 0x9CE763D41BCB7F8Bull}},
    {"HiresGameArtifacting2",
     {0x84E320F9987E4432ull, 0x0B16F921DAC2C0EFull, 0x47F29CC56BE11363ull, 0xDE8D50E9F1E5BB64ull, 0x7C1B4CC08481157Full,
      0xA7915063E7E3DA45ull, 0x745592857BA4D609ull, 0x204F2DFE2E629D66ull, 0xAE11DF32968858C8ull, 0x3C11E5A636FEF85Dull}},
    {"HiresGameArtifacting3",
     {0xB9804F49E5F7A5CEull, 0xA94DC8229AFB23C9ull, 0xA0D5CE1C1D246A8Cull, 0xE22914FE4F231567ull, 0x22489BA3CC37609Full,
      0x289A4081E4EAB983ull, 0x9A52F5019D89B410ull, 0x25E671B3E7343A88ull, 0xB7BCF3136593C080ull, 0x1052C27FF857199Cull}},
    {"HiresGameArtifacting4",
     {0x8AE008074B5818F8ull, 0xC1FC325D76A723A5ull, 0x63410EB6B3D51097ull, 0x3D12B7AC8ADB5935ull, 0xCB63A41ABADFBBE2ull,
      0xCFAB4BAB75175ED3ull, 0x62BBBB0AAB51576Aull, 0x71A58BF9807B9245ull, 0x9067061F0350E1C1ull, 0xD377E92FBBCEC9CFull}},
    {"TextProgramArtifacting3",
     {0x8D4307888AD77E4Bull, 0x0E9784257C33DFE8ull, 0x2853070A84098160ull, 0xD25CDB1483E9B660ull, 0x44AD8256ACB57570ull,
      0x98D167C0D462A1D0ull, 0x49CB5B449A5D12E4ull, 0xF2659D319C7D7F07ull, 0xC86F1FA3CA568405ull, 0xC867B6856F1A967Dull}},
    {"MapModesMidLine",
     {0x58D3870585FBB787ull, 0x5787FA1B88CE7DF2ull, 0xBE0ECECB95D09028ull, 0x798086CB1542E51Full, 0x403ECC6155B0C121ull,
      0x4B9DD1D99AB29B77ull, 0x8E3E9414BCD66C25ull, 0x464706005F2B749Eull, 0xFD33151DB6A96473ull, 0x653F8C9BEF585995ull}},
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
        Morvante_Frame(true);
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
