// DCM expansion, XFD to ATR and text conversion.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "convert.h"
#include "log.h"
#include "testsupport.h"

namespace {

// Runs the converters on small inputs built in memory and compares the output byte by byte. The
// DCM tests write an archive to a temporary directory, expand it and read the ATR back; broken
// archives are recognised by the text in the log, which is cleared beforehand. The XFD test checks
// how file sizes are judged and where sectors land in three boot sector layouts. The text tests
// work directly on buffers, where line end conversion keeps state between calls and therefore
// needs a reset first and a finish last.
class DcmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = testsupport::TempDir();
        Log_Clear();
    }
    // Every call overwrites the same two files. Both are closed before the result is read, since
    // buffered output might not be on disk until then.
    bool convert(const std::vector<uint8_t> &dcm, std::vector<uint8_t> &atr)
    {
        std::string in = testsupport::WriteFile(dir, "in.dcm", dcm);
        std::string out = dir + "/out.atr";
        FILE *fi = std::fopen(in.c_str(), "rb");
        FILE *fo = std::fopen(out.c_str(), "wb+");
        bool ok = CONVERT_DcmToAtr(fi, fo, in.c_str(), out.c_str());
        std::fclose(fi);
        std::fclose(fo);
        atr = testsupport::ReadFile(out);
        return ok;
    }
    bool logHas(const char *text) { return Log_Snapshot().find(text) != std::string::npos; }
    std::string dir;
};

TEST_F(DcmTest, SingleDensityBlockTypes)
{
    std::vector<uint8_t> dcm = {0xFA, 0x80, 1, 0};         // last pass, 720 x 128, from sector 1
    // With bit 7 set in a block type the next sector simply follows. Without it, as in the 0x43
    // block below, the number of the next sector comes after the data, low byte first: 100, 0.
    dcm.push_back(0xC7);                                    // sector 1 uncompressed
    for (int i = 0; i < 128; i++)
        dcm.push_back(uint8_t(i));
    dcm.insert(dcm.end(), {0xC6});                          // sector 2 same as previous
    dcm.insert(dcm.end(), {0xC1, 1, 0xBB, 0xAA});           // sector 3: bytes 1, 0 = $BB, $AA... backwards
    dcm.insert(dcm.end(), {0xC4, 126, 0x11, 0x22});         // sector 4: last two bytes changed
    // Sector 5 compressed: no literals, fill 0-63 with $EE, literals 64-67, fill
    // the rest with $99; then an explicit jump to sector 100.
    dcm.insert(dcm.end(), {0x43, 0, 64, 0xEE, 68, 0x55, 0x66, 0x77, 0x00, 0, 0x99, 100, 0});
    dcm.insert(dcm.end(), {0xC7});
    dcm.insert(dcm.end(), 128, 0x42);
    dcm.insert(dcm.end(), {0x45});
    std::vector<uint8_t> atr;
    ASSERT_TRUE(convert(dcm, atr)) << Log_Snapshot();
    // The 16-byte header and 720 sectors of 128 bytes make 92176, although the archive fills only
    // six sectors.
    ASSERT_EQ(atr.size(), 92176u);
    // Sectors count from 1 and follow the header, so sector 100 starts at 16 + 99 x 128 = 12688.
    auto sector = [&](int n, int i) { return atr[16 + 128 * (n - 1) + i]; };
    EXPECT_EQ(sector(1, 5), 5);
    EXPECT_EQ(sector(2, 127), 127);
    EXPECT_EQ(sector(3, 0), 0xAA);
    EXPECT_EQ(sector(3, 1), 0xBB);
    EXPECT_EQ(sector(3, 2), 2);                             // the buffer carries over
    EXPECT_EQ(sector(4, 126), 0x11);
    EXPECT_EQ(sector(4, 127), 0x22);
    EXPECT_EQ(sector(5, 0), 0xEE);
    EXPECT_EQ(sector(5, 63), 0xEE);
    EXPECT_EQ(sector(5, 64), 0x55);
    EXPECT_EQ(sector(5, 127), 0x99);
    EXPECT_EQ(sector(100, 0), 0x42);
    // The jump from 5 to 100 skipped this sector, which must read as zeros.
    EXPECT_EQ(sector(6, 0), 0);
}

TEST_F(DcmTest, DoubleDensityContinuesAfterTheBootSectors)
{
    std::vector<uint8_t> dcm = {0xFA, 0xA0, 3, 0};         // last pass, 720 x 256, from sector 3
    dcm.insert(dcm.end(), {0xC7});
    // Sector 3 is still a boot sector and carries 128 bytes even in a double density archive.
    dcm.insert(dcm.end(), 128, 0x33);
    dcm.insert(dcm.end(), {0xC1, 0, 0x44});                 // sector 4 follows directly
    dcm.insert(dcm.end(), {0x45});
    std::vector<uint8_t> atr;
    ASSERT_TRUE(convert(dcm, atr)) << Log_Snapshot();
    // The boot sectors take up three full 256-byte slots in the size, although their data is
    // packed at 128-byte steps.
    ASSERT_EQ(atr.size(), 16u + 720 * 256);
    EXPECT_EQ(atr[16 + 256], 0x33);                         // sector 3 at 16 + 2 x 128
    EXPECT_EQ(atr[16 + 768], 0x44);                         // sector 4 at 16 + 768
    // The block changed byte 0 only, so byte 1 still comes from sector 3.
    EXPECT_EQ(atr[16 + 768 + 1], 0x33);
}

TEST_F(DcmTest, BrokenArchives)
{
    std::vector<uint8_t> atr;
    struct Case { std::vector<uint8_t> dcm; const char *message; };
    // Each archive stops at its fault: 0x47 promises a whole sector but two bytes follow, and the
    // pair of 0xC6 blocks has no 0x45 to end the section.
    const Case cases[] = {
        {{0x12}, "0x12 is not a known header block at start of input file"},
        {{0xF9, 0x00, 1, 0, 0x45}, "Multi-part archive error."},
        {{0xFA, 0x80, 1, 0, 0x47, 1, 2}, "A sector read operation failed from the source file"},
        {{0xFA, 0x80, 1, 0, 0x33}, "0x33 is not a known block type.  File may be corrupt."},
        {{0xFA, 0x90, 1, 0}, "Density type is unknown, density type=1"},
        {{0xFA, 0x80, 1, 0, 0xC6, 0xC6}, "EOF before end block, input file likely corrupt"},
        {{0xFA, 0x80, 1, 0, 0xFA}, "Trying to start section but last section never had an end section block."},
    };
    for (const auto &c : cases) {
        // Ties each message to its own archive.
        Log_Clear();
        EXPECT_FALSE(convert(c.dcm, atr)) << c.message;
        EXPECT_TRUE(logHas(c.message)) << c.message << "\n" << Log_Snapshot();
    }
}

TEST_F(DcmTest, TemporaryCopyIsRemovedOnFailure)
{
    // The file ends in the middle of the pass header, so the conversion has to give up, return
    // null and clean up its copy.
    std::string in = testsupport::WriteFile(dir, "bad.dcm", {0xFA, 0x80});
    char temp[260] = "";
    EXPECT_EQ(CONVERT_DcmToTemp(1, in.c_str(), temp), nullptr);
    EXPECT_TRUE(logHas("Removing temporary file"));
}

TEST(Xfd, CheckAndConvert)
{
    std::string dir = testsupport::TempDir();
    struct Case { long size; int result; };
    // Results are 0 for 128-byte sectors, 1 for the larger double density sizes and 3 for sizes
    // that fit no disk. 133120 is 1040 x 128; one byte more is refused, but 128 more gives 1.
    for (Case c : {Case{92160, 0}, Case{133120, 0}, Case{133121, 3}, Case{133248, 1}, Case{184320, 1}, Case{100, 3}}) {
        std::string path = testsupport::WriteFile(dir, "t.xfd", std::vector<uint8_t>(c.size));
        EXPECT_EQ(CONVERT_XfdCheck(path.c_str()), c.result) << c.size;
    }
    // A file that does not exist has a result of its own.
    EXPECT_EQ(CONVERT_XfdCheck((dir + "/none.xfd").c_str()), 2);

    // 720 x 256 with boot sectors in slots; each sector's bytes hold its number.
    std::vector<uint8_t> xfd;
    // The number wraps at 256, which does no harm because only sectors 2 and 4 are compared.
    for (int n = 1; n <= 720; n++)
        xfd.insert(xfd.end(), 256, uint8_t(n));
    std::string path = testsupport::WriteFile(dir, "dd.xfd", xfd);
    for (int layout = 0; layout < 3; layout++) {
        std::string atrPath = dir + "/dd" + std::to_string(layout) + ".atr";
        ASSERT_EQ(CONVERT_XfdFileToAtr(path.c_str(), atrPath.c_str(), layout), 0);
        std::vector<uint8_t> atr = testsupport::ReadFile(atrPath);
        // Layout 0 stores the three boot sectors as 128 bytes each, 384 in all; the other two
        // reserve 3 x 256 = 768.
        long boot = layout == 0 ? 384 : 768;
        ASSERT_EQ(atr.size(), 16u + boot + 717 * 256) << layout;
        // The ATR header gives the size in 16-byte units, with the low word in bytes 2 and 3 and
        // the high part in byte 6.
        long paragraphs = atr[2] | (atr[3] << 8) | (atr[6] << 16);
        EXPECT_EQ(paragraphs * 16, boot + 717 * 256);
        // Only layout 1 puts each boot sector into its own 256-byte slot; layout 2 packs them at
        // 128 like layout 0.
        EXPECT_EQ(atr[16 + (layout == 1 ? 256 : 128)], 2) << layout;   // sector 2
        EXPECT_EQ(atr[16 + boot], 4) << layout;                       // sector 4
        if (layout == 2) {
            // Byte 500 lies past the 384 packed boot bytes and before sector 4 at 768, so it must
            // be zero filler.
            EXPECT_EQ(atr[16 + 500], 0);
        }
    }
}

TEST(Text, LineEndsBothWays)
{
    const uint8_t atari[] = {0x41, 0x9B, 0x42};
    uint8_t pc[8], back[8];
    // A CR at the end of a block is remembered between calls, so each new text has to start with a
    // reset.
    CONVERT_TextReset();
    std::size_t n = CONVERT_TextEol(atari, pc, 3, CONVERT_TO_PC);
    EXPECT_EQ(std::vector<uint8_t>(pc, pc + n), (std::vector<uint8_t>{0x41, 0x0D, 0x0A, 0x42}));
    // Split the CR LF pair between two blocks on the way back.
    std::size_t m = CONVERT_TextEol(pc, back, 2, CONVERT_TO_ATARI);
    // The first block ended with the CR, which cannot be written until the next byte is known; the
    // LF here turns the pair into one 0x9B.
    m += CONVERT_TextEol(pc + 2, back + m, 2, CONVERT_TO_ATARI);
    m += CONVERT_TextFinish(back + m);
    EXPECT_EQ(std::vector<uint8_t>(back, back + m), (std::vector<uint8_t>{0x41, 0x9B, 0x42}));

    const uint8_t loneCr[] = {0x0D, 0x41, 0x0D};
    CONVERT_TextReset();
    m = CONVERT_TextEol(loneCr, back, 3, CONVERT_TO_ATARI);
    // The first CR is settled by the 0x41 after it, but the last has no successor and comes out
    // only here.
    m += CONVERT_TextFinish(back + m);
    EXPECT_EQ(std::vector<uint8_t>(back, back + m), (std::vector<uint8_t>{0x0D, 0x41, 0x0D}));
}

TEST(Text, NationalCharacterSets)
{
    uint8_t b[] = {0x11, 0x0D, 0x0A, 0x60};
    // Converts in place. The CR LF pair is a line end and has to stay, or the text would lose its
    // lines.
    CONVERT_TextCharset(b, 4, CONVERT_PANTHER, CONVERT_TO_PC);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 4), (std::vector<uint8_t>{0xA5, 0x0D, 0x0A, 0x8F}));
    // The way back must restore the first bytes exactly, so both directions have to agree.
    CONVERT_TextCharset(b, 4, CONVERT_PANTHER, CONVERT_TO_ATARI);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 4), (std::vector<uint8_t>{0x11, 0x0D, 0x0A, 0x60}));
    uint8_t c[] = {0x0D, 0x7F, 0x41};                        // a lone CR is mapped like any byte
    CONVERT_TextCharset(c, 3, CONVERT_CAPEK, CONVERT_TO_PC);
    EXPECT_EQ(std::vector<uint8_t>(c, c + 3), (std::vector<uint8_t>{0xCC, 0xE4, 0x41}));
    uint8_t d[] = {0x11};
    // With this setting even a byte that the other sets replace stays as it is.
    CONVERT_TextCharset(d, 1, CONVERT_EOL_ONLY, CONVERT_TO_PC);
    EXPECT_EQ(d[0], 0x11);
}

} // namespace
