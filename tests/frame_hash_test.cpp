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
// FRAMES has to be a multiple of CHECK_EVERY: frames after the last full block would be hashed but
// never compared. 600 / 60 gives the ten hashes each row of the table holds.
constexpr int CHECKPOINTS = FRAMES / CHECK_EVERY;

// 64-bit words of the buffer folded in with a multiply-xorshift step: cheap
// enough for every frame, and any changed byte changes the result.
uint64_t foldFrame(uint64_t h, const uint8_t *frame)
{
    // The frame is read in 8-byte steps, so its size has to be a multiple of 8; leftover bytes at
    // the end would not reach the hash.
    constexpr std::size_t words = VIDEO_FRAME_WIDTH * VIDEO_FRAME_HEIGHT / 8;
    for (std::size_t i = 0; i < words; i++) {
        uint64_t w;
        // memcpy reads the word without needing an aligned buffer. The word takes the host's byte
        // order, so the recorded values hold only on hosts of the same endianness.
        std::memcpy(&w, frame + 8 * i, 8);
        // The multiplier is odd, so for a given word this step and the shift below can both be
        // undone: two different running values stay different as long as the words that follow are
        // equal.
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
    return h;
}

// The hashes are cumulative: hashes[i] covers frames 1 to (i + 1) * 60, so a change in frame 70
// leaves hashes[0] alone and carries into those from hashes[1] on. Replace a row as a whole;
// missing values would silently become zeros.
struct Recorded {
    const char *name;
    uint64_t hashes[CHECKPOINTS];
};

// clang-format off
const Recorded RECORDED[] = {
    {"ReadyScreenXl",
     {0x7DB12FA9E1CB592Full, 0x933C05FEECB1D139ull, 0x5E120CC74C16E190ull, 0x25A89AF60EEA3365ull, 0xAB467027E8DF48D1ull, 0x0BB72ED02F754E76ull, 0x4FBAA13603DCAAB0ull, 0x4F32074600981680ull, 0xA8E335213FEAE8E6ull, 0x67BBEF1EB875088Dull}},
    {"ReadyScreen800Ntsc",
     {0x973BDFF96DE5CD18ull, 0xD44979327A005699ull, 0x47E9EEFA5EFCEA62ull, 0x2EC1F6060356ADA7ull, 0x96BF0D2BB03EC1C1ull, 0x8BF13BDD1C25A496ull, 0x26B7AFE0A7BE9EEFull, 0x44A86853A960F7D5ull, 0x554561825FEE8BE0ull, 0x1FF4F408667E73F1ull}},
    {"DosPrompt",
     {0xC75B77938DB480D4ull, 0xE70563668FB128D1ull, 0x142635E544B83167ull, 0x84EA66AFF8259E99ull, 0xC450C2F2F17FFE4Dull, 0xB34EFC074C08295Cull, 0x348DF2F726A683E2ull, 0xFFC662B5195B74E9ull, 0x2162B8F2F1861035ull, 0xC002FB0BCC03A689ull}},
    {"TextProgram",
     {0x7E2DA9AF055E3C24ull, 0x3F1175D6C016156Bull, 0x019CF0048DB60AE8ull, 0xBD3392947CE1C26Dull, 0xD61B49C6A55B06A5ull, 0x63E72EC9E1DFDFABull, 0x2E02CBB201BA250Full, 0x898DCC0DFFA85E71ull, 0xAEDD25621F928E17ull, 0x56561EC463E8E069ull}},
    {"HiresGame",
     {0x1C412D48B77B427Dull, 0xC11F878C34DAAED5ull, 0xCAB0431EF8395E8Cull, 0x9EC7AEF5F526A791ull, 0x42C1489996E4D630ull, 0x2BD9E46ADA7315C5ull, 0xFC3954A4735286A1ull, 0xC34698B3B62DD42Dull, 0x1E66B094901D63DCull, 0x25FDAF9790B83ADCull}},
    {"GtiaPicture",
     {0xA6C42E3A1AFE69A4ull, 0xAD495924A7BBF546ull, 0x7A7EFAE19AD11233ull, 0x364A4091B105827Aull, 0xAC152CCE869E6A3Bull, 0xDF6941F12B70C11Eull, 0x8A6D03726B8BF179ull, 0x0C013D3904245749ull, 0xF5F4A25C08E8756Cull, 0x8E8EE7C0DED36951ull}},
    {"DliDemo",
     {0x5FDA7604DAB430DEull, 0x24A86A9C6E16FBE3ull, 0x5DDDFEDD8B1A70A4ull, 0x21A680598D9AB04Full, 0xA3E3AC4854901765ull, 0x6D049EA04397DD77ull, 0x8EDF83F539FE8D08ull, 0xAFB43462F5F333FAull, 0x4D6A17BFDA6F5AACull, 0xD330E0A1AF391BF1ull}},
    {"Console5200",
     {0xA83DA3D556BB2DCFull, 0xC137BC4A033CFE65ull, 0xBFCA4576D4E34960ull, 0x46634F9B008CE338ull, 0x89E0711D5D2247BBull, 0x130065532CCE1452ull, 0x84AAA53F41A7E999ull, 0x66C6F2CA12298532ull, 0x910D778D47F5F15Eull, 0x5B99A24A0C521225ull}},
    {"HiresGameArtifacting1",
     {0x96A4AD349D7A37D4ull, 0xAD8EC8A8AE1BC0A5ull, 0xEEF30B64AD7A2623ull, 0x21BE221F985E7E7Dull, 0x3DE82E634E61F04Cull, 0x65506B9C523B2F23ull, 0x248172062BBA1F09ull, 0x99CB1B9B5492F53Eull, 0xF0F2F7E1706F21DAull, 0x19EBC292BFC47591ull}},
    {"HiresGameArtifacting2",
     {0x3937A875729E7EB0ull, 0x4F8EE4D1B6730C1Full, 0xCF2016E5851B93C9ull, 0x0E0C8FF9FE8841EAull, 0x753F200322A91154ull, 0xCF45B964153ED218ull, 0x8E51803C641A55BBull, 0x15F918AF151F3653ull, 0xC140E50ECF5DE612ull, 0xE31C55D4F4D7E5CEull}},
    {"HiresGameArtifacting3",
     {0xF1B5A696AC6E8E55ull, 0x7FC9861AB1D9FE36ull, 0xF90C433C65BA813Full, 0x9563EA860A7F1AF4ull, 0x81331B1998E7A9C9ull, 0xD029E0BF2EBE1473ull, 0xBD2A6F53854E1F08ull, 0x3646FC5CB2901748ull, 0x2B86E88D813436D3ull, 0x3E789B65A4342172ull}},
    {"HiresGameArtifacting4",
     {0x976C796AE83C795Cull, 0xDBAA0729FB218F56ull, 0xB8AE535AF211DB03ull, 0xF5FCDE66FAB05C0Dull, 0xCBA4F02A12D86A69ull, 0xFFFFDEA9F2B61EDFull, 0x37334EE1E94F2401ull, 0xCC093E8CFB40755Eull, 0x4E3127341DE9A9D7ull, 0xEB95A82BE3795468ull}},
    {"TextProgramArtifacting3",
     {0xC4731DFC33E29FBCull, 0x8CDDA7EF0A97BEB2ull, 0xCF86B247F544CFB3ull, 0xDAEF525BDC0B0898ull, 0x98237F5BA7488FAFull, 0xD96D00834084B2DEull, 0xD8FAA497AA57BE14ull, 0xC0084F550B99C760ull, 0x9DCE5D14E087A771ull, 0x1ED30A912309718Full}},
    {"MapModesMidLine",
     {0xF4483A010813A028ull, 0x7BA842931728C20Full, 0x1565B377E504F7A8ull, 0x2F5CC67AFE9CBE27ull, 0x558CB00CB050BF8Aull, 0x8762480A0DA26A80ull, 0xDAC97A682358480Cull, 0xA51C50F790BB29FFull, 0x9C02A5555817A1F7ull, 0xAAA9F140B51FD387ull}},
};
// clang-format on

class FrameHash : public ::testing::TestWithParam<Recorded> {
protected:
    void SetUp() override { dir = testsupport::TempDir(); }
    // Runs after a failed ASSERT in the test body too, so a workload that did not start or stopped
    // midway is still ended.
    void TearDown() override { testsupport::EndFrameWorkload(); }
    std::string dir;
};

TEST_P(FrameHash, EveryFrameMatchesTheRecordedPictures)
{
    const Recorded &w = GetParam();
    ASSERT_TRUE(testsupport::StartFrameWorkload(w.name, dir)) << "the fixtures (and the demo beside the tests) start";
    uint64_t h = 0xCBF29CE484222325ull;
    // Left uninitialised: the loop fills all ten entries, and an ASSERT that fails inside it
    // leaves the test before they are read.
    uint64_t got[CHECKPOINTS];
    for (int f = 0; f < FRAMES; f++) {
        Morvante_Frame(FrameInput{}, true);
        // Checked before hashing, so a stopped machine is reported as such and not as a picture
        // difference. The frame number here counts from 0, the ranges in the mismatch message from
        // 1.
        ASSERT_EQ(g_emuState & EMU_STOPPED, 0) << "the machine stopped at frame " << f;
        h = foldFrame(h, VIDEO_frame);
        // f counts from 0: f = 59 ends the first block and fills got[0], f = 599 fills got[9].
        if ((f + 1) % CHECK_EVERY == 0)
            got[f / CHECK_EVERY] = h;
    }
    // Only the presence of the variable counts, so an empty value or 0 switches this on as well.
    // The test then returns without comparing anything.
    if (std::getenv("TANDIVO_REBASELINE")) {
        std::printf("    {\"%s\",\n     {", w.name);
        for (int i = 0; i < CHECKPOINTS; i++)
            std::printf("%s0x%016llXull", i ? ", " : "", static_cast<unsigned long long>(got[i]));
        std::printf("}},\n");
        return;
    }
    // Going upwards makes the first mismatch name the block where the change began, since later
    // hashes inherit it. A mismatch at i = 2 reports frames 121-180.
    for (int i = 0; i < CHECKPOINTS; i++) {
        ASSERT_EQ(got[i], w.hashes[i]) << w.name << ": the first difference is in frames " << i * CHECK_EVERY + 1
                                       << "-" << (i + 1) * CHECK_EVERY;
    }
}

// The workload's name becomes the last part of the test's name, so GoogleTest needs the names to
// be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Workloads, FrameHash, ::testing::ValuesIn(RECORDED),
                         [](const ::testing::TestParamInfo<Recorded> &info) { return info.param.name; });

}  // namespace
