// The cassette recorder: CAS and raw images, the patched SIO path with its
// elapsed-time account, the serial path at 600 baud, options and boot tape.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "atari.h"
#include "cassette.h"
#include "cpu.h"
#include "gtia.h"
#include "log.h"
#include "memory.h"
#include "osvars.h"
#include "pokey.h"
#include "sio.h"
#include "testsupport.h"

namespace {

using namespace osvars;

using Bytes = std::vector<uint8_t>;

// A chunk; `claimed` overrides the length field to build broken images.
Bytes chunk(const char *type, unsigned aux, const Bytes &data, long claimed = -1)
{
    // The default of -1 means "use the real size", so a claimed length of 0 is still a valid
    // override. Only the length field changes: chunk("data", 0, {7, 7}, 300) claims 300 bytes and
    // carries 2.
    unsigned length = claimed >= 0 ? static_cast<unsigned>(claimed) : static_cast<unsigned>(data.size());
    Bytes c(type, type + 4);
    // Both 16-bit fields are stored low byte first, so a length of 300 becomes 0x2C, 0x01. The
    // casts drop the bits above 16, so data must stay below 65536 bytes for the header to be true.
    c.insert(c.end(), {uint8_t(length), uint8_t(length >> 8), uint8_t(aux), uint8_t(aux >> 8)});
    c.insert(c.end(), data.begin(), data.end());
    return c;
}

// The left operand is taken by value, so joining never changes the caller's copy and expressions
// can chain chunks into a whole image.
Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A record as the OS sends it: two sync bytes, a control byte, data, checksum.
Bytes tapeRecord(const Bytes &data, uint8_t control = 0xFC)
{
    Bytes r = {0x55, 0x55, control};
    r.insert(r.end(), data.begin(), data.end());
    // The checksum runs over everything gathered so far, sync and control bytes included, so it
    // has to be added last. With 128 data bytes the record is 2 + 1 + 128 + 1 = 132 bytes long.
    r.push_back(SIO_Checksum(r.data(), static_cast<int>(r.size())));
    return r;
}

Bytes filled(std::size_t n, uint8_t value) { return Bytes(n, value); }

// One data chunk to be: the gap in milliseconds goes into the chunk's aux field, and the bytes are
// stored exactly as given. They need not form a valid record, which lets tests use tiny blocks
// such as {1, 2}.
struct Block {
    unsigned gap;
    Bytes bytes;
};

Bytes casImage(const std::string &description, const std::vector<Block> &blocks)
{
    // The baud chunk carries its rate in aux and has no data, so the first data chunk starts at 8
    // + description length + 8. EveryTruncationReadsOnlyWholeChunks depends on that layout.
    Bytes img = chunk("FUJI", 0, Bytes(description.begin(), description.end())) + chunk("baud", 600, {});
    for (const Block &b : blocks)
        img = img + chunk("data", b.gap, b.bytes);
    return img;
}

// Ten full records, 250 ms apart; record n is filled with n.
std::vector<Block> tenRecords()
{
    std::vector<Block> blocks;
    for (int n = 1; n <= 10; n++)
        blocks.push_back({250, tapeRecord(filled(128, uint8_t(n)))});
    return blocks;
}

// Each test starts with the motor off, no tape, no pending serial byte and the SIO patch off. The
// serial tests attach, switch the motor on and count lines with run(); the patch tests use
// request(), which calls the patched SIO directly and so works with the flag off.
class CassetteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::BareMachine();
        Morvante_sioPatch = false;
        SIO_ResetDrives();
        SIO_CassetteMotor(false);
        CASSETTE_Detach();
        POKEY_serialInDelay = 0;
        Morvante_bootTape = false;
        dir = testsupport::TempDir();
        Log_Clear();
    }
    void TearDown() override
    {
        SIO_CassetteMotor(false);
        CASSETTE_Detach();
    }
    std::string write(const std::string &name, const Bytes &data) { return testsupport::WriteFile(dir, name, data); }
    bool logHas(const std::string &text) { return Log_Snapshot().find(text) != std::string::npos; }

    // The patched SIO with device $60, as the OS cassette handler calls it.
    void request(uint8_t command, int length, uint16_t address = 0x03FD, bool shortGaps = false)
    {
        // The last field carries 0x8000 for short gaps and 0 for long ones. With the default
        // address $03FD, the two sync bytes and the control byte fill $03FD-$03FF and the data
        // starts at $0400. A length of 131 covers these three and 128 data bytes, but not the
        // checksum.
        testsupport::CallPatchedSio({0x60, 0, command, address, length, uint16_t(shortGaps ? 0x8000 : 0)});
    }

    // POKEY's order each scanline: the tape clock, then the serial-input delay.
    // With `fetch` off the machine leaves SERIN interrupts disabled.
    struct Arrival {
        uint8_t byte;
        long line;
    };
    // Lines counted since the test began. It is not reset when a test clears `got` or attaches
    // another tape, so absolute line numbers only make sense for the first run of a test; later
    // ones compare differences.
    long line = 0;
    std::vector<Arrival> got;
    std::vector<int> bits = {1};   // SKSTAT bit 4, indexed by line
    void run(long lines, bool fetch = true)
    {
        for (long i = 0; i < lines; i++) {
            CASSETTE_LineStep();
            line++;
            // The bit is stored after the line count goes up and the vector starts with one entry,
            // so bits[n] is the state after line n. Assigning bits = {1} in the middle of a test
            // breaks that match.
            bits.push_back(CASSETTE_InputBit());
            // The order of the conditions matters: the delay counts down even when `fetch` is off,
            // but then SIO_SerialIn is not called and the byte is not taken. A delay of zero or
            // below means no byte is due and is left alone.
            if (POKEY_serialInDelay > 0 && --POKEY_serialInDelay == 0 && fetch)
                got.push_back({SIO_SerialIn(), line});
        }
    }
    Bytes received() const
    {
        Bytes b;
        for (const Arrival &a : got)
            b.push_back(a.byte);
        return b;
    }

    std::string dir;
};

// A receiver of the kind the OS builds from SKSTAT bit 4: a falling edge
// starts a byte, each bit is sampled in its middle.
Bytes decodeSerial(const std::vector<int> &bits)
{
    Bytes out;
    std::size_t i = 1;
    // The stop bit is the last sample of a byte, 39 + 26 * 8 = 247 lines after the edge. The loop
    // ends when that would lie past the recording, so a byte cut off at the end is dropped and no
    // index runs out of range.
    while (i + 39 + 26 * 8 < bits.size()) {
        if (!(bits[i - 1] == 1 && bits[i] == 0)) {
            i++;
            continue;
        }
        int byte = 0;
        for (int j = 0; j < 8; j++)
            byte |= bits[i + 39 + 26 * j] << j;
        out.push_back(uint8_t(byte));
        EXPECT_EQ(bits[i + 39 + 26 * 8], 1) << "stop bit of byte " << out.size();
        // Go on from the stop bit sample, not from the end of a full 260-line frame. Bytes come
        // 249 lines apart, so the next start bit falls only 2 lines after this sample; skipping
        // 260 lines would miss its edge.
        i += 39 + 26 * 8;
    }
    return out;
}

TEST_F(CassetteTest, AttachReadsDescriptionAndDataChunks)
{
    std::vector<Block> three = {{250, {1, 2, 3}}, {1000, {4, 5}}, {0, {6}}};
    Bytes good = casImage("Side A", three);
    // The pwms chunk between the two data chunks must be stepped over by its length and not
    // counted, which leaves 2 blocks.
    Bytes withOthers = chunk("FUJI", 0, {'x'}) + chunk("baud", 600, {}) + chunk("data", 10, {1}) +
                       chunk("pwms", 3, {9, 9, 9, 9}) + chunk("data", 20, {2});
    // The first data chunk is whole and must survive; only the second, which claims 300 bytes and
    // has 2, is rejected.
    Bytes brokenLength = casImage("", {{250, {1, 2}}}) + chunk("data", 0, {7, 7}, 300);
    Bytes truncated = good;
    truncated.resize(good.size() - 5);   // the last chunk's header is cut short
    Bytes longDescription = chunk("FUJI", 0, filled(300, 'd')) + chunk("data", 0, {1});
    Bytes badDescription = chunk("FUJI", 0, {'a', 'b'}, 50);
    // Two chunks more than the table holds. They are empty, so only the limit on the number of
    // blocks can stop the reading. The expected message names 2048, so changing
    // CASSETTE_MAX_BLOCKS means changing that text too.
    std::vector<uint8_t> tooMany = chunk("FUJI", 0, {});
    for (int n = 0; n < CASSETTE_MAX_BLOCKS + 2; n++)
        tooMany = tooMany + chunk("data", 0, {});
    // What a damaged or unusual image must give. A null `logged` is a check of its own: the log
    // must then stay empty, so the cut to 255 characters in long.cas has to happen without a
    // message.
    struct Case {
        const char *name;
        Bytes image;
        int blocks;
        std::string description;
        const char *logged;
    };
    const Case cases[] = {
        {"good.cas", good, 3, "Side A", nullptr},
        {"others.cas", withOthers, 2, "x", nullptr},
        {"broken.cas", brokenLength, 1, "", "claims 300 bytes, only 2 follow"},
        {"truncated.cas", truncated, 2, "Side A", "is cut short"},
        {"long.cas", longDescription, 1, std::string(255, 'd'), nullptr},
        {"baddesc.cas", badDescription, 0, "", "the description claims 50 bytes"},
        {"fuji.cas", {'F', 'U', 'J', 'I', 0}, 0, "", "the description chunk is cut short"},
        {"many.cas", tooMany, CASSETTE_MAX_BLOCKS, "", "only the first 2048 records"},
    };
    for (const Case &c : cases) {
        Log_Clear();
        std::string path = write(c.name, c.image);
        // Damage is not a reason to refuse a tape: all of these images attach, keep the blocks
        // before the damage and start at position 1, even with no blocks at all.
        ASSERT_TRUE(CASSETTE_Attach(path.c_str())) << c.name;
        EXPECT_TRUE(CASSETTE_IsCas()) << c.name;
        EXPECT_EQ(CASSETTE_BlockCount(), c.blocks) << c.name;
        EXPECT_EQ(CASSETTE_Description(), c.description) << c.name;
        EXPECT_EQ(CASSETTE_Position(), 1) << c.name;
        EXPECT_STREQ(CASSETTE_Name(), path.c_str()) << c.name;
        EXPECT_STREQ(CASSETTE_fileTape, path.c_str()) << c.name;
        if (c.logged)
            EXPECT_TRUE(logHas(c.logged)) << c.name << ": " << Log_Snapshot();
        else
            EXPECT_EQ(Log_Snapshot(), "") << c.name;
    }

    // Records come back whole, with their gaps honoured but not returned.
    ASSERT_TRUE(CASSETTE_Attach(write("good.cas", good).c_str()));
    for (const Block &b : three) {
        // The return value is the number of bytes in the record, and -1 marks the end of the tape.
        // The bytes themselves are left in CASSETTE_buffer.
        ASSERT_EQ(CASSETTE_ReadRecord(), static_cast<int>(b.bytes.size()));
        EXPECT_EQ(Bytes(CASSETTE_buffer, CASSETTE_buffer + b.bytes.size()), b.bytes);
    }
    EXPECT_EQ(CASSETTE_ReadRecord(), -1);
    EXPECT_EQ(CASSETTE_PositionText(), "End of tape");
}

TEST_F(CassetteTest, FailedAttachLeavesNoTape)
{
    // A good tape is attached first, so the first failure also shows that a failed attach drops
    // the tape that was there before.
    ASSERT_TRUE(CASSETTE_Attach(write("t.cas", casImage("", {{0, {1}}})).c_str()));
    // A missing file, a directory and an empty path must all end in the same state and the same
    // message.
    for (std::string path : {dir + "/missing.cas", dir, std::string()}) {
        Log_Clear();
        EXPECT_FALSE(CASSETTE_Attach(path.c_str())) << path;
        EXPECT_STREQ(CASSETTE_Name(), "None") << path;
        EXPECT_EQ(CASSETTE_BlockCount(), 0) << path;
        EXPECT_EQ(CASSETTE_ReadRecord(), -1) << path;
        EXPECT_EQ(CASSETTE_WriteRecord(4), -1) << path;
        EXPECT_EQ(CASSETTE_PositionText(), "No tape attached") << path;
        EXPECT_TRUE(logHas("Cannot open cassette image")) << path;
    }
}

// Every cut of a valid image attaches, reads what is complete and no more.
TEST_F(CassetteTest, EveryTruncationReadsOnlyWholeChunks)
{
    std::vector<Block> blocks = {{250, tapeRecord(filled(20, 1))}, {250, tapeRecord(filled(30, 2))},
                                 {500, tapeRecord(filled(10, 3))}};
    Bytes img = casImage("cut", blocks);
    std::vector<std::size_t> ends;   // where each data chunk ends
    // The size of everything before the data chunks: the FUJI header, the three letters of "cut"
    // and the baud header, 19 bytes. The chunks then end at 19 + 8 + 24 = 51, 51 + 8 + 34 = 93 and
    // 93 + 8 + 14 = 115.
    std::size_t at = 8 + 3 + 8;
    for (const Block &b : blocks)
        ends.push_back(at += 8 + b.bytes.size());
    // Start at 4 because the file needs the full FUJI tag to be taken as a CAS image.
    for (std::size_t size = 4; size <= img.size(); size++) {
        Bytes cut(img.begin(), img.begin() + static_cast<long>(size));
        ASSERT_TRUE(CASSETTE_Attach(write("cut.cas", cut).c_str())) << size;
        int whole = 0;
        // A chunk counts only when its last byte is in the file. At size 92 the second record
        // lacks one byte, so only one block is expected; at 93 there are two.
        for (std::size_t e : ends)
            whole += e <= size;
        EXPECT_EQ(CASSETTE_BlockCount(), whole) << size;
        int reads = 0;
        while (CASSETTE_ReadRecord() >= 0)
            reads++;
        EXPECT_EQ(reads, whole) << size;
        Bytes complete;
        for (int n = 0; n < whole; n++)
            complete = complete + blocks[static_cast<std::size_t>(n)].bytes;
        // The reads above left the tape at its end, so it is wound back before the same blocks are
        // played over the serial path.
        CASSETTE_Seek(1);
        SIO_CassetteMotor(true);
        // The full image needs about 33,500 lines: gaps of 4149, 4149 and 8049 lines and 69 steps
        // of 249 between bytes. 40000 therefore plays each cut to its end.
        run(40000);
        SIO_CassetteMotor(false);
        EXPECT_EQ(received(), complete) << size;
        got.clear();
        bits = {1};
    }
}

// Chunk headers of junk after the description: whatever they claim, the
// tape attaches, reads and plays to its end inside the file.
TEST_F(CassetteTest, JunkChunksNeverReadOutsideTheFile)
{
    uint32_t seed = 12345;
    // A fixed seed and a simple generator give a repeatable run. The value returned is bits 16-23
    // of the new state, one byte per call.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, uint8_t(seed >> 16); };
    for (int round = 0; round < 60; round++) {
        Bytes img = chunk("FUJI", 0, {'j'});
        int chunks = 1 + next() % 12;
        for (int k = 0; k < chunks; k++) {
            Bytes data(next() % 40);
            for (uint8_t &d : data)
                d = next();
            // About one chunk in six gets a claimed length between 0 and 4095, while its data has
            // at most 39 bytes. Too large a claim reaches over later chunks or past the file; too
            // small a one leaves data where the next header is expected.
            long claimed = next() % 6 == 0 ? long(next()) << 4 | next() : -1;   // now and then a wrong length
            img = img + chunk(next() & 1 ? "data" : "junk", next(), data, claimed);
        }
        // Half of the images also lose 0 to 7 bytes at the end. The description and one chunk
        // header already make 17 bytes, so the cut cannot reach the description.
        if (next() & 1)
            img.resize(img.size() - next() % 8);
        ASSERT_TRUE(CASSETTE_Attach(write("junk.cas", img).c_str())) << round;
        int reads = 0;
        CASSETTE_AddTime(1'000'000);
        while (CASSETTE_ReadRecord() >= 0)
            reads++;
        EXPECT_LE(CASSETTE_BlockCount(), chunks) << round;
        // Only an upper bound is checked, because the large time allowance added above may let
        // records pass before they are read.
        EXPECT_LE(reads, CASSETTE_BlockCount()) << round;
        CASSETTE_Seek(1);
        SIO_CassetteMotor(true);
        // Twelve well-formed chunks of 39 bytes with gaps of 255 ms take about 164,000 lines, so
        // this is enough to reach the end.
        run(200000);
        SIO_CassetteMotor(false);
        EXPECT_LE(got.size(), img.size()) << round;
        got.clear();
        bits = {1};
    }
}

TEST_F(CassetteTest, RawFileBecomesStandardRecords)
{
    Bytes file(300);
    // Bytes 128 places apart always differ by 128 in this pattern, so the two full records cannot
    // be mistaken for each other.
    for (std::size_t i = 0; i < file.size(); i++)
        file[i] = uint8_t(i * 7 + 1);
    ASSERT_TRUE(CASSETTE_Attach(write("prog.bin", file).c_str()));
    EXPECT_FALSE(CASSETTE_IsCas());
    EXPECT_EQ(CASSETTE_Description(), std::string());
    // 300 bytes make two full records, one partial record with the last 44 bytes, and an end
    // record.
    EXPECT_EQ(CASSETTE_BlockCount(), 4);
    EXPECT_EQ(CASSETTE_PositionText(), "Block 1 of 4");

    // A partial record is padded with zeros to 128 bytes and its last byte holds the number of
    // valid ones, here 300 - 256 = 44. The control byte tells the kinds apart: 0xFC full, 0xFA
    // partial, 0xFE end.
    Bytes partial(file.begin() + 256, file.end());
    partial.resize(128, 0);
    partial[127] = 44;
    const Bytes expected[] = {
        tapeRecord(Bytes(file.begin(), file.begin() + 128), 0xFC),
        tapeRecord(Bytes(file.begin() + 128, file.begin() + 256), 0xFC),
        tapeRecord(partial, 0xFA),
        tapeRecord(filled(128, 0), 0xFE),
    };
    for (const Bytes &r : expected) {
        ASSERT_EQ(CASSETTE_ReadRecord(), 132);
        EXPECT_EQ(Bytes(CASSETTE_buffer, CASSETTE_buffer + 132), r) << "control " << int(r[2]);
    }
    EXPECT_EQ(CASSETTE_ReadRecord(), -1);

    // A file of whole records has no partial one; an empty file is an empty tape.
    ASSERT_TRUE(CASSETTE_Attach(write("256.bin", filled(256, 9)).c_str()));
    EXPECT_EQ(CASSETTE_BlockCount(), 3);
    ASSERT_TRUE(CASSETTE_Attach(write("empty.bin", {}).c_str()));
    // An empty file does not even get an end record, unlike the 256-byte file, where two full
    // records are followed by one.
    EXPECT_EQ(CASSETTE_BlockCount(), 0);
    EXPECT_EQ(CASSETTE_PositionText(), "Empty tape");
    EXPECT_EQ(CASSETTE_ReadRecord(), -1);
}

TEST_F(CassetteTest, PatchReadSkipsRecordsThatPassedWhileWaiting)
{
    std::string path = write("ten.cas", casImage("", tenRecords()));
    struct Case {
        const char *name;
        void (*before)();
        bool shortGaps;
        uint8_t record;   // the fill byte of the record returned
    };
    // At 600 baud and ten bits a byte, 132 bytes last 2200 ms, or 2450 ms with the gap. A wait of
    // 11,600 ms covers four whole records (9800 ms), so the fifth is returned; 21,200 ms covers
    // eight (19,600 ms), so the ninth is.
    const Case cases[] = {
        {"long gap", nullptr, false, 1},
        {"short gap", nullptr, true, 1},
        {"after the read leader", CASSETTE_OpenReadPatch, false, 5},   // 9600 + 2000 ms
        {"after the write leader", CASSETTE_OpenWritePatch, false, 9}, // 19200 + 2000 ms
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(CASSETTE_Attach(path.c_str()));
        if (c.before) {
            c.before();
            EXPECT_EQ(CPU_regA, 3) << c.name;
            EXPECT_EQ(CPU_regX, 0) << c.name;
            EXPECT_EQ(CPU_regY, 5) << c.name;
        }
        request('R', 131, 0x03FD, c.shortGaps);
        EXPECT_EQ(CPU_regY, 1) << c.name;
        EXPECT_EQ(MEMORY_space[DSTATS], 1) << c.name;
        EXPECT_EQ(MEMORY_space[0x03FD], 0x55) << c.name;
        EXPECT_EQ(MEMORY_space[0x03FF], 0xFC) << c.name;
        // $0400 and $047F are the first and last of the 128 data bytes, so this shows that the
        // whole record was copied.
        EXPECT_EQ(MEMORY_space[0x0400], c.record) << c.name;
        EXPECT_EQ(MEMORY_space[0x047F], c.record) << c.name;
        EXPECT_EQ(CASSETTE_Position(), c.record + 1) << c.name;
        // The wait is used up: the next record follows.
        request('R', 131);
        EXPECT_EQ(CPU_regY, 1) << c.name;
        if (c.record < 10) {
            EXPECT_EQ(MEMORY_space[0x0400], c.record + 1) << c.name;
        }
    }

    // A negative allowance gives an empty record once and leaves the tape where it was.
    ASSERT_TRUE(CASSETTE_Attach(path.c_str()));
    // A read with long gaps adds 2000 ms, which leaves the account at -3000. The second read
    // succeeds, so the debt is not carried over: -3000 + 2000 would still be negative.
    CASSETTE_AddTime(-5000);
    request('R', 131);
    EXPECT_EQ(CPU_regY, 146);
    EXPECT_EQ(CASSETTE_Position(), 1);
    request('R', 131);
    EXPECT_EQ(CPU_regY, 1);
    EXPECT_EQ(MEMORY_space[0x0400], 1);
}

TEST_F(CassetteTest, PatchReadErrors)
{
    Bytes badSum = tapeRecord(filled(128, 3));
    // Flipping one bit of the checksum leaves the length and the data right, so only the checksum
    // test can refuse this record.
    badSum.back() ^= 1;
    std::string path = write("bad.cas", casImage("", {{250, tapeRecord(filled(128, 1))}, {250, badSum},
                                                      {1000, tapeRecord(filled(64, 4))}}));
    ASSERT_TRUE(CASSETTE_Attach(path.c_str()));
    request('R', 131);
    EXPECT_EQ(CPU_regY, 1);
    // A marker over the data of the first record, to show that a failed read leaves memory alone.
    MEMORY_space[0x0400] = 0x77;
    request('R', 131);                          // checksum wrong
    EXPECT_EQ(CPU_regY, 146);
    EXPECT_NE(CPU_regP & CPU_N_FLAG, 0);
    EXPECT_EQ(MEMORY_space[0x0400], 0x77);      // nothing transferred
    // The bad record was used up although it failed, so this read meets the third one: 68 bytes on
    // the tape against 131 asked for.
    request('R', 131);                          // record shorter than asked
    EXPECT_EQ(CPU_regY, 146);
    request('R', 131);                          // end of tape
    EXPECT_EQ(CPU_regY, 146);
    // An unknown command gives 144, while the failed reads here give 146, also when no tape is
    // attached.
    request('S', 4);
    EXPECT_EQ(CPU_regY, 144);
    CASSETTE_Detach();
    request('R', 131);
    EXPECT_EQ(CPU_regY, 146);
}

TEST_F(CassetteTest, WritingToAnEmptyFileMakesACas)
{
    std::string path = write("new.cas", {});
    ASSERT_TRUE(CASSETTE_Attach(path.c_str()));
    Bytes first = {0x55, 0x55, 0xFC};
    // 131 bytes without a checksum, as the caller's buffer holds them. The patched write adds the
    // checksum, so the file gets 132 bytes per record.
    first.resize(131, 0x21);
    Bytes second = {0x55, 0x55, 0xFE};
    second.resize(131, 0);
    std::memcpy(MEMORY_space + 0x03FD, first.data(), first.size());
    request('W', 131);
    EXPECT_EQ(CPU_regY, 1);
    std::memcpy(MEMORY_space + 0x03FD, second.data(), second.size());
    request('W', 131, 0x03FD, true);
    EXPECT_EQ(CPU_regY, 1);
    EXPECT_EQ(CASSETTE_BlockCount(), 2);
    EXPECT_EQ(CASSETTE_PositionText(), "End of tape");

    auto withSum = [](Bytes r) {
        r.push_back(SIO_Checksum(r.data(), static_cast<int>(r.size())));
        return r;
    };
    // The gaps come from the kind of request: 3000 ms for a write with long gaps, 260 ms for one
    // with short gaps. The FUJI and baud chunks are added by the first write to the empty file.
    Bytes expected = chunk("FUJI", 0, {}) + chunk("baud", 600, {}) + chunk("data", 3000, withSum(first)) +
                     chunk("data", 260, withSum(second));
    EXPECT_EQ(testsupport::ReadFile(path), expected);

    // Reading is refused until the tape is attached again.
    CASSETTE_Seek(1);
    EXPECT_EQ(CASSETTE_ReadRecord(), -1);
    ASSERT_TRUE(CASSETTE_Attach(path.c_str()));
    EXPECT_EQ(CASSETTE_BlockCount(), 2);
    request('R', 131);
    EXPECT_EQ(CPU_regY, 1);
    // Memory still held the second record from the writes above, so it can only match the first
    // one if the tape was really read.
    EXPECT_EQ(Bytes(MEMORY_space + 0x03FD, MEMORY_space + 0x03FD + 131), first);
    request('R', 131, 0x03FD, true);
    EXPECT_EQ(CPU_regY, 1);
    EXPECT_EQ(MEMORY_space[0x03FF], 0xFE);
}

TEST_F(CassetteTest, WritesOnlyAppendToTheEndOfACas)
{
    Bytes cas = casImage("keep", {{250, {1, 2}}, {250, {3, 4}}});
    std::string path = write("old.cas", cas);
    ASSERT_TRUE(CASSETTE_Attach(path.c_str()));
    CASSETTE_buffer[0] = 0xAA;
    // The tape stands at record 1 of 2, not at the end, so the write is refused and the file must
    // stay byte for byte the same.
    EXPECT_EQ(CASSETTE_WriteRecord(1), -1);
    EXPECT_TRUE(logHas("Can write/append only to end of tape"));
    EXPECT_EQ(testsupport::ReadFile(path), cas);

    // Position 3 is one past the two records, the only place where a write is accepted. The time
    // on the account becomes the gap of the new chunk, and CASSETTE_WriteRecord stores the byte as
    // it is, with no checksum added.
    CASSETTE_Seek(3);
    CASSETTE_AddTime(1234);
    EXPECT_EQ(CASSETTE_WriteRecord(1), 1);
    EXPECT_EQ(testsupport::ReadFile(path), cas + chunk("data", 1234, {0xAA}));
    // The length field has 16 bits, so 65535 is the largest size it can hold.
    EXPECT_EQ(CASSETTE_WriteRecord(70000), -1);   // beyond the chunk length field

    // A file that may only be read keeps its bytes (root may write anyway).
    std::string locked = write("locked.cas", cas);
    ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
    // The file mode does not stop root, so access() is asked first and the check is skipped where
    // writing would work.
    if (access(locked.c_str(), W_OK) != 0) {
        ASSERT_TRUE(CASSETTE_Attach(locked.c_str()));
        CASSETTE_Seek(3);
        Log_Clear();
        EXPECT_EQ(CASSETTE_WriteRecord(1), -1);
        EXPECT_TRUE(logHas("is read-only"));
        EXPECT_EQ(testsupport::ReadFile(locked), cas);
    }

    Bytes raw = filled(300, 5);
    std::string rawPath = write("raw.bin", raw);
    ASSERT_TRUE(CASSETTE_Attach(rawPath.c_str()));
    // 300 bytes make four records, so the seek is held at position 5, the end. Even there a raw
    // image refuses to be written.
    CASSETTE_Seek(99);
    EXPECT_EQ(CASSETTE_Position(), 5);
    EXPECT_EQ(CASSETTE_WriteRecord(1), -1);
    EXPECT_EQ(testsupport::ReadFile(rawPath), raw);
}

TEST_F(CassetteTest, CreateImageWritesTheHeaderChunks)
{
    std::string path = dir + "/made.cas";
    ASSERT_TRUE(CASSETTE_CreateImage(path.c_str(), "My tape"));
    EXPECT_EQ(testsupport::ReadFile(path),
              chunk("FUJI", 0, {'M', 'y', ' ', 't', 'a', 'p', 'e'}) + chunk("baud", 600, {}));
    ASSERT_TRUE(CASSETTE_Attach(path.c_str()));
    EXPECT_TRUE(CASSETTE_IsCas());
    EXPECT_STREQ(CASSETTE_Description(), "My tape");
    EXPECT_EQ(CASSETTE_PositionText(), "Empty tape");

    std::string longer(300, 'z');
    ASSERT_TRUE(CASSETTE_CreateImage(path.c_str(), longer.c_str()));   // the attached tape is replaced
    // The new description is visible without another attach, so creating an image also makes it
    // the current tape.
    EXPECT_EQ(CASSETTE_Description(), std::string(255, 'z'));
    EXPECT_EQ(testsupport::ReadFile(path).size(), 8u + 255 + 8);
    EXPECT_FALSE(CASSETTE_CreateImage((dir + "/no/such/dir.cas").c_str(), ""));
    EXPECT_TRUE(logHas("Cannot create cassette image"));
}

TEST_F(CassetteTest, PositionForTheRecorderDialog)
{
    ASSERT_TRUE(CASSETTE_Attach(write("three.cas", casImage("", {{0, {1}}, {0, {2}}, {0, {3}}})).c_str()));
    struct Case {
        int seek, position;
        const char *text;
    };
    // Positions count records from 1, and one past the last means the end. Seeking stays within
    // that range: 99 becomes 4 on a tape of three, 0 and -7 become 1.
    const Case cases[] = {
        {2, 2, "Block 2 of 3"}, {4, 4, "End of tape"}, {99, 4, "End of tape"}, {0, 1, "Block 1 of 3"},
        {-7, 1, "Block 1 of 3"},
    };
    for (const Case &c : cases) {
        CASSETTE_Seek(c.seek);
        EXPECT_EQ(CASSETTE_Position(), c.position) << c.seek;
        EXPECT_EQ(CASSETTE_PositionText(), c.text) << c.seek;
    }
    CASSETTE_Seek(3);
    EXPECT_EQ(CASSETTE_ReadRecord(), 1);
    EXPECT_EQ(CASSETTE_buffer[0], 3);
    CASSETTE_Detach();
    EXPECT_STREQ(CASSETTE_Name(), "None");
    EXPECT_EQ(CASSETTE_BlockCount(), 0);
    EXPECT_EQ(CASSETTE_Position(), 1);
    EXPECT_EQ(CASSETTE_Description(), std::string());
}

// Bytes arrive 249 lines apart, each announced on SKSTAT bit 4 as a start
// bit, eight data bits of 26 lines and a stop bit.
TEST_F(CassetteTest, SerialPathDeliversBytesWithTheirSpacing)
{
    // All bits clear, all bits set and mixed patterns, to catch bits sent in the wrong order or a
    // start or stop bit taken for data.
    Bytes one = tapeRecord({0x00, 0xFF, 0x5A});
    Bytes two = tapeRecord({0x81, 0x3C});
    ASSERT_TRUE(CASSETTE_Attach(write("s.cas", casImage("", {{250, one}, {500, two}})).c_str()));
    EXPECT_EQ(CASSETTE_InputBit(), 1);          // motor off
    SIO_CassetteMotor(true);
    EXPECT_EQ(POKEY_serialInDelay, 4149);       // (16 + 250) ms at 15.6 lines per ms
    run(20000);
    ASSERT_EQ(received(), one + two);
    EXPECT_EQ(got[0].line, 4149);
    for (std::size_t i = 1; i < got.size(); i++) {
        // Index 7 is the first byte of the second record. Its gap is 516 ms * 15.6 = 8049.6 lines,
        // with the fraction dropped.
        long expected = i == one.size() ? 8049 : 249;   // (16 + 500) ms before the second record
        EXPECT_EQ(got[i].line - got[i - 1].line, expected) << "byte " << i;
    }
    EXPECT_EQ(decodeSerial(bits), one + two);
    EXPECT_EQ(bits[4149 - 260], 1);             // the line idles until ten bit times before
    EXPECT_EQ(bits[4149 - 259], 0);             // the start bit
    EXPECT_EQ(bits[4149 - 234], 0);
    EXPECT_EQ(bits[4149 - 233], one[0] & 1);    // bit 0
    EXPECT_EQ(bits[4149 - 25], 1);              // the stop bit
    // Past the end the line stays at mark and no byte is due.
    EXPECT_EQ(CASSETTE_PositionText(), "End of tape");
    EXPECT_EQ(CASSETTE_InputBit(), 1);
    EXPECT_EQ(CASSETTE_TimeToNextByte(), 0);
    EXPECT_LT(POKEY_serialInDelay, 0);
}

TEST_F(CassetteTest, SerialPathOfARawImage)
{
    Bytes file(300);
    for (std::size_t i = 0; i < file.size(); i++)
        file[i] = uint8_t(i ^ 0x5A);
    std::string path = write("raw.bin", file);
    ASSERT_TRUE(CASSETTE_Attach(path.c_str()));
    Bytes records;
    // The records read directly are the reference for the serial path. The loop stops at -1, and
    // attaching again below puts the tape back at its start.
    while (CASSETTE_ReadRecord() == 132)
        records.insert(records.end(), CASSETTE_buffer, CASSETTE_buffer + 132);
    ASSERT_EQ(records.size(), 4u * 132);

    ASSERT_TRUE(CASSETTE_Attach(path.c_str()));
    SIO_CassetteMotor(true);
    run(300000 + 4 * (4400 + 132 * 249));
    ASSERT_EQ(received(), records);
    // (16 + 19200) ms at 15.6 lines per ms gives 299769 whole lines. Later records follow after
    // (16 + 260) ms, which gives the 4305 lines checked next.
    EXPECT_EQ(got[0].line, 299769);             // the 19.2 s leader
    EXPECT_EQ(got[132].line - got[131].line, 4305);
    EXPECT_EQ(got[133].line - got[132].line, 249);
}

TEST_F(CassetteTest, MotorPausesTheTapeAndUntakenBytesAreLost)
{
    Bytes rec = {10, 11, 12, 13, 14, 15, 16, 17};
    std::string path = write("m.cas", casImage("", {{250, rec}}));

    // Off for a while after two bytes: the third follows as if nothing happened.
    ASSERT_TRUE(CASSETTE_Attach(path.c_str()));
    SIO_CassetteMotor(true);
    run(4149 + 249 + 100);
    ASSERT_EQ(got.size(), 2u);
    SIO_CassetteMotor(false);
    EXPECT_EQ(POKEY_serialInDelay, 0);
    EXPECT_EQ(CASSETTE_TimeToNextByte(), 0);
    run(5000);
    SIO_CassetteMotor(true);
    EXPECT_EQ(POKEY_serialInDelay, 149);
    run(3000);
    EXPECT_EQ(received(), rec);
    EXPECT_EQ(got[2].line - got[1].line, 249 + 5000);

    // Nobody takes the bytes for 600 lines: two pass by, each lost one line
    // after its time, the next following two lines early.
    got.clear();
    SIO_CassetteMotor(false);
    ASSERT_TRUE(CASSETTE_Attach(path.c_str()));
    SIO_CassetteMotor(true);
    run(4149);
    ASSERT_EQ(got.size(), 1u);
    run(600, false);
    POKEY_serialInDelay = CASSETTE_TimeToNextByte();   // SERIN interrupts enabled again
    EXPECT_EQ(POKEY_serialInDelay, 4149 + 250 + 248 + 247 - (4149 + 600));
    run(3000);
    EXPECT_EQ(received(), (Bytes{10, 13, 14, 15, 16, 17}));
}

TEST_F(CassetteTest, TheSioPatchKeepsTheMotorAway)
{
    ASSERT_TRUE(CASSETTE_Attach(write("p.cas", casImage("", tenRecords())).c_str()));
    Morvante_sioPatch = true;
    SIO_CassetteMotor(true);
    EXPECT_EQ(POKEY_serialInDelay, 0);
    EXPECT_EQ(CASSETTE_TimeToNextByte(), 0);
    run(10000);
    EXPECT_TRUE(got.empty());
    // TearDown does not clear this flag, so the test puts it back itself.
    Morvante_sioPatch = false;
}

// The built-in OS has no cassette boot, so the boot is played here as the
// OS does it: the first record's header gives the record count, load and
// start address; records are read through the patched SIO and copied.
TEST_F(CassetteTest, BootRecordsLoadAndRunAProgram)
{
    // Record 1: flags, 2 records, load $0700, init $0706; code writes a
    // marker and jumps into record 2, which writes another and stops.
    Bytes first = {0x00, 0x02, 0x00, 0x07, 0x06, 0x07,
                   0xA9, 0x42, 0x8D, 0x00, 0x06,   // LDA #$42 / STA $0600
                   0x4C, 0x80, 0x07};              // JMP $0780
    first.resize(128, 0xEA);
    Bytes second = {0xA9, 0x99, 0x8D, 0x01, 0x06,  // LDA #$99 / STA $0601
                    0x4C, 0x85, 0x07};             // JMP * (the end)
    second.resize(128, 0xEA);
    // The leader of 10000 ms suits the read patch: its 9600 + 2000 ms do not reach the end of the
    // first record at 12200 ms, so that record is still returned.
    std::string path = write("boot.cas", casImage("Boot", {{10000, tapeRecord(first)}, {250, tapeRecord(second)}}));
    ASSERT_TRUE(CASSETTE_Attach(path.c_str()));

    CASSETTE_OpenReadPatch();
    request('R', 131);
    ASSERT_EQ(CPU_regY, 1);
    int count = MEMORY_space[0x0401];
    uint16_t load = uint16_t(MEMORY_space[0x0402] | MEMORY_space[0x0403] << 8);
    uint16_t init = uint16_t(MEMORY_space[0x0404] | MEMORY_space[0x0405] << 8);
    ASSERT_EQ(count, 2);
    std::memcpy(MEMORY_space + load, MEMORY_space + 0x0400, 128);
    for (int n = 1; n < count; n++) {
        request('R', 131, 0x03FD, true);
        ASSERT_EQ(CPU_regY, 1) << "record " << n + 1;
        // Record n goes 128 * n bytes above the load address, so the second one lands at $0780,
        // where the first one's code jumps. The copy starts at $0400 to leave out the sync and
        // control bytes.
        std::memcpy(MEMORY_space + load + 128 * n, MEMORY_space + 0x0400, 128);
    }
    CPU_regPC = init;
    // $0785 is the address of the final jump to itself: $0780 plus two bytes of LDA and three of
    // STA.
    ASSERT_TRUE(testsupport::RunUntilPc(0x0785, 100000));
    EXPECT_EQ(MEMORY_space[0x0600], 0x42);
    EXPECT_EQ(MEMORY_space[0x0601], 0x99);
}

TEST_F(CassetteTest, OptionsAttachAndArmTheBoot)
{
    std::string path = write("o.cas", casImage("", {{0, {1}}}));
    std::vector<std::string> words = {"prog", "-x", "-boottape", path, "disk.atr", "-tape"};
    std::vector<char *> argv;
    // The pointers refer to the strings in `words`, so that vector must stay alive and unchanged
    // while argv is used.
    for (auto &w : words)
        argv.push_back(w.data());
    // The parser takes out the options it used with their values and closes the gaps in argv: of
    // six words "-boottape" and the path go, and four are left.
    int left = CASSETTE_ParseOptions(static_cast<int>(argv.size()), argv.data());
    ASSERT_EQ(left, 4);
    EXPECT_STREQ(argv[1], "-x");
    EXPECT_STREQ(argv[2], "disk.atr");
    EXPECT_STREQ(argv[3], "-tape");            // no value: left for the next parser
    EXPECT_TRUE(Morvante_bootTape);
    EXPECT_STREQ(CASSETTE_Name(), path.c_str());

    struct Case {
        const char *option;
        std::string file;
        bool boots;
        const char *name;
    };
    const Case cases[] = {
        {"-tape", path, false, path.c_str()},
        {"-boottape", dir + "/missing.cas", false, "None"},
    };
    for (const Case &c : cases) {
        Morvante_bootTape = false;
        std::vector<std::string> w = {"prog", c.option, c.file};
        std::vector<char *> v = {w[0].data(), w[1].data(), w[2].data()};
        EXPECT_EQ(CASSETTE_ParseOptions(3, v.data()), 1) << c.option;
        EXPECT_EQ(Morvante_bootTape, c.boots) << c.option;
        EXPECT_STREQ(CASSETTE_Name(), c.name) << c.option;
    }

    Log_Clear();
    std::vector<std::string> h = {"prog", "-help"};
    std::vector<char *> hv = {h[0].data(), h[1].data()};
    // Unlike the tape options, "-help" is not removed from argv, so both words are still counted.
    EXPECT_EQ(CASSETTE_ParseOptions(2, hv.data()), 2);
    EXPECT_TRUE(logHas("\t-tape <file>     Insert cassette image\r\n"));
    EXPECT_TRUE(logHas("\t-boottape <file> Insert cassette image and boot it\r\n"));
    EXPECT_STREQ(CASSETTE_Name(), "None");     // no tape named: none attached
}

// -boottape through the machine set-up: START is held at the cold start,
// and the OS's second look at CONSOL brings the key it waits for.
TEST_F(CassetteTest, BootTapeHoldsStartAndPressesSpace)
{
    std::string path = write("b.cas", casImage("", tenRecords()));
    std::vector<std::string> words = {"tandivo", "-emuos", "-xl", "-boottape", path};
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(w.data());
    // The closing null pointer is not part of the count passed below, as in the argv of main().
    argv.push_back(nullptr);
    // The key flag must start out false, or the checks around the two reads below would prove
    // nothing.
    POKEY_spaceKeyQueued = false;
    ASSERT_TRUE(Morvante_Initialise(static_cast<int>(words.size()), argv.data()));
    EXPECT_STREQ(CASSETTE_Name(), path.c_str());
    EXPECT_EQ(CASSETTE_BlockCount(), 10);
    EXPECT_TRUE(Morvante_tapeGiven);
    ASSERT_TRUE(Morvante_bootTape);                   // armed; no frame has run yet
    // Bit 0 reads 0 while START is down. Reading this register has side effects while the boot is
    // armed, so the number of reads matters: the first only shows START, the second also queues
    // the space key, disarms the boot and lets START go.
    EXPECT_EQ(GTIA_ReadRegister(0xD01F) & 0x01, 0);   // START held
    EXPECT_FALSE(POKEY_spaceKeyQueued);
    EXPECT_EQ(GTIA_ReadRegister(0xD01F) & 0x01, 0);
    EXPECT_TRUE(POKEY_spaceKeyQueued);
    EXPECT_FALSE(Morvante_bootTape);
    EXPECT_EQ(GTIA_consoleHold & 0x01, 0);
    POKEY_spaceKeyQueued = false;
}

TEST_F(CassetteTest, HeadlessRunnerTakesTheBootTape)
{
    std::string path = write("h.cas", casImage("", tenRecords()));
    std::string out, err;
    EXPECT_EQ(testsupport::RunHeadless({"-emuos", "-xl", "-boottape", path, "--frames", "20", "--log"}, &out, &err), 0);
    // Leaving out the first letter matches both "Cassette" and "cassette", so no message about the
    // tape may reach the error output.
    EXPECT_EQ(err.find("assette"), std::string::npos) << err;
    // A boot tape that is missing ends the runner with status 1 and one exact message; it must not
    // go on without the tape.
    EXPECT_EQ(testsupport::RunHeadless({"-emuos", "-xl", "-boottape", dir + "/none.cas", "--frames", "2"}, &out, &err),
              1);
    EXPECT_EQ(err, "tandivo-headless: " + dir + "/none.cas: No such file or directory\n");
    EXPECT_EQ(testsupport::RunHeadless({"--help"}, &out), 0);
    EXPECT_NE(out.find("-boottape <file> Insert cassette image and boot it"), std::string::npos);
}

}  // namespace
