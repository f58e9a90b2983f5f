// Memory map set-up and banking, driven directly through the memory module.
#include <gtest/gtest.h>

#include <cstring>

#include "atari.h"
#include "cpu.h"
#include "memory.h"
#include "pia.h"
#include "state.h"
#include "testsupport.h"

TANDIVO_ASM_FIXTURE(memory_banks)

namespace {

class MemoryTest : public ::testing::Test {
protected:
    // A reboot keeps the expansion's contents; a case starts without the
    // previous case's.
    void SetUp() override
    {
        Morvante_ramSize = 64;
        MEMORY_InitialiseMachine();
    }
    void boot(MachineType type, int ramKb)
    {
        Morvante_machineType = type;
        Morvante_ramSize = ramKb;
        Morvante_sioPatch = false;
        Morvante_hPatch = Morvante_pPatch = Morvante_rPatch = false;
        // Recognisable ROM contents: OS bytes $A5, self-test area $5E, BASIC $BA.
        std::memset(Morvante_osImage, 0xA5, sizeof Morvante_osImage);
        std::memset(Morvante_osImage + 0x1000, 0x5E, 0x800);
        std::memset(Morvante_basicImage, 0xBA, sizeof Morvante_basicImage);
        MEMORY_SetupForMachine();
        portb = 0xFF;
        PIA_portb = 0xFF;
        PIA_portbInputMask = 0;
    }
    // Drives PORTB as the PIA would, with every pin an output.
    void setPortB(uint8_t value)
    {
        MEMORY_HandlePortB(value, portb);
        portb = value;
        PIA_portb = value;
        PIA_portbInputMask = 0;
    }
    uint8_t portb = 0xFF;
};

TEST_F(MemoryTest, Atari800With16KIgnoresWritesAboveRam)
{
    boot(MT_OSB, 16);
    for (uint16_t a : {0x4000, 0x8000, 0xBFFF, 0xCFFF}) {
        MEMORY_PutByte(a, 0x12);
        EXPECT_EQ(MEMORY_GetByte(a), 0xFF) << std::hex << a;
    }
    MEMORY_PutByte(0x3FFF, 0x12);
    EXPECT_EQ(MEMORY_GetByte(0x3FFF), 0x12);
}

TEST_F(MemoryTest, Atari800With52KHasRamAtC000)
{
    boot(MT_OSB, 52);
    MEMORY_PutByte(0xC000, 0x34);
    EXPECT_EQ(MEMORY_GetByte(0xC000), 0x34);
    EXPECT_EQ(MEMORY_attr[0xCFFF], MEMORY_RAM);
    EXPECT_EQ(MEMORY_attr[0xD800], MEMORY_ROM);
    EXPECT_EQ(MEMORY_space[0xD800], 0xA5);
}

TEST_F(MemoryTest, MainRamIsClearAfterPowerOn)
{
    struct Case { MachineType type; int ram; uint16_t top; };
    for (Case c : {Case{MT_OSA, 48, 0xBFFF}, Case{MT_XLXE, 64, 0xBFFF}, Case{MT_XLXE, 128, 0xBFFF},
                   Case{MT_5200, 16, 0x3FFF}}) {
        std::memset(MEMORY_space, 0x77, 0xC000);
        boot(c.type, c.ram);
        unsigned firstSet = 0x10000;
        for (unsigned a = 0; a <= c.top && firstSet == 0x10000; a++)
            // The cold start's own flag at $0244 is the one byte set.
            if (MEMORY_space[a] != 0 && a != 0x0244)
                firstSet = a;
        EXPECT_EQ(firstSet, 0x10000u) << "machine " << c.type << " ram " << c.ram;
    }
}

TEST_F(MemoryTest, XeBankSwitchKeepsEachBanksContents)
{
    boot(MT_XLXE, 128);
    MEMORY_space[0x4000] = 0x11;              // main RAM
    setPortB(0b11100011);                     // bit 4 = 0, bits 3,2 = 0: bank 1
    EXPECT_EQ(MEMORY_xeBank, 1);
    EXPECT_EQ(MEMORY_space[0x4000], 0x00);
    MEMORY_space[0x4000] = 0x22;
    setPortB(0b11110011);                     // main RAM again
    EXPECT_EQ(MEMORY_xeBank, 0);
    EXPECT_EQ(MEMORY_space[0x4000], 0x11);
    setPortB(0b11101111);                     // bank 4
    EXPECT_EQ(MEMORY_xeBank, 4);
    setPortB(0b11100011);
    EXPECT_EQ(MEMORY_space[0x4000], 0x22);
}

TEST_F(MemoryTest, AnticWindowFollowsBits5And4)
{
    boot(MT_XLXE, 128);
    setPortB(0b11011011);                     // bit 5 = 0, bit 4 = 1, bits 3,2 = 2
    EXPECT_EQ(MEMORY_xeBank, 0);              // CPU keeps main RAM
    EXPECT_EQ(ANTIC_xe_window, MEMORY_extRam + 3 * 0x4000);
    setPortB(0b11101011);                     // CPU extended, ANTIC main
    EXPECT_EQ(ANTIC_xe_window, MEMORY_extRam);
    setPortB(0b11111111);
    EXPECT_EQ(ANTIC_xe_window, nullptr);

    boot(MT_XLXE, 320);                       // Rambo never splits the views
    setPortB(0b11011011);
    EXPECT_EQ(ANTIC_xe_window, nullptr);
}

TEST_F(MemoryTest, RamUnderOsSurvivesRomSwitching)
{
    boot(MT_XLXE, 64);
    setPortB(0xFE);                           // OS ROM off
    EXPECT_EQ(MEMORY_attr[0xE000], MEMORY_RAM);
    MEMORY_PutByte(0xE000, 0x42);
    setPortB(0xFF);
    EXPECT_EQ(MEMORY_space[0xE000], 0xA5);
    EXPECT_EQ(MEMORY_attr[0xE000], MEMORY_ROM);
    setPortB(0xFE);
    EXPECT_EQ(MEMORY_space[0xE000], 0x42);

    boot(MT_XLXE, 16);
    setPortB(0xFE);
    EXPECT_EQ(MEMORY_GetByte(0xE000), 0xFF);
    MEMORY_PutByte(0xE000, 0x42);
    EXPECT_EQ(MEMORY_GetByte(0xE000), 0xFF);
}

TEST_F(MemoryTest, BasicAndSelfTestFollowPortB)
{
    boot(MT_XLXE, 64);
    setPortB(0xFD);                           // BASIC on
    EXPECT_EQ(MEMORY_space[0xA000], 0xBA);
    EXPECT_EQ(MEMORY_attr[0xA000], MEMORY_ROM);
    setPortB(0xFF);
    EXPECT_EQ(MEMORY_space[0xA000], 0x00);
    EXPECT_EQ(MEMORY_attr[0xA000], MEMORY_RAM);

    setPortB(0x7F);                           // self-test on
    EXPECT_TRUE(MEMORY_selfTestMapped);
    EXPECT_EQ(MEMORY_space[0x5000], 0x5E);
    setPortB(0x7E);                           // OS off takes the self-test with it
    EXPECT_FALSE(MEMORY_selfTestMapped);
    EXPECT_EQ(MEMORY_attr[0x5000], MEMORY_RAM);
}

TEST_F(MemoryTest, BasicStaysHiddenWhileCartridgeHoldsA000)
{
    boot(MT_XLXE, 64);
    MEMORY_MapCartA000();
    std::memset(MEMORY_space + 0xA000, 0xCA, 0x2000);
    setPortB(0xFD);
    EXPECT_EQ(MEMORY_space[0xA000], 0xCA);
    MEMORY_UnmapCartA000();
    EXPECT_EQ(MEMORY_space[0xA000], 0xBA);   // BASIC is selected now, so it shows
}

TEST_F(MemoryTest, Large1088SchemeKeepsBasicOffWhileBit4Clear)
{
    boot(MT_XLXE, 1088);
    setPortB(0b11101101);                     // bit 1 = 0 but bit 4 = 0: banking
    EXPECT_NE(MEMORY_space[0xA000], 0xBA);
    setPortB(0b11111101);                     // bit 4 = 1: BASIC appears
    EXPECT_EQ(MEMORY_space[0xA000], 0xBA);
}

TEST_F(MemoryTest, RebootWithSameSizeKeepsExtendedBanks)
{
    boot(MT_XLXE, 320);
    setPortB(0b11100011);
    MEMORY_space[0x4000] = 0x5A;
    setPortB(0xFF);
    boot(MT_XLXE, 320);
    setPortB(0b11100011);
    EXPECT_EQ(MEMORY_space[0x4000], 0x5A);

    boot(MT_XLXE, 576);                       // another size starts clear
    setPortB(0b11100011);
    EXPECT_EQ(MEMORY_space[0x4000], 0x00);
}

TEST_F(MemoryTest, CopyToMemSkipsRomAndHardware)
{
    boot(MT_XLXE, 64);
    uint8_t data[4] = {1, 2, 3, 4};
    MEMORY_CopyToMem(data, 0xBFFE, 4);        // two RAM bytes, then OS ROM
    EXPECT_EQ(MEMORY_space[0xBFFE], 1);
    EXPECT_EQ(MEMORY_space[0xBFFF], 2);
    EXPECT_EQ(MEMORY_space[0xC000], 0xA5);
    uint8_t back[4];
    MEMORY_CopyFromMem(0xBFFE, back, 4);
    EXPECT_EQ(back[2], 0xA5);
}

TEST_F(MemoryTest, UnassignedHardwarePageReadsFF)
{
    boot(MT_XLXE, 64);
    EXPECT_EQ(MEMORY_HwGetByte(0xD100), 0xFF);
    EXPECT_EQ(MEMORY_HwGetByte(0xD600), 0xFF);
}

TEST_F(MemoryTest, StateSectionOf130XeHasTheSizeOf320K)
{
    auto sectionSize = [this](int ram) {
        boot(MT_XLXE, ram);
        StateIo io(StateIo::Dir::Save);
        MEMORY_SaveState(io);
        return io.data().size();
    };
    EXPECT_EQ(sectionSize(128), sectionSize(320));

    boot(MT_XLXE, 128);
    setPortB(0b11100011);
    MEMORY_space[0x4000] = 0x99;
    setPortB(0xFF);
    StateIo out(StateIo::Dir::Save);
    MEMORY_SaveState(out);
    boot(MT_XLXE, 128);
    std::memset(MEMORY_extRam, 0, MEMORY_extRamSize);
    StateIo in(StateIo::Dir::Load, out.data());
    MEMORY_LoadState(in);
    EXPECT_FALSE(in.failed());
    EXPECT_EQ(in.position(), out.data().size());
    EXPECT_EQ(MEMORY_extRam[0x4000], 0x99);   // bank 1 restored
}

// The PORTB value for bank n (0-based) of each expansion, from the bit
// layouts documented for the hardware: bit 4 clear gives the CPU the
// expansion, bit 0 keeps the OS ROM in.
struct BankScheme {
    const char *name;
    int ramKb;
    int banks;
    uint8_t (*portb)(int n);
    bool anticApart;   // bit 5 gives ANTIC a view of its own
};
constexpr BankScheme BANK_SCHEMES[] = {
    // 130XE: bits 3-2.
    {"130XE", 128, 4, [](int n) { return uint8_t(0xE3 | n << 2); }, true},
    // Rambo: bits 3-2, then 6-5; ANTIC follows the CPU.
    {"320 KB Rambo", 320, 16, [](int n) { return uint8_t(0x83 | (n & 3) << 2 | (n >> 2) << 5); }, false},
    // Compy Shop: bits 3-2, then 7-6; bit 5 stays ANTIC's.
    {"320 KB Compy Shop", 321, 16, [](int n) { return uint8_t(0x23 | (n & 3) << 2 | (n >> 2) << 6); }, true},
    // 576 KB: bits 3-1, then 6-5; BASIC's bit 1 is a bank bit.
    {"576 KB", 576, 32, [](int n) { return uint8_t(0x81 | (n & 7) << 1 | (n >> 3) << 5); }, false},
    // 1088 KB: bits 3-1, 6-5 and 7; self-test's bit 7 is a bank bit too.
    {"1088 KB", 1088, 64, [](int n) { return uint8_t(0x01 | (n & 7) << 1 | ((n >> 3) & 3) << 5 | (n >> 5) << 7); },
     false},
};

TEST_F(MemoryTest, ProgramsBankCountFindsEveryDocumentedBank)
{
    for (const BankScheme &scheme : BANK_SCHEMES) {
        SCOPED_TRACE(scheme.name);
        boot(MT_XLXE, scheme.ramKb);
        // Port B as the OS leaves it: every pin an output, the data register addressed.
        PIA_pbctl = 0x3C;
        PIA_portb = 0xFF;
        PIA_portbInputMask = 0;
        CPU_Reset();
        testsupport::LoadProgram(asm_memory_banks, asm_memory_banks_size, 0x2000);
        MEMORY_space[0x0600] = static_cast<uint8_t>(scheme.banks);
        for (int n = 0; n < scheme.banks; n++)
            MEMORY_space[0x0601 + n] = scheme.portb(n);
        std::memset(MEMORY_space + 0x0580, 0, 3);
        ASSERT_TRUE(testsupport::RunUntilPc(static_cast<uint16_t>(0x2000 + asm_memory_banks_size - 3), 1'000'000));
        EXPECT_EQ(MEMORY_space[0x0582], 0xAA);
        EXPECT_EQ(MEMORY_space[0x0580], scheme.banks) << "banks that kept their numbers";
        EXPECT_EQ(MEMORY_space[0x0581], 1) << "main RAM untouched";
        EXPECT_EQ(MEMORY_attr[0xA000], MEMORY_RAM) << "BASIC stays out";

        // With bit 4 set and bit 5 clear the CPU keeps main RAM and ANTIC sees
        // the bank, on the schemes that have the separate access.
        for (int n = 0; n < scheme.banks; n++) {
            PIA_WriteRegister(PIA_OFFSET_PORTB, static_cast<uint8_t>((scheme.portb(n) | 0x10) & ~0x20));
            EXPECT_EQ(MEMORY_space[0x4000], 0x5A);
            if (!scheme.anticApart) {
                EXPECT_EQ(ANTIC_xe_window, nullptr);
                continue;
            }
            ASSERT_NE(ANTIC_xe_window, nullptr);
            EXPECT_EQ(ANTIC_xe_window[0], n) << "bank " << n;
            EXPECT_EQ(ANTIC_xe_window[0x3FFF], static_cast<uint8_t>(~n));
        }
        PIA_WriteRegister(PIA_OFFSET_PORTB, 0xFF);
        EXPECT_EQ(ANTIC_xe_window, nullptr);
    }
}

} // namespace
