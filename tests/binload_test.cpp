// The executable loader: the boot record, segments, INITAD calls through the
// stack, RUNAD, attribute rules and truncated or empty files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "atari.h"
#include "controller.h"
#include "binload.h"
#include "cpu.h"
#include "esc.h"
#include "log.h"
#include "memory.h"
#include "osvars.h"
#include "sio.h"
#include "testsupport.h"

TANDIVO_ASM_FIXTURE(binload_prog)
TANDIVO_ASM_FIXTURE(binload_inits)
TANDIVO_ASM_FIXTURE(binload_underos)

namespace {

using namespace osvars;

using Bytes = std::vector<uint8_t>;

bool logHas(const std::string &text) { return Log_Snapshot().find(text) != std::string::npos; }

// One segment: header words and data; `cut` drops that many data bytes.
Bytes seg(uint16_t start, uint16_t end, Bytes data, std::size_t cut = 0)
{
    Bytes out = {static_cast<uint8_t>(start), static_cast<uint8_t>(start >> 8), static_cast<uint8_t>(end),
                 static_cast<uint8_t>(end >> 8)};
    data.resize(data.size() - cut);
    for (uint8_t b : data)
        out.push_back(b);
    return out;
}

Bytes exe(std::initializer_list<Bytes> segments)
{
    Bytes out = {0xFF, 0xFF};
    for (const Bytes &s : segments)
        out.insert(out.end(), s.begin(), s.end());
    return out;
}

// Makes every pin of port B an output through PIA segments, which the loader
// writes through the hardware dispatcher, as the OS does before any boot.
Bytes portbOutputs()
{
    Bytes out;
    for (const Bytes &s : {seg(0xD303, 0xD303, {0x30}), seg(0xD301, 0xD301, {0xFF}), seg(0xD303, 0xD303, {0x34})})
        out.insert(out.end(), s.begin(), s.end());
    return out;
}

// Switches the XL OS ROM off: PORTB $FE.
Bytes osOff()
{
    Bytes out = portbOutputs(), s = seg(0xD301, 0xD301, {0xFE});
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

class Binload : public ::testing::Test {
protected:
    void SetUp() override
    {
        Morvante_machineType = MT_XLXE;
        Morvante_ramSize = 64;
        Morvante_tvSystem = TV_PAL;
        Morvante_emuOsMode = 2;
        Morvante_sioPatch = true;
        g_emuState = 0;
        // Drives are media, not machine state: no case inherits another's.
        for (int drive = 1; drive <= 8; drive++)
            SIO_SwitchOff(drive);
        ASSERT_TRUE(Morvante_BootMachine());
        dir = testsupport::TempDir();
        Log_Clear();
    }
    void TearDown() override
    {
        BINLOAD_Load(nullptr);
        // The drives go back to switched off, as a fresh start has them.
        SIO_ResetDrives();
    }

    // Loads a file and runs the loader's first escape call as the OS would.
    void loadAndContinue(const Bytes &file)
    {
        ASSERT_TRUE(BINLOAD_Load(testsupport::WriteFile(dir, "prog.xex", file).c_str()));
        ASSERT_TRUE(BINLOAD_pending);
        CPU_regS = 0xF0;
        CPU_regPC = BINLOAD_TRAP + 2;
        BINLOAD_Continue();
    }

    uint16_t word(uint16_t a) const { return static_cast<uint16_t>(MEMORY_space[a] | MEMORY_space[a + 1] << 8); }

    std::string dir;
};

TEST_F(Binload, RunsACa65ExecutableThroughTheOsBootWithItsInitSegment)
{
    std::string path = testsupport::WriteFile(dir, "prog.xex", Bytes(asm_binload_prog, asm_binload_prog + asm_binload_prog_size));
    ASSERT_TRUE(BINLOAD_Load(path.c_str()));
    for (int frame = 0; frame < 300 && MEMORY_space[0x3103] != 0xAA; frame++)
        Morvante_Frame(FrameInput{}, false);
    ASSERT_EQ(MEMORY_space[0x3103], 0xAA) << Log_Snapshot();
    EXPECT_EQ(MEMORY_space[0x3100], 1) << "init routine called once";
    EXPECT_EQ(MEMORY_space[0x3104], 0x00) << "init ran before the later segment was read";
    EXPECT_EQ(MEMORY_space[0x3200], 0x77);
    // The init call borrowed the two bytes of its return address and gave them back.
    EXPECT_EQ(MEMORY_space[0x3102], MEMORY_space[0x3101] + 2);
    EXPECT_EQ(MEMORY_space[0x0244], 0) << "the OS takes the boot as done";
    EXPECT_EQ(MEMORY_space[0x0009], 1);
    EXPECT_FALSE(BINLOAD_pending);
    EXPECT_EQ(BINLOAD_file, nullptr);
    EXPECT_FALSE(g_emuState & EMU_STOPPED);
}

TEST_F(Binload, InitSegmentReturnsThroughTheTrap)
{
    // Init routine $4000 (an RTS), a segment after it, main program $4100 (JMP *).
    loadAndContinue(exe({seg(0x4000, 0x4000, {0x60}), seg(0x02E2, 0x02E3, {0x00, 0x40}), seg(0x5000, 0x5000, {0x99}),
                         seg(0x4100, 0x4102, {0x4C, 0x00, 0x41}), seg(0x02E0, 0x02E1, {0x00, 0x41})}));
    EXPECT_EQ(CPU_regPC, 0x4000);
    EXPECT_EQ(CPU_regS, 0xF0 - 2) << "two bytes, as a JSR would take";
    EXPECT_TRUE(CPU_regP & CPU_C_FLAG);
    EXPECT_EQ(MEMORY_space[DDEVIC], 0x31);
    EXPECT_EQ(MEMORY_space[0x01F0], (BINLOAD_TRAP - 1) >> 8);
    EXPECT_EQ(MEMORY_space[0x01EF], (BINLOAD_TRAP - 1) & 0xFF);
    EXPECT_EQ(MEMORY_space[0x5000], 0x00) << "the next segment waits for the init call";

    // The CPU runs the init routine; its RTS runs the trap and the loader carries on.
    ASSERT_TRUE(testsupport::RunUntilPc(0x4100, 10000)) << Log_Snapshot();
    EXPECT_EQ(CPU_regS, 0xF0) << "the stack as before the call";
    EXPECT_EQ(MEMORY_space[0x5000], 0x99);
    EXPECT_EQ(BINLOAD_file, nullptr);
    EXPECT_FALSE(g_emuState & EMU_STOPPED);
    EXPECT_EQ(Log_Snapshot().find("binload:"), std::string::npos) << Log_Snapshot();
}

// Runs the init-routine fixture through the OS's boot on either SIO path.
TEST_F(Binload, InitRoutinesThatMoveTheStackReusePagesAndCallTheOs)
{
    const Bytes file(asm_binload_inits, asm_binload_inits + asm_binload_inits_size);
    for (bool patch : {true, false}) {
        SCOPED_TRACE(patch ? "SIO patch" : "serial path");
        Morvante_sioPatch = patch;
        SetUp();
        Morvante_sioPatch = patch;
        ASSERT_TRUE(Morvante_BootMachine());
        ASSERT_TRUE(BINLOAD_Load(testsupport::WriteFile(dir, "inits.xex", file).c_str()));
        for (int frame = 0; frame < 600 && MEMORY_space[0x3008] != 0xAA && !(g_emuState & EMU_STOPPED); frame++)
            Morvante_Frame(FrameInput{}, false);
        ASSERT_EQ(MEMORY_space[0x3008], 0xAA) << Log_Snapshot();
        EXPECT_EQ(MEMORY_space[0x3000], 0x11) << "own stack";
        EXPECT_EQ(MEMORY_space[0x3001], 0x22) << "stack page used as a buffer";
        EXPECT_EQ(MEMORY_space[0x3002], 0x33) << "code in pages 4 and 7";
        EXPECT_EQ(MEMORY_space[0x3003], 138) << "SIOV: no drive answers";
        EXPECT_EQ(MEMORY_space[0x3004], 1) << "CIOV";
        EXPECT_EQ(MEMORY_space[0x3005], 0x55) << "the segment's own page-4 code";
        EXPECT_EQ(MEMORY_space[0x3006], MEMORY_space[0x3007] + 2) << "the main program has the stack the loader had";
        EXPECT_NE(Log_Snapshot().find("binload: init routine at 20BB returned with the stack pointer at"),
                  std::string::npos)
            << Log_Snapshot();
        EXPECT_FALSE(g_emuState & EMU_STOPPED);
        EXPECT_EQ(BINLOAD_file, nullptr);
    }
}

TEST_F(Binload, ProgramThatMovesTheOsIntoRamAndLoadsItselfBeneath)
{
    const Bytes file(asm_binload_underos, asm_binload_underos + asm_binload_underos_size);
    // A double-density disk in D1: for the program's status call.
    Bytes image = {0x96, 0x02, 0xE8, 0x2C, 0x00, 0x01, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
    image.resize(16 + 3 * 128 + 717 * 256);
    const std::string disk = testsupport::WriteFile(dir, "dd.atr", image);
    for (bool patch : {true, false}) {
        SCOPED_TRACE(patch ? "SIO patch" : "serial path");
        SetUp();
        Morvante_sioPatch = patch;
        ASSERT_TRUE(SIO_AttachImage(1, disk.c_str(), true));
        ASSERT_TRUE(Morvante_BootMachine());
        // The OS as the CPU reads it, patches included, is what gets copied.
        const Bytes rom(MEMORY_space + 0xC000, MEMORY_space + 0x10000);
        ASSERT_TRUE(BINLOAD_Load(testsupport::WriteFile(dir, "underos.xex", file).c_str()));
        for (int frame = 0; frame < 300 && MEMORY_space[0x3104] != 0xAA && !(g_emuState & EMU_STOPPED); frame++)
            Morvante_Frame(FrameInput{}, false);
        ASSERT_EQ(MEMORY_space[0x3104], 0xAA) << Log_Snapshot();
        EXPECT_EQ(MEMORY_space[0x3100], 0x11);
        EXPECT_EQ(MEMORY_space[0x3101], 0x44) << "the page-4 segment";
        EXPECT_EQ(MEMORY_space[0x3102] & 0x01, 0) << "the OS ROM stays off";
        EXPECT_EQ(MEMORY_space[0x3103], 0x77) << "vertical blanks through the copied OS";
        EXPECT_EQ(MEMORY_space[0x3105], 1) << "SIOV of the copied OS";
        EXPECT_EQ(MEMORY_space[0x3110], 0x38) << "status of the double-density disk";
        EXPECT_EQ(MEMORY_attr[0xE000], MEMORY_RAM);
        // What the program loaded under the ROM, and the copy it kept.
        for (uint16_t a = 0xD800; a <= 0xE41C; a++)
            ASSERT_EQ(MEMORY_space[a], static_cast<uint8_t>((a - 0xD800) * 7 + 3)) << std::hex << a;
        for (uint16_t a = 0xF400; a <= 0xF928; a++)
            ASSERT_EQ(MEMORY_space[a], static_cast<uint8_t>((a - 0xF400) * 5 + 1)) << std::hex << a;
        EXPECT_EQ(std::memcmp(MEMORY_space + 0xC000, rom.data(), 0x0C00), 0);
        EXPECT_EQ(std::memcmp(MEMORY_space + 0xFA00, rom.data() + 0x3A00, 0x0600), 0);
        EXPECT_FALSE(g_emuState & EMU_STOPPED);
        SIO_DetachAll();
    }
}

TEST_F(Binload, SegmentsLandInTheBankThatIsSelected)
{
    // A large program fills the expansion a bank at a time: a segment selects
    // the bank through PORTB, the next one fills $4000-$7FFF.
    Morvante_ramSize = 320;
    ASSERT_TRUE(Morvante_BootMachine());
    auto rambo = [](int n) { return static_cast<uint8_t>(0x83 | (n & 3) << 2 | (n >> 2) << 5); };
    Bytes file = exe({}), outputs = portbOutputs();
    file.insert(file.end(), outputs.begin(), outputs.end());
    for (int n = 0; n < 16; n++) {
        for (const Bytes &s : {seg(0xD301, 0xD301, {rambo(n)}), seg(0x4000, 0x7FFF, Bytes(0x4000, uint8_t(n + 1)))})
            file.insert(file.end(), s.begin(), s.end());
    }
    Bytes back = seg(0xD301, 0xD301, {0xFF});
    file.insert(file.end(), back.begin(), back.end());
    loadAndContinue(file);
    EXPECT_EQ(BINLOAD_file, nullptr);
    EXPECT_EQ(MEMORY_space[0x4000], 0x00) << "main RAM untouched";
    for (int n = 0; n < 16; n++) {
        MEMORY_PutByte(0xD301, rambo(n));
        EXPECT_EQ(MEMORY_space[0x4000], n + 1) << "bank " << n;
        EXPECT_EQ(MEMORY_space[0x7FFF], n + 1) << "bank " << n;
    }
}

TEST_F(Binload, AJumpIntoAnOldBootRecordReturnsAFailedBoot)
{
    // The OS leaves the boot record in the cassette buffer; a program that
    // runs it later must not stop the machine.
    uint8_t sector[BINLOAD_SECTOR_SIZE];
    BINLOAD_BootSector(sector);
    std::memcpy(MEMORY_space + 0x0400, sector, sizeof sector);
    const uint8_t caller[] = {0x18, 0x20, 0x06, 0x04, 0x4C, 0x04, 0x60};   // CLC; JSR $0406; JMP *
    std::memcpy(MEMORY_space + 0x6000, caller, sizeof caller);
    CPU_regPC = 0x6000;
    CPU_regS = 0xF0;
    ASSERT_TRUE(testsupport::RunUntilPc(0x6004, 1000)) << Log_Snapshot();
    EXPECT_TRUE(CPU_regP & CPU_C_FLAG);
    EXPECT_EQ(CPU_regS, 0xF0);
    EXPECT_FALSE(g_emuState & EMU_STOPPED);
}

struct SegmentCase {
    const char *name;
    Bytes file;
    uint16_t pc;
    std::vector<std::pair<uint16_t, uint8_t>> memory;
};

TEST_F(Binload, SegmentsRunAddressAndAttributeRules)
{
    const uint8_t osByte = Morvante_osImage[0x2000];   // $E000 with the ROM on
    const SegmentCase cases[] = {
        {"no RUNAD starts the first segment", exe({seg(0x4000, 0x4001, {1, 2}), seg(0x5000, 0x5000, {3})}), 0x4000,
         {{0x4000, 1}, {0x4001, 2}, {0x5000, 3}}},
        {"RUNAD wins", exe({seg(0x4000, 0x4000, {1}), seg(0x02E0, 0x02E1, {0x34, 0x12})}), 0x1234, {{0x4000, 1}}},
        {"$FFFF headers between segments",
         [] {
             Bytes f = exe({seg(0x4000, 0x4000, {7})});
             Bytes more = {0xFF, 0xFF, 0xFF, 0xFF};
             Bytes s2 = seg(0x4100, 0x4100, {8});
             f.insert(f.end(), more.begin(), more.end());
             f.insert(f.end(), s2.begin(), s2.end());
             return f;
         }(),
         0x4000, {{0x4000, 7}, {0x4100, 8}}},
        {"ROM with the OS on loses the bytes", exe({seg(0xE000, 0xE000, {0x11})}), 0xE000, {{0xE000, osByte}}},
        {"OS switched off stores them", [] {
             Bytes f = exe({});
             Bytes off = osOff(), s = seg(0xE000, 0xE000, {0x11});
             f.insert(f.end(), off.begin(), off.end());
             f.insert(f.end(), s.begin(), s.end());
             return f;
         }(),
         0xD303, {{0xE000, 0x11}}},
        {"segment wrapping $FFFF-$0000", [] {
             Bytes f = exe({});
             // A start of $FFFF would read as a header mark.
             Bytes off = osOff(), s = seg(0xFFFE, 0x0001, {0xAA, 0xAB, 0xCD, 0xCE});
             f.insert(f.end(), off.begin(), off.end());
             f.insert(f.end(), s.begin(), s.end());
             return f;
         }(),
         0xD303, {{0xFFFE, 0xAA}, {0xFFFF, 0xAB}, {0x0000, 0xCD}, {0x0001, 0xCE}}},
        {"truncated last segment still runs", exe({seg(0x4000, 0x4003, {1, 2, 3, 4}, 2)}), 0x4000,
         {{0x4000, 1}, {0x4001, 2}}},
        {"truncated header word runs too", [] {
             Bytes f = exe({seg(0x4000, 0x4000, {5})});
             f.push_back(0x00);
             return f;
         }(),
         0x4000, {{0x4000, 5}}},
    };
    for (const SegmentCase &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        loadAndContinue(c.file);
        EXPECT_EQ(CPU_regPC, c.pc);
        for (auto [address, value] : c.memory)
            EXPECT_EQ(MEMORY_space[address], value) << std::hex << address;
        EXPECT_EQ(BINLOAD_file, nullptr);
        EXPECT_FALSE(BINLOAD_pending);
        EXPECT_EQ(CPU_regS, 0xF0);
    }
}

TEST_F(Binload, TruncatedInitSegmentReturnsIntoTheProgram)
{
    // RUNAD $5000 and INITAD $6000 arrive, then the file ends inside the segment.
    loadAndContinue(exe({seg(0x02E0, 0x02E5, {0x00, 0x50, 0x00, 0x60, 0, 0}, 2)}));
    EXPECT_EQ(CPU_regPC, 0x6000);
    EXPECT_EQ(CPU_regS, 0xF0 - 2);
    EXPECT_EQ(MEMORY_space[0x01F0], 0x4F) << "RUNAD - 1, high byte first";
    EXPECT_EQ(MEMORY_space[0x01EF], 0xFF);
    EXPECT_EQ(BINLOAD_file, nullptr);
}

TEST_F(Binload, FilesThatAreNoExecutable)
{
    EXPECT_FALSE(BINLOAD_Load((dir + "/missing.xex").c_str()));
    EXPECT_TRUE(logHas("binload: can't open " + dir + "/missing.xex"));

    for (const Bytes &bad : {Bytes{}, Bytes{0xFF}, Bytes{0xFF, 0x00, 0x00, 0x40}}) {
        Log_Clear();
        EXPECT_FALSE(BINLOAD_Load(testsupport::WriteFile(dir, "bad.xex", bad).c_str()));
        EXPECT_TRUE(logHas("binload: not valid BIN file"));
        EXPECT_FALSE(BINLOAD_pending);
        EXPECT_EQ(BINLOAD_file, nullptr);
    }

    // $FF $FF and nothing else is accepted, then found empty at boot.
    Log_Clear();
    loadAndContinue(Bytes{0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_TRUE(logHas("binload: not valid BIN file"));
    EXPECT_FALSE(BINLOAD_pending);
    EXPECT_EQ(CPU_regPC, BINLOAD_TRAP + 2) << "left where the trap's fallback returns a failed boot";
    EXPECT_EQ(BINLOAD_file, nullptr);
}

TEST_F(Binload, BootRecordAndEscape)
{
    uint8_t sector[BINLOAD_SECTOR_SIZE];
    std::memset(sector, 0xEE, sizeof sector);
    EXPECT_EQ(BINLOAD_BootSector(sector), 'C');
    const uint8_t head[] = {0x00, 0x01, 0x00, 0x07, 0x77, 0xE4, 0x4C, BINLOAD_TRAP & 0xFF, BINLOAD_TRAP >> 8};
    EXPECT_EQ(std::memcmp(sector, head, sizeof head), 0);
    EXPECT_EQ(ESC_Handler(BINLOAD_ESC_CODE), BINLOAD_Continue);
    const uint8_t trap[] = {0xF2, BINLOAD_ESC_CODE, 0x38, 0x60};
    EXPECT_EQ(std::memcmp(MEMORY_space + BINLOAD_TRAP, trap, sizeof trap), 0);
    // No file open: the escape does nothing.
    CPU_regPC = 0x1234;
    BINLOAD_Continue();
    EXPECT_EQ(CPU_regPC, 0x1234);
}

} // namespace
