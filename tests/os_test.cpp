// The built-in OS images, run on a bare machine from RESET.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "antic.h"
#include "atari.h"
#include "controller.h"
#include "cpu.h"
#include "memory.h"
#include "osvars.h"
#include "testsupport.h"

using namespace testsupport;
using namespace osvars;

namespace {

constexpr uint16_t BLKBDV = 0xE471;   // jumps to the ready screen

// Low byte first. The address of the high byte is cut to 16 bits, so a word at $FFFF takes its
// high byte from $0000.
uint16_t word(uint16_t a)
{
    return MEMORY_space[a] | MEMORY_space[uint16_t(a + 1)] << 8;
}

// The ready screen's address, taken from the vector that leads to it.
uint16_t readyAddress()
{
    // The vector is a JMP instruction, so the address follows one byte after its start.
    return word(BLKBDV + 1);
}

// base is the address of the image's first byte. Both images run to $FFFF, so the XL one is $4000
// bytes long and the 800 one $2800.
struct OsImage {
    const char *name;
    const unsigned char *data;
    unsigned long size;
    uint16_t base;
};

const OsImage xlImage{"XL", tandivo_os_xl, tandivo_os_xl_size, 0xC000};
const OsImage a800Image{"800", tandivo_os_800, tandivo_os_800_size, 0xD800};

// A bare machine with the OS image as ROM and RAM below it filled with a
// pattern, so that the cold start's clearing shows.
void bootMachine(const OsImage &os, uint8_t fill = 0xA5)
{
    // The machine type is set after BareMachine(), and for the 800 image alone. The pattern is
    // written up to the start of the image, so a byte found as 0 after the boot was cleared by the
    // OS.
    BareMachine();
    if (os.base == 0xD800)
        Morvante_machineType = MT_OSB;
    std::memset(MEMORY_space, fill, os.base);
    // $D000-$D7FF belongs to the chips and is left out, although the XL image has bytes for that
    // range. Offset $1000 of that image would land on $D000 and is skipped.
    for (unsigned long i = 0; i < os.size; i++) {
        uint16_t a = uint16_t(os.base + i);
        if (a < 0xD000 || a >= 0xD800)
            MEMORY_space[a] = os.data[i];
    }
    // The whole range becomes ROM first and the chip registers are carved out after that; the
    // other way round they would end up as ROM. The reset comes last because it takes the start
    // address from the vector at $FFFC, which must be in place by then.
    MEMORY_SetAttr(os.base, 0xFFFF, MEMORY_ROM);
    MEMORY_SetAttr(0xD000, 0xD7FF, MEMORY_HARDWARE);
    CPU_Reset();
}

// Runs until PC reaches one of two addresses; returns the one reached or 0.
uint16_t runUntilEither(uint16_t a, uint16_t b, long budget = 20'000'000)
{
    // RunUntilPc() gets a budget of 1 per turn, so that the second address is compared between the
    // turns. Given a large budget it would run past b while looking for a. A result of 0 means
    // that neither address was reached.
    for (long used = 0; used < budget; used++) {
        if (CPU_regPC == b)
            return b;
        if (RunUntilPc(a, 1))
            return a;
    }
    return CPU_regPC == b ? b : 0;
}

// A cartridge in ROM at $A000 (left) or $8000 (right): init at +$00 marks
// $0600 (left) or $0602 (right), start at +$10 marks $0601/$0603 and loops.
void insertCart(uint16_t base, uint8_t flags, uint8_t mark)
{
    static constexpr uint8_t code[] = {
        0xA9, 0x11, 0x8D, 0x00, 0x06, 0x60,   // lda #$11; sta $06xx; rts
    };
    static constexpr uint8_t start[] = {
        0xA9, 0x22, 0x8D, 0x01, 0x06,         // lda #$22; sta $06xx
        0x4C, 0x15, 0x00,                     // jmp *
    };
    std::memcpy(&MEMORY_space[base], code, sizeof code);
    // The routine is written with $0600 as its target and the low byte of that address is patched
    // here. With a mark of 2 the right cartridge's init stores to $0602, and the start code,
    // patched the same way with mark + 1, to $0603.
    MEMORY_space[base + 3] = mark;
    std::memcpy(&MEMORY_space[base + 0x10], start, sizeof start);
    MEMORY_space[base + 0x13] = uint8_t(mark + 1);
    MEMORY_space[base + 0x16] = uint8_t((base >> 8));
    // The header fills the last six bytes of the 8 KB: start address, a zero that marks a
    // cartridge as present, flags, init address. For base $A000 it lies at $BFFA-$BFFF, with start
    // $A010 and init $A000.
    uint16_t hdr = uint16_t(base + 0x1FFA);
    MEMORY_space[hdr] = 0x10;
    MEMORY_space[hdr + 1] = base >> 8;
    MEMORY_space[hdr + 2] = 0;
    MEMORY_space[hdr + 3] = flags;
    MEMORY_space[hdr + 4] = 0x00;
    MEMORY_space[hdr + 5] = base >> 8;
    // The bytes are stored straight into the memory array, and the range becomes ROM afterwards so
    // that the running OS cannot change it.
    MEMORY_SetAttr(base, uint16_t(base + 0x1FFF), MEMORY_ROM);
}

}  // namespace

TEST(OsImage, LayoutOfBothImages)
{
    for (const OsImage *os : {&xlImage, &a800Image}) {
        SCOPED_TRACE(os->name);
        ASSERT_EQ(os->size, 0x10000ul - os->base);
        // Addresses are turned into offsets by taking off the base, so the same expected addresses
        // serve both images: $E450 is offset $2450 in the XL image and $0C50 in the 800 one.
        auto at = [&](uint16_t a) { return os->data[a - os->base]; };
        auto wordAt = [&](uint16_t a) { return at(a) | at(a + 1) << 8; };
        EXPECT_EQ(wordAt(0xFFFA), 0xFCFB);
        EXPECT_EQ(wordAt(0xFFFC), 0xF800);
        EXPECT_EQ(wordAt(0xFFFE), 0xFDBC);
        // 21 vectors of three bytes each, from $E450 to $E48C. Programs jump straight to these
        // addresses, so each must start with $4C, the JMP instruction.
        for (uint16_t v = 0xE450; v <= 0xE48C; v += 3)
            EXPECT_EQ(at(v), 0x4C) << "jump vector at " << std::hex << v;
        // A handler table holds six two-byte addresses and then a jump to the init routine, so the
        // $4C is at offset 12.
        EXPECT_EQ(at(0xE48F + 12), 0x4C) << "GPDVV is a handler table";
        // The initial device table lists P: C: E: S: K: where the device
        // patches look for it.
        uint16_t devtab = os->base == 0xC000 ? 0xC42E : 0xF0E3;
        // A table entry takes three bytes, the device letter and the address of its handler table,
        // so the letters are three apart.
        std::string letters;
        for (int i = 0; i < 5; i++)
            letters += char(at(uint16_t(devtab + 3 * i)));
        EXPECT_EQ(letters, "PCESK");
    }
}

TEST(OsImage, CharacterSetHoldsDistinctGlyphsInInternalOrder)
{
    const unsigned char *chars = tandivo_os_xl + (0xE000 - 0xC000);
    // 128 characters of eight bytes make the 1024 bytes compared. Both images have the set at
    // $E000, which is a different offset in each.
    EXPECT_EQ(0, std::memcmp(chars, tandivo_os_800 + (0xE000 - 0xD800), 1024));
    for (int i = 0; i < 128; i++) {
        // Code 0, the space, must be blank and no other may be. Comparing each character with all
        // those before it finds any two that look the same, which would point to a glyph copied
        // into the wrong place.
        bool blank = true;
        for (int r = 0; r < 8; r++)
            blank = blank && chars[i * 8 + r] == 0;
        EXPECT_EQ(blank, i == 0) << "internal code " << i;
        for (int j = 0; j < i; j++)
            EXPECT_NE(0, std::memcmp(chars + i * 8, chars + j * 8, 8)) << i << " equals " << j;
    }
    // Internal 33 is 'A', 64 the heart, 97 'a': spot-check the ordering by
    // the glyphs' bottom rows (capitals sit on the baseline, 'g' descends).
    EXPECT_EQ(chars[(0x67 & 0x7F) * 8 + 7], 0x7C);   // 'g' has a descender
    EXPECT_EQ(chars[('G' - 0x20) * 8 + 7], 0x00);
}

TEST(OsBoot, ColdStartSetsUpMemoryAndVectors)
{
    for (const OsImage *os : {&xlImage, &a800Image}) {
        SCOPED_TRACE(os->name);
        bootMachine(*os);
        ASSERT_TRUE(RunUntilPc(readyAddress()));
        // RAMTOP and RAMSIZ count pages of 256 bytes, so $C0 stands for $C000. The two RAM entries
        // held the fill pattern $A5 before the boot.
        struct { uint16_t address; unsigned value; const char *what; } cases[] = {
            {RAMTOP, 0xC0, "RAMTOP"},
            {RAMSIZ, 0xC0, "RAMSIZ"},
            {MEMLO, 0x0700, "MEMLO"},
            {COLDST, 0x00, "COLDST after the boot"},
            {WARMST, 0x00, "WARMST"},
            {BRKKEY, 0x80, "BRKKEY"},
            {CH, 0xFF, "CH"},
            {CHBAS, 0xE0, "CHBAS"},
            {POKMSK, 0xC0, "POKMSK"},
            {VVBLKI, SYSVBV, "VVBLKI"},
            {VVBLKD, XITVBV, "VVBLKD"},
            {DOSVEC, readyAddress(), "DOSVEC"},
            {0x0600, 0x00, "RAM cleared"},
            {0x8000, 0x00, "RAM cleared high"},
        };
        for (auto &c : cases) {
            // An expected value above $FF is compared as a word, anything else as one byte. A word
            // variable expected to hold a small number would have only its low byte checked here.
            unsigned got = c.value > 0xFF ? word(c.address) : MEMORY_space[c.address];
            EXPECT_EQ(got, c.value) << c.what;
        }
        EXPECT_GE(word(0x0216), 0xD800) << "VIMIRQ points into the OS";
        // At the ready screen the stack must be empty again and interrupts allowed. A boot step
        // that left a byte behind or kept interrupts masked would show up here.
        EXPECT_EQ(CPU_regS, 0xFF);
        EXPECT_FALSE(CPU_regP & CPU_I_FLAG);
    }
}

TEST(OsBoot, ResetIsWarmUnlessColdStartIsAsked)
{
    for (bool cold : {false, true}) {
        SCOPED_TRACE(cold ? "cold" : "warm");
        bootMachine(xlImage);
        ASSERT_TRUE(RunUntilPc(readyAddress()));
        // The boot has cleared this byte to 0, so the marker tells the two resets apart: a warm
        // start keeps $77, a cold one clears it again.
        MEMORY_space[0x8000] = 0x77;
        if (cold)
            MEMORY_space[COLDST] = 1;   // what the machine's cold start sets
        // The machine is not set up afresh: the second reset finds the RAM the first boot left,
        // with COLDST at 0 unless the line above has set it.
        CPU_Reset();
        ASSERT_TRUE(RunUntilPc(readyAddress()));
        EXPECT_EQ(MEMORY_space[0x8000], cold ? 0x00 : 0x77);
        EXPECT_EQ(MEMORY_space[WARMST], cold ? 0x00 : 0xFF) << "WARMST";
    }
}

TEST(OsBoot, CartridgeStartRules)
{
    struct Case {
        const char *name;
        uint8_t flags;
        bool started;
    } cases[] = {
        {"start flag", 0x04, true},
        {"start and boot flags", 0x05, true},
        {"no start flag: ready screen after init", 0x00, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bootMachine(xlImage);
        insertCart(0xA000, c.flags, 0x00);
        // $A015 is the instruction after the start code's store, so by then $0601 has been
        // written. Waiting for the ready screen as well lets the case without the start flag
        // finish without using up the budget.
        uint16_t reached = runUntilEither(0xA015, readyAddress());
        EXPECT_EQ(reached, c.started ? 0xA015 : readyAddress());
        // Init has to run in all three cases; the start flag, $04, decides about the start address
        // alone. The RAMTOP check likewise holds for all three.
        EXPECT_EQ(MEMORY_space[0x0600], 0x11) << "init ran";
        EXPECT_EQ(MEMORY_space[0x0601], c.started ? 0x22 : 0x00);
        EXPECT_EQ(MEMORY_space[RAMTOP], 0xA0) << "RAMTOP below the cartridge";
    }
}

TEST(OsBoot, RamHoldingZeroIsNoCartridge)
{
    // The zero that marks a cartridge is also what cleared RAM holds, so the OS has to tell RAM
    // from ROM. Taking this RAM for a cartridge would lower RAMTOP to $A0.
    bootMachine(xlImage, 0x00);
    ASSERT_TRUE(RunUntilPc(readyAddress()));
    EXPECT_EQ(MEMORY_space[RAMTOP], 0xC0);
}

TEST(OsBoot, RightCartridgeOnThe800)
{
    bootMachine(a800Image);
    insertCart(0x8000, 0x04, 0x02);
    MEMORY_SetAttr(0xA000, 0xBFFF, MEMORY_ROM);   // no left cartridge: $FF
    // The array is written directly, so it does not matter that the range is already ROM. With $FF
    // in the header's marker byte the left slot counts as empty, and the right cartridge alone
    // decides: RAMTOP goes down to $80.
    std::memset(&MEMORY_space[0xA000], 0xFF, 0x2000);
    uint16_t reached = runUntilEither(0x8015, readyAddress());
    EXPECT_EQ(reached, 0x8015);
    EXPECT_EQ(MEMORY_space[0x0602], 0x11);
    EXPECT_EQ(MEMORY_space[0x0603], 0x22);
    EXPECT_EQ(MEMORY_space[RAMTOP], 0x80);
}

// The chips' registers become plain RAM here, so the test can set what
// the handlers read and see what they write.
class OsInterrupts : public ::testing::Test {
protected:
    void SetUp() override
    {
        bootMachine(xlImage);
        ASSERT_TRUE(RunUntilPc(readyAddress()));
        // This has to wait until the boot is over, since the boot works with the real registers.
        // $FF is the idle state for what the tests read: no stick moved, no trigger pressed, no
        // interrupt pending.
        MEMORY_SetAttr(0xD000, 0xD4FF, MEMORY_RAM);
        std::memset(&MEMORY_space[0xD000], 0xFF, 0x500);
    }
};

TEST_F(OsInterrupts, DisplayListInterruptGoesThroughVdslst)
{
    MEMORY_space[0xD40F] = 0x80;   // NMIST: DLI
    MEMORY_space[0x0200] = 0x00;
    MEMORY_space[0x0201] = 0x06;
    MEMORY_space[0x0600] = 0x40;   // rti
    // The display list interrupt's vector at $0200 points to a lone RTI at $0600. Getting there
    // shows that the OS looked at the NMI status and chose this vector.
    CPU_TakeNmi();
    EXPECT_TRUE(RunUntilPc(0x0600, 1000));
}

TEST_F(OsInterrupts, VerticalBlankUpdatesClockShadowsAndControllers)
{
    MEMORY_space[0xD40F] = 0x40;   // NMIST: VBI
    MEMORY_space[SDLSTL] = 0x34;
    MEMORY_space[SDLSTL + 1] = 0x12;
    MEMORY_space[COLOR0 + 1] = 0x0E;   // COLOR1
    MEMORY_space[0xD300] = 0xE5;   // PORTA: stick 0 = 5, stick 1 = $E
    MEMORY_space[0xD010] = 0x00;   // TRIG0 pressed
    MEMORY_space[0x021C] = 0x01;   // CDTMV3 about to expire
    // The timer at $021C goes from 1 to 0 in this interrupt, which must clear its flag. The flag
    // is set to $FF beforehand so that the change can be seen.
    MEMORY_space[CDTMF3] = 0xFF;
    uint8_t clock = MEMORY_space[RTCLOK + 2];
    CPU_TakeNmi();
    // Back at the ready loop the whole interrupt has been worked through, both stages and the
    // return, so the results can be read. The clock comparison is cut to one byte because the
    // count goes from 255 to 0.
    ASSERT_TRUE(RunUntilPc(readyAddress(), 20000));
    EXPECT_EQ(MEMORY_space[RTCLOK + 2], uint8_t(clock + 1)) << "RTCLOK";
    EXPECT_EQ(MEMORY_space[0xD402], 0x34) << "DLISTL";
    EXPECT_EQ(MEMORY_space[0xD403], 0x12) << "DLISTH";
    EXPECT_EQ(MEMORY_space[0xD017], 0x0E) << "COLPF1";
    EXPECT_EQ(MEMORY_space[0x0278], 0x05) << "STICK0";
    EXPECT_EQ(MEMORY_space[0x0279], 0x0E) << "STICK1";
    EXPECT_EQ(MEMORY_space[0x0284], 0x00) << "STRIG0";
    EXPECT_EQ(MEMORY_space[CDTMF3], 0x00) << "CDTMF3";
}

TEST_F(OsInterrupts, VerticalBlankSkipsStageTwoInCriticalSection)
{
    MEMORY_space[0xD40F] = 0x40;
    // With this byte non-zero the first stage still counts the clock, but the screen address must
    // not be copied. $D402 therefore keeps the $FF that SetUp() put there.
    MEMORY_space[0x0042] = 0x01;   // CRITIC
    MEMORY_space[SDLSTL] = 0x34;
    uint8_t clock = MEMORY_space[RTCLOK + 2];
    CPU_TakeNmi();
    ASSERT_TRUE(RunUntilPc(readyAddress(), 20000));
    EXPECT_EQ(MEMORY_space[RTCLOK + 2], uint8_t(clock + 1));
    EXPECT_EQ(MEMORY_space[0xD402], 0xFF) << "no shadow copy";
}

TEST_F(OsInterrupts, PokeyInterruptsDispatchThroughTheirVectors)
{
    // A pending interrupt shows as a 0 bit. Each status value here has exactly one: $BF has bit 6
    // clear, $FE bit 0.
    struct Case { uint8_t irqst; uint16_t vector; } cases[] = {
        {0xBF, VKEYBD},   // keyboard
        {0xDF, 0x020A},   // serial input: VSERIN
        {0xFE, 0x0210},   // timer 1: VTIMR1
        {0x7F, 0x0236},   // BREAK key: BRKKY
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.vector);
        ASSERT_TRUE(RunUntilPc(readyAddress(), 20000));
        MEMORY_space[POKMSK] = 0xFF;              // all enabled
        // On the real chip $D20E is the status when read and the enable mask when written. As
        // plain RAM it is one byte, so the OS's write replaces the status set here and can be
        // checked afterwards.
        MEMORY_space[0xD20E] = c.irqst;
        MEMORY_space[c.vector] = 0x00;
        MEMORY_space[c.vector + 1] = 0x06;
        // The OS has pushed A before it goes through the vector, so the handler must pull it
        // before its RTI. Without the PLA the return would take the wrong bytes from the stack.
        static constexpr uint8_t handler[] = {0xEE, 0x20, 0x06, 0x68, 0x40};  // inc $0620; pla; rti
        std::memcpy(&MEMORY_space[0x0600], handler, sizeof handler);
        MEMORY_space[0x0620] = 0;
        // The line is released as soon as the handler is reached. Left on, it would cause another
        // interrupt right after the RTI, and the count at $0620 would not stay at 1.
        CPU_irqLine = 1;
        bool reached = RunUntilPc(0x0600, 2000);
        CPU_irqLine = 0;
        EXPECT_TRUE(reached);
        EXPECT_EQ(MEMORY_space[0xD20E], 0xFF) << "IRQEN restored from POKMSK";
        ASSERT_TRUE(RunUntilPc(readyAddress(), 2000));
        EXPECT_EQ(MEMORY_space[0x0620], 1);
    }
}

TEST_F(OsInterrupts, IdleSerialLineDoesNotHideTheKeyboard)
{
    // Transmission done reads 0 whenever nothing is being sent; with only
    // the keyboard and BREAK enabled the key must still be served.
    MEMORY_space[POKMSK] = 0xC0;
    // $B7 has bits 6 and 3 clear, while the mask $C0 enables bits 7 and 6. Only bit 6 is both
    // pending and enabled, so the keyboard's handler at $0600 has to win over the serial one at
    // $0610.
    MEMORY_space[0xD20E] = 0xB7;   // IRQST: key pending, serial output idle
    MEMORY_space[0x020E] = 0x10;   // VSEROC to $0610
    MEMORY_space[0x020F] = 0x06;
    MEMORY_space[VKEYBD] = 0x00;   // to $0600
    MEMORY_space[0x0209] = 0x06;
    CPU_irqLine = 1;
    uint16_t reached = runUntilEither(0x0600, 0x0610, 2000);
    CPU_irqLine = 0;
    EXPECT_EQ(reached, 0x0600);
}

// ---- S: lines and fills, on the bare machine ----

TANDIVO_ASM_FIXTURE(os_draw)

namespace {

constexpr uint16_t DRAW_DONE = 0x2003;   // the fixture's `done` loop
constexpr uint8_t XIO_DRAW = 17, XIO_FILL = 18;

struct Point { int x, y; };

// Graphics modes as the screen lays them out.
struct ModeShape { int mode, width, height, bitsPerPixel; };
// Width and height are in pixels, and the bytes of a line follow from them: mode 7 has four pixels
// to a byte, so 160 / 4 = 40 bytes. Mode 8 has eight to a byte and also gets 40.
constexpr ModeShape MODE3{3, 40, 24, 2}, MODE5{5, 80, 48, 2}, MODE7{7, 160, 96, 2},
    MODE8{8, 320, 192, 1};

class OsDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        bootMachine(xlImage);
        ASSERT_TRUE(RunUntilPc(readyAddress()));
    }

    // Runs the fixture's script: the mode, the colours, then op/point entries.
    // Returns the statuses: the open's first, then one per entry.
    std::vector<int> run(const ModeShape &m, uint8_t colour, uint8_t fill,
                         const std::vector<std::pair<uint8_t, Point>> &script)
    {
        // shape is kept for pixel(), which must read the screen in the layout of the latest run.
        // At $0600 the fixture finds mode, colour and fill colour, then four bytes per entry and a
        // closing 0. At most 31 entries fit before $0680, where the statuses go: 3 + 4 * 31 + 1 =
        // 128.
        shape = m;
        std::memcpy(&MEMORY_space[0x2000], asm_os_draw, asm_os_draw_size);
        std::vector<uint8_t> bytes = {uint8_t(m.mode), colour, fill};
        for (const auto &[op, p] : script)
            bytes.insert(bytes.end(), {op, uint8_t(p.x), uint8_t(p.x >> 8), uint8_t(p.y)});
        bytes.push_back(0);
        std::memcpy(&MEMORY_space[0x0600], bytes.data(), bytes.size());
        CPU_regPC = 0x2000;
        EXPECT_TRUE(RunUntilPc(DRAW_DONE));
        // The open writes a status too, so there is one more than there are entries. A plot
        // followed by a line gives three.
        return std::vector<int>(&MEMORY_space[0x0680], &MEMORY_space[0x0680 + script.size() + 1]);
    }

    int pixel(int x, int y) const
    {
        // The leftmost pixel sits in the highest bits. In mode 7, x = 10 is in byte 10 / 4 = 2 of
        // its row, and the shift is (4 - 1 - 2) * 2 = 2, so bits 3 and 2 hold it. The word at $58
        // is the address of the screen's first byte.
        int perByte = 8 / shape.bitsPerPixel;
        uint16_t at = uint16_t(word(0x58) + y * (shape.width / perByte) + x / perByte);
        int shift = (perByte - 1 - x % perByte) * shape.bitsPerPixel;
        return MEMORY_space[at] >> shift & ((1 << shape.bitsPerPixel) - 1);
    }

    ModeShape shape{};
};

}  // namespace

TEST_F(OsDraw, DrawtoSetsOnePixelPerStepAlongTheLine)
{
    struct Case { const char *name; ModeShape mode; Point from, to; } cases[] = {
        {"horizontal", MODE7, {5, 40}, {150, 40}},
        {"vertical upwards", MODE7, {80, 90}, {80, 3}},
        {"diagonal", MODE7, {0, 0}, {95, 95}},
        {"shallow right to left", MODE7, {159, 10}, {0, 60}},
        {"steep", MODE5, {10, 0}, {30, 47}},
        {"across column 256", MODE8, {10, 5}, {310, 150}},
        {"wide leftwards", MODE8, {319, 191}, {0, 0}},
        {"coarsest mode, 3", MODE3, {39, 0}, {0, 23}},
        {"a single point", MODE7, {20, 20}, {20, 20}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto status = run(c.mode, 1, 0, {{1, c.from}, {XIO_DRAW, c.to}});
        EXPECT_EQ(status, (std::vector<int>{1, 1, 1}));
        int dx = c.to.x - c.from.x, dy = c.to.y - c.from.y;
        // A line takes as many steps as its longer side. From (5,40) to (150,40) that is 145 steps
        // and, with both ends, 146 lit pixels.
        int steps = std::max(std::abs(dx), std::abs(dy));
        int lit = 0;
        // The whole screen is searched, not just the line, so a stray pixel anywhere fails the
        // distance check or the count.
        for (int y = 0; y < c.mode.height; y++)
            for (int x = 0; x < c.mode.width; x++) {
                if (pixel(x, y) == 0)
                    continue;
                EXPECT_EQ(pixel(x, y), 1) << x << "," << y;
                lit++;
                // Within half a pixel of the ideal line, across its long axis.
                if (steps == 0)
                    continue;
                // t is how far along the line the pixel lies and across its distance from the
                // ideal line. From (159,10) to (0,60), x = 80 gives t = 79 / 159 and an ideal row
                // of about 34.84, so row 35 passes and row 34 does not. A single point has no
                // length and was skipped above, which avoids a division by 0.
                bool alongX = std::abs(dx) >= std::abs(dy);
                double t = alongX ? double(x - c.from.x) / dx : double(y - c.from.y) / dy;
                double across = alongX ? c.from.y + t * dy - y : c.from.x + t * dx - x;
                EXPECT_GE(t, 0.0) << x << "," << y;
                EXPECT_LE(t, 1.0) << x << "," << y;
                EXPECT_LE(std::abs(across), 0.5 + 1e-9) << x << "," << y;
            }
        EXPECT_EQ(lit, steps + 1) << "one pixel per step and none twice";
        EXPECT_EQ(pixel(c.to.x, c.to.y), 1) << "the end point";
        // OLDROW is the byte at $5A, hence the mask, and OLDCOL the two bytes after it. The next
        // line starts from here, and mode 8 needs the second column byte: 310 is $0136.
        EXPECT_EQ(word(0x5A) & 0xFF, c.to.y) << "OLDROW moves to the end";
        EXPECT_EQ(MEMORY_space[0x5B] | MEMORY_space[0x5C] << 8, c.to.x) << "OLDCOL";
    }
}

TEST_F(OsDraw, ModesLayOutScreenAndDisplayListWhereProgramsExpectThem)
{
    // RAMTOP is $C0. The playfield takes the full screen's memory with a
    // window too; a 4 KB boundary falls between two lines; the display
    // list lies right below the playfield.
    struct Case {
        const char *name;
        int mode;
        uint16_t savmsc, dlist;
        uint8_t antic, prior;
    } cases[] = {
        {"0", 0, 0xBC40, 0xBC20, 0x02, 0x00},
        {"7 with window", 7 + 16, 0xB060, 0xB002, 0x0D, 0x00},
        {"8", 8, 0xA1F0, 0xA126, 0x0F, 0x00},
        {"8 with window", 8 + 16, 0xA150, 0xA0A0, 0x0F, 0x00},
        {"9", 9, 0xA1F0, 0xA126, 0x0F, 0x40},
        {"10", 10, 0xA1F0, 0xA126, 0x0F, 0x80},
        {"11", 11, 0xA1F0, 0xA126, 0x0F, 0xC0},
        {"12", 12, 0xBC40, 0xBC20, 0x04, 0x00},
        {"13", 13, 0xBE20, 0xBE0C, 0x05, 0x00},
        {"14", 14, 0xB100, 0xB038, 0x0C, 0x00},
        {"15", 15, 0xA1F0, 0xA126, 0x0E, 0x00},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens mode 7 first and then its own mode on top, so the addresses checked
        // below are those of a change from another mode. The second run has an empty script, a 0
        // at $0603 right after the two colours.
        run(MODE7, 1, 0, {});
        std::memcpy(&MEMORY_space[0x2000], asm_os_draw, asm_os_draw_size);
        MEMORY_space[0x0600] = uint8_t(c.mode);
        MEMORY_space[0x0603] = 0;
        CPU_regPC = 0x2000;
        ASSERT_TRUE(RunUntilPc(DRAW_DONE));
        EXPECT_EQ(MEMORY_space[0x0680], 1) << "opened";
        EXPECT_EQ(word(0x58), c.savmsc) << "SAVMSC";
        EXPECT_EQ(word(SDLSTL), c.dlist) << "SDLSTL";
        // The free memory ends one byte below the display list; for mode 8 that is $A125.
        EXPECT_EQ(word(MEMTOP), c.dlist - 1) << "MEMTOP";
        using Bytes = std::vector<uint8_t>;
        // The list begins with three entries of eight blank lines, then the first line of the mode
        // with $40 added to load the screen address. Mode 8 gives $4F, $F0, $A1.
        EXPECT_EQ(Bytes(&MEMORY_space[c.dlist], &MEMORY_space[c.dlist + 6]),
                  (Bytes{0x70, 0x70, 0x70, uint8_t(0x40 | c.antic), uint8_t(c.savmsc), uint8_t(c.savmsc >> 8)}));
        // The top two bits select among modes 9, 10 and 11, which all share the same line type
        // $0F. They must be 0 again for the other modes.
        EXPECT_EQ(MEMORY_space[0x026F] & 0xC0, c.prior) << "GPRIOR";
    }
}

TEST_F(OsDraw, FourBitPixelsOfTheGtiaModes)
{
    constexpr ModeShape MODE9{9, 80, 192, 4}, MODE15{15, 160, 192, 2}, MODE14{14, 160, 192, 1};
    struct Case { ModeShape mode; int colour; Point at; } cases[] = {
        {MODE9, 13, {3, 100}}, {MODE9, 6, {4, 0}}, {MODE15, 3, {157, 191}}, {MODE14, 1, {9, 50}},
    };
    // In mode 9 two pixels share a byte: x = 3 is in the low half and x = 4 in the high half, so
    // both halves are tried. The neighbours must stay 0, which fails if a write spills over its
    // own bits.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode.mode);
        auto status = run(c.mode, uint8_t(c.colour), 0, {{1, c.at}});
        EXPECT_EQ(status, (std::vector<int>{1, 1}));
        EXPECT_EQ(pixel(c.at.x, c.at.y), c.colour);
        EXPECT_EQ(pixel(c.at.x + 1, c.at.y), 0);
        EXPECT_EQ(pixel(c.at.x - 1, c.at.y), 0);
    }
}

TANDIVO_ASM_FIXTURE(os_eput)

TEST_F(OsDraw, EditorWritesAndScrollsInTheTextWindow)
{
    constexpr ModeShape MODE7_WINDOW{7 + 16, 160, 80, 2};
    auto status = run(MODE7_WINDOW, 3, 0, {{1, {10, 79}}});
    ASSERT_EQ(status, (std::vector<int>{1, 1}));
    // After the clear, five lines go into a window of four rows. The first one scrolls out and b,
    // c, d and e remain, which is why row r must hold $62 + r at column 2, the left margin.
    const std::string text = "\x7D" "a\x9B" "b\x9B" "c\x9B" "d\x9B" "e";
    // The editor's fixture takes the place of the drawing one at $2000; the screen with its window
    // stays as run() opened it. The point plotted in row 79, the last above the window, shows
    // whether the scroll reached too far.
    std::memcpy(&MEMORY_space[0x2000], asm_os_eput, asm_os_eput_size);
    MEMORY_space[0x0600] = uint8_t(text.size());
    std::memcpy(&MEMORY_space[0x0601], text.data(), text.size());
    CPU_regPC = 0x2000;
    ASSERT_TRUE(RunUntilPc(0x2003));
    EXPECT_EQ(MEMORY_space[0x05FF], 1);
    // Four rows of 40 at TXTMSC, scrolled once; 'b' keeps its code, $62.
    uint16_t window = word(0x0294);
    for (int r = 0; r < 4; r++)
        EXPECT_EQ(MEMORY_space[uint16_t(window + r * 40 + 2)] & 0x7F, 0x62 + r) << "row " << r;
    EXPECT_EQ(pixel(10, 79), 3) << "the playfield above is left alone";
    EXPECT_EQ(word(0x58), 0xB060) << "SAVMSC is the playfield's again";
}

TEST_F(OsDraw, LinesJoinAndOffScreenTargetsAreRefused)
{
    // A closed triangle: three lines from one plotted point.
    auto status = run(MODE7, 2, 0, {{1, {10, 10}}, {XIO_DRAW, {100, 10}},
                                    {XIO_DRAW, {55, 80}}, {XIO_DRAW, {10, 10}},
                                    {XIO_DRAW, {160, 10}}, {XIO_DRAW, {10, 96}}});
    // The first status is for the open and the second for the plot. The last two lines aim one
    // column past 159 and one row past 95, and both must be refused with 141.
    EXPECT_EQ(status, (std::vector<int>{1, 1, 1, 1, 1, 141, 141}));
    EXPECT_EQ(pixel(100, 10), 2);
    EXPECT_EQ(pixel(55, 80), 2);
    // Row 45 is halfway between (55,80) and (10,10), where the ideal column is 32.5, so pixel 32
    // belongs to the line.
    EXPECT_EQ(pixel(32, 45), 2) << "on the left side";
    EXPECT_EQ(pixel(55, 40), 0) << "inside stays clear";
    EXPECT_EQ(pixel(159, 10), 0) << "nothing drawn towards a refused target";
}

TEST_F(OsDraw, FillRunsRightFromTheLineToTheFirstSetPixel)
{
    // The box's right side, then a fill down its left side.
    auto status = run(MODE7, 1, 3, {{1, {60, 20}}, {XIO_DRAW, {60, 50}},
                                    {1, {20, 50}}, {XIO_FILL, {20, 20}}});
    EXPECT_EQ(status, (std::vector<int>{1, 1, 1, 1, 1}));
    // The line goes from row 50 up to row 20 and fills a row after stepping onto it. Row 50 is
    // where it starts, so that row stays unfilled between the two sides.
    for (int y = 20; y <= 50; y++) {
        SCOPED_TRACE(y);
        EXPECT_EQ(pixel(20, y), 1) << "the line itself";
        EXPECT_EQ(pixel(21, y), y == 50 ? 0 : 3) << "filled";
        EXPECT_EQ(pixel(59, y), y == 50 ? 0 : 3);
        EXPECT_EQ(pixel(60, y), 1) << "the border stops it";
        EXPECT_EQ(pixel(61, y), 0);
    }
    // Without a border a row wraps at the right edge and ends back at its line.
    run(MODE7, 1, 2, {{1, {30, 70}}, {XIO_FILL, {30, 71}}});
    // With nothing to stop it, the fill of row 71 runs from 31 to 159, goes on at column 0 and
    // ends at 29, next to the line's own pixel. Row 72 must be untouched: the wrap stays in its
    // row.
    EXPECT_EQ(pixel(30, 71), 1);
    EXPECT_EQ(pixel(159, 71), 2);
    EXPECT_EQ(pixel(0, 71), 2);
    EXPECT_EQ(pixel(29, 71), 2);
    EXPECT_EQ(pixel(31, 72), 0);
}

// ---- the editor's output, on the bare machine ----

namespace {

class OsEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        bootMachine(xlImage);
        ASSERT_TRUE(RunUntilPc(readyAddress()));
    }

    // Clears the screen, then puts TEXT through the editor.
    void put(const std::string &text)
    {
        // The clear in front gives each text an empty screen with the cursor at the top. The
        // length is handed over in a single byte, so the clear and the text together must stay
        // below 256.
        std::string all = "\x7D" + text;
        ASSERT_LT(all.size(), 256u);
        std::memcpy(&MEMORY_space[0x2000], asm_os_eput, asm_os_eput_size);
        MEMORY_space[0x0600] = uint8_t(all.size());
        std::memcpy(&MEMORY_space[0x0601], all.data(), all.size());
        CPU_regPC = 0x2000;
        ASSERT_TRUE(RunUntilPc(0x2003));
        EXPECT_EQ(MEMORY_space[0x05FF], 1) << "status";
    }

    // Row R as text; the cursor (inverse) shows as its character.
    std::string row(int r) const
    {
        std::string text;
        for (int c = 0; c < 40; c++) {
            // Turns screen codes back into characters: codes below $40 move up by $20, $40-$5F
            // move down by $40 and the rest stay. $21 becomes 'A' and $62 stays 'b'.
            uint8_t v = MEMORY_space[uint16_t(word(0x58) + r * 40 + c)] & 0x7F;
            text += char(v < 0x40 ? v + 0x20 : v < 0x60 ? v - 0x40 : v);
        }
        // Trailing blanks are cut. In a blank row the search finds nothing, and adding 1 to its
        // result wraps to 0, which gives an empty string.
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }

    // One bit per row, with row 0 in the top bit of the first byte. Row 9 is bit $40 of the second
    // byte.
    bool startsLine(int r) const { return MEMORY_space[0x02B2 + r / 8] & (0x80 >> (r % 8)); }
};

}  // namespace

TEST_F(OsEditor, LogicalLinesEditingAndTabs)
{
    // Text begins at column 2, so a row holds 38 characters and 45 letters split into 38 and 7. In
    // the expected maps that is "101": row 1 continues row 0 and row 2 starts a new line.
    const std::string up = "\x1C", left = "\x1E", eol = "\x9B", A45(45, 'A');
    struct Case {
        const char *name;
        std::string text;
        std::vector<std::string> rows;   // rows 0 on; "" blank
        std::string starts;              // LOGMAP of rows 0 on: 1 starts a line
    } cases[] = {
        {"a long line continues on the next row", A45, {"  " + std::string(38, 'A'), "  AAAAAAA", ""}, "101"},
        {"and pushes the logical line below it down", "first" + eol + "second" + up + std::string(40, 'x'),
         {"  first " + std::string(32, 'x'), "  xxxxxxxx", "  second", ""}, "1011"},
        {"EOL moves past the rest of its logical line", A45 + up + eol + "z",
         {"  " + std::string(38, 'A'), "  AAAAAAA", "  z"}, "101"},
        {"insert line", "a" + eol + "b" + up + "\x9D", {"", "  a", "  b"}, "111"},
        {"delete line", "a" + eol + "b" + eol + "c" + up + "\x9C", {"  a", "  c", ""}, "111"},
        {"delete line takes all rows of a logical line", A45 + eol + "z" + up + up + "\x9C", {"  z", "", ""}, "111"},
        {"insert character", "abcdef" + left + left + left + "\xFF", {"  abc def"}, "1"},
        {"delete character", "abcdef" + left + left + left + "\xFE", {"  abcef"}, "1"},
        {"delete character pulls up the next row of the line", A45 + up + "\xFE",
         {"  " + std::string(38, 'A'), "  AAAAAA"}, "10"},
        {"tab to the stop at column 7", "\x7FT", {"       T"}, "1"},
        {"a cleared stop is passed", "\x7F\x9E" + left + "\x7FT", {std::string(15, ' ') + "T"}, "1"},
        {"a set stop is used", "abc\x9F" + eol + "\x7FT", {"  abc", "     T"}, "11"},
        {"backspace goes back across the rows of a line", std::string(39, 'A') + "\x7E\x7E",
         {"  " + std::string(37, 'A'), ""}, "10"},
        {"ESC shows a control code", "\x1B\x1C", {"  \x1C"}, "1"},
        {"scrolling at the bottom", "top" + std::string(24, '\x9B') + "z", {"", ""}, "11"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        put(c.text);
        for (std::size_t r = 0; r < c.rows.size(); r++)
            EXPECT_EQ(row(int(r)), c.rows[r]) << "row " << r;
        for (std::size_t r = 0; r < c.starts.size(); r++)
            EXPECT_EQ(startsLine(int(r)), c.starts[r] == '1') << "LOGMAP row " << r;
    }
    // The last case above looks only at the top of the screen. From row 0, 24 line ends lead one
    // row past the bottom, so the screen scrolls once and the cursor ends up in row 23.
    put("top" + std::string(24, '\x9B') + "z");
    EXPECT_EQ(row(23), "  z") << "the last row after a scroll";
    EXPECT_EQ(MEMORY_space[0x54], 23) << "ROWCRS";
}

// ---- whole machine, through the headless runner ----

namespace {

// Bytes START..END of a --dump, whose lines begin at 16-byte boundaries.
std::vector<uint8_t> dumpBytes(const std::string &out, unsigned start, unsigned end)
{
    // -1 marks addresses the dump did not show; they are left out of the result. A caller that
    // needs a certain number of bytes must therefore check the size.
    std::vector<int> memory(0x10000, -1);
    std::size_t pos = 0;
    while (pos < out.size()) {
        std::size_t eol = out.find('\n', pos);
        std::string line = out.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
        pos = eol == std::string::npos ? out.size() : eol + 1;
        if (line.size() < 6 || line[4] != ':')
            continue;
        // A line is a four-digit address, a colon and a space, then pairs of digits three
        // characters apart, so the first pair starts at index 6. Lines without a colon at index 4
        // are other output and are skipped.
        unsigned address = unsigned(std::stoul(line.substr(0, 4), nullptr, 16));
        for (std::size_t i = 6; i + 2 <= line.size() && address < 0x10000; i += 3)
            memory[address++] = int(std::stoul(line.substr(i, 2), nullptr, 16));
    }
    std::vector<uint8_t> bytes;
    for (unsigned a = start; a <= end && a < 0x10000; a++)
        if (memory[a] >= 0)
            bytes.push_back(uint8_t(memory[a]));
    return bytes;
}

// The editor's screen as ATASCII text, one line of 40 per row.
std::string screenText(const std::vector<std::string> &machine)
{
    // The machine runs twice with the same options: once to learn where the screen is, then again
    // to dump it from that address. Both runs have to end in the same state for this to work. If
    // either fails, the text is empty.
    std::vector<std::string> args = machine;
    args.insert(args.end(), {"--dump", "0058", "0059"});
    std::string out;
    if (RunHeadless(args, &out) != 0)
        return {};
    auto savmsc = dumpBytes(out, 0x58, 0x59);
    if (savmsc.size() != 2)
        return {};
    unsigned start = savmsc[0] | savmsc[1] << 8;
    char from[8], to[8];
    std::snprintf(from, sizeof from, "%04X", start);
    // 24 rows of 40 are 960 bytes, and the end address belongs to the range, hence 959.
    std::snprintf(to, sizeof to, "%04X", start + 959);
    args = machine;
    args.insert(args.end(), {"--dump", from, to});
    if (RunHeadless(args, &out) != 0)
        return {};
    std::string text;
    for (uint8_t c : dumpBytes(out, start, start + 959)) {
        c &= 0x7F;
        text += char(c < 0x40 ? c + 0x20 : c < 0x60 ? c - 0x40 : c);
    }
    return text;
}

}  // namespace

TEST(OsMachine, ReadyScreenNamesTheOsAndMachine)
{
    struct Case { std::vector<std::string> args; const char *machine; } cases[] = {
        {{"-emuos", "-xl", "--frames", "60"}, "Atari XL/XE, 64 KB RAM"},
        {{"-emuos", "-xe", "--frames", "60"}, "Atari XL/XE, 128 KB RAM"},
        {{"-emuos", "-atari", "--frames", "60"}, "Atari 800, 48 KB RAM"},
        // Without the patch the boot waits for a drive that is off to time out.
        {{"-emuos", "-xl", "-nopatch", "--frames", "150"}, "Atari XL/XE, 64 KB RAM"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.machine);
        std::string text = screenText(c.args);
        EXPECT_NE(text.find("Tandivo built-in OS"), std::string::npos) << text;
        EXPECT_NE(text.find(c.machine), std::string::npos) << text;
        EXPECT_NE(text.find("Insert a disk, cartridge or executable"), std::string::npos);
    }
}

TEST(OsMachine, DemoRunsAndTheJoystickMovesItsShip)
{
    std::string demo = std::string(TANDIVO_BINARY_DIR) + "/samples/demo.xex";
    std::string frameFile = testsupport::TempDir() + "/demo.frame";
    // The -1 values remain when the dump did not yield both position bytes. The frame stays empty
    // then, so widestRowLit() fails at its size check before it uses the position as an index.
    struct Ship { int x = -1, y = -1; std::vector<uint8_t> frame; };
    auto run = [&](const std::vector<std::string> &extra) {
        std::vector<std::string> args = {"-emuos", "-xl", "-run", demo, "--frames", "600",
                                         "--dump", "0600", "0601", "--frame-dump", frameFile};
        args.insert(args.end(), extra.begin(), extra.end());
        std::string out;
        EXPECT_EQ(RunHeadless(args, &out), 0);
        auto b = dumpBytes(out, 0x600, 0x601);
        Ship ship;
        if (b.size() == 2)
            ship = {int(b[0]), int(b[1]), testsupport::ReadFile(frameFile)};
        return ship;
    };
    // The ship's widest row (its fourth, $FF) in the ship's colour $46: a player
    // at HPOSP x covers the buffer's colour clocks x - 32 to x - 25.
    auto widestRowLit = [](const Ship &ship) {
        if (ship.frame.size() != std::size_t(VIDEO_FRAME_WIDTH) * VIDEO_FRAME_HEIGHT)
            return false;
        std::size_t line = std::size_t(ship.y + 3 - 8) * VIDEO_FRAME_WIDTH;
        for (int clock = ship.x - 32; clock < ship.x - 24; clock++)
            if (ship.frame[line + 2 * clock] != 0x46 || ship.frame[line + 2 * clock + 1] != 0x46)
                return false;
        // The clocks right before and right after the ship must have another colour, so a wider
        // shape or a ship drawn one clock off does not pass.
        return ship.frame[line + 2 * (ship.x - 33)] != 0x46 && ship.frame[line + 2 * (ship.x - 24)] != 0x46;
    };
    Ship still = run({});
    // Frames 100 to 139 are 40 frames with the stick to the right, and the ship moves by one in
    // each: 120 + 40 = 160.
    Ship moved = run({"--joy", "100-139:1:RIGHT"});
    EXPECT_EQ(still.x, 120) << "the demo set up its ship";
    EXPECT_EQ(moved.x, 160) << "forty frames to the right";
    EXPECT_TRUE(widestRowLit(still)) << "ship drawn at " << still.x << "," << still.y;
    EXPECT_TRUE(widestRowLit(moved)) << "ship drawn at " << moved.x << "," << moved.y;
}

// ---- whole machine: programs, cartridges and disks on the built-in OS ----

TANDIVO_ASM_FIXTURE(os_print)
TANDIVO_ASM_FIXTURE(os_cart)
TANDIVO_ASM_FIXTURE(os_boot)
TANDIVO_ASM_FIXTURE(os_sio)
TANDIVO_ASM_FIXTURE(os_entry)
TANDIVO_ASM_FIXTURE(os_dd)
TANDIVO_ASM_FIXTURE(os_keys)
TANDIVO_ASM_FIXTURE(os_input)
TANDIVO_ASM_FIXTURE(os_tape)
TANDIVO_ASM_FIXTURE(os_cwrite)
TANDIVO_ASM_FIXTURE(os_init)

namespace {

using Bytes = std::vector<uint8_t>;

struct Segment { uint16_t address; Bytes data; };

// A DOS executable: the segments, then RUNAD.
Bytes executable(const std::vector<Segment> &segments, uint16_t run)
{
    Bytes x = {0xFF, 0xFF};
    auto put = [&](uint16_t from, const Bytes &data) {
        // The end address is that of the last byte, so three bytes at $2000 are written as $2000
        // to $2002. A segment must not be empty, as its end would then lie before its start.
        uint16_t to = uint16_t(from + data.size() - 1);
        x.insert(x.end(), {uint8_t(from), uint8_t(from >> 8), uint8_t(to), uint8_t(to >> 8)});
        x.insert(x.end(), data.begin(), data.end());
    };
    for (const auto &s : segments)
        put(s.address, s.data);
    // The run address is a segment of its own, two bytes loaded at RUNAD. It comes last, after all
    // the code has been loaded.
    put(RUNAD, {uint8_t(run), uint8_t(run >> 8)});
    return x;
}

// An ATR of 720 sectors with BOOT at its start. With 256-byte sectors the
// three boot sectors are 128 bytes each, packed.
Bytes diskImage(const Bytes &boot, unsigned sectorSize = 128)
{
    constexpr unsigned sectors = 720;
    // The header gives the size in units of 16 bytes. With 128-byte sectors that is 92160 / 16 =
    // 5760. With 256-byte sectors the first three still take 384 bytes, and the total is 183936 /
    // 16 = 11496.
    unsigned bytes = 3 * 128 + (sectors - 3) * sectorSize, paragraphs = bytes / 16;
    const uint8_t header[] = {0x96, 0x02, uint8_t(paragraphs), uint8_t(paragraphs >> 8),
                              uint8_t(sectorSize), uint8_t(sectorSize >> 8), uint8_t(paragraphs >> 16), 0};
    Bytes atr(16 + bytes, 0);
    std::copy(std::begin(header), std::end(header), atr.begin());
    // A boot image longer than the disk is cut off; behind a shorter one the sectors stay 0.
    std::copy(boot.begin(), boot.begin() + std::min<std::size_t>(boot.size(), bytes), atr.begin() + 16);
    return atr;
}

Bytes fixture(const unsigned char *data, unsigned long size)
{
    return Bytes(data, data + size);
}

// Runs the machine and returns its 64 KB address space after the run.
Bytes runMachine(std::vector<std::string> args)
{
    std::string dir = TempDir();
    std::string path = dir + "/memory";
    args.insert(args.end(), {"--dump-file", path});
    std::string out, err;
    EXPECT_EQ(RunHeadless(args, &out, &err), 0) << err;
    std::ifstream in(path, std::ios::binary);
    Bytes memory((std::istreambuf_iterator<char>(in)), {});
    // A missing or short dump is reported as a failure and then padded to 64 KB, because callers
    // index the result without checking its size.
    if (memory.size() != 0x10000)
        ADD_FAILURE() << "no memory dump: " << err;
    memory.resize(0x10000);
    return memory;
}

// The editor's 24 lines in a memory image, as text.
std::string screenOf(const Bytes &memory)
{
    // The screen's address comes from the dump itself, so one run is enough. The loop also stops
    // at the end of memory, in case that address is not a sensible one.
    unsigned start = memory[0x58] | memory[0x59] << 8;
    std::string text;
    for (unsigned a = start; a < start + 960 && a < memory.size(); a++) {
        uint8_t c = memory[a] & 0x7F;
        text += char(c < 0x40 ? c + 0x20 : c < 0x60 ? c - 0x40 : c);
    }
    return text;
}

bool shows(const std::string &screen, const char *text)
{
    return screen.find(text) != std::string::npos;
}

}  // namespace

TEST(OsMachine, ReadyScreenWithinOneSecondOnEveryMachine)
{
    std::string dir = TempDir();
    // Some sizes are chosen through the settings file only.
    auto ini = [&](const char *machine, const char *key, int kb) {
        // The file name is made of the key and the size, which differ between the cases, so the
        // files do not overwrite each other.
        std::string text = std::string("[Software\\Tandivo]\nsysMachineType=") + machine + "\n" + key + "=" +
                           std::to_string(kb) + "\nVERSION=19\n";
        return WriteFile(dir, std::string(key) + std::to_string(kb) + ".ini", Bytes(text.begin(), text.end()));
    };
    struct Case { std::vector<std::string> args; const char *size; } cases[] = {
        {{"-inifile", ini("1", "sysRamSizeOSB", 16)}, "Atari 800, 16 KB RAM"},
        {{"-atari"}, "Atari 800, 48 KB RAM"},
        {{"-atari", "-c"}, "Atari 800, 52 KB RAM"},
        {{"-inifile", ini("2", "sysRamSizeXLXE", 16)}, "Atari XL/XE, 16 KB RAM"},
        {{"-xl"}, "Atari XL/XE, 64 KB RAM"},
        {{"-xe"}, "Atari XL/XE, 128 KB RAM"},
        {{"-rambo"}, "Atari XL/XE, 320 KB RAM"},
        {{"-320xe"}, "Atari XL/XE, 320 KB RAM"},
        {{"-inifile", ini("2", "sysRamSizeXLXE", 576)}, "Atari XL/XE, 576 KB RAM"},
        {{"-inifile", ini("2", "sysRamSizeXLXE", 1088)}, "Atari XL/XE, 1088 KB RAM"},
    };
    // Ten machines on two TV systems make 20 runs. The second letter of the option tells the
    // systems apart and sets the number of frames.
    for (auto &c : cases)
        for (const char *tv : {"-pal", "-ntsc"}) {
            SCOPED_TRACE(std::string(c.size) + " " + tv);
            // One second: 50 frames on PAL, 60 on NTSC.
            std::vector<std::string> args = {"-emuos", tv, "--frames", tv[1] == 'p' ? "50" : "60"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            std::string screen = screenOf(runMachine(args));
            EXPECT_TRUE(shows(screen, c.size)) << screen;
            EXPECT_TRUE(shows(screen, "Insert a disk, cartridge or executable")) << screen;
        }
}

TEST(OsMachine, ExecutablePrintsAndReadsATypedLine)
{
    std::string dir = TempDir();
    std::string program = WriteFile(dir, "print.xex",
                                    executable({{0x2000, fixture(asm_os_print, asm_os_print_size)}}, 0x2000));
    // Typed once the program waits; a wrong key is rubbed out.
    std::string keys = "200:T,210:A,220:N,230:X,240:BACKSPACE,250:D,260:I,270:V,280:O,290:RETURN";
    // The same program and keys run with the patch and with -nopatch, and the results must not
    // differ.
    for (const char *patch : {"", "-nopatch"}) {
        SCOPED_TRACE(*patch ? "serial SIO" : "SIO patch");
        std::vector<std::string> args = {"-emuos", "-xl", "-run", program, "--keys", keys, "--frames", "330"};
        if (*patch)
            args.push_back(patch);
        Bytes memory = runMachine(args);
        std::string screen = screenOf(memory);
        EXPECT_TRUE(shows(screen, "Printed through CIO")) << screen;
        // The line as typed on the row after the question, the greeting below.
        std::size_t asked = screen.find("What name?");
        ASSERT_NE(asked, std::string::npos) << screen;
        // The screen is one string with 40 characters to a row, so the position divided by 40 is
        // the row of the question, and the typed line stands one below. X and its BACKSPACE must
        // leave no trace there.
        std::size_t row = asked / 40 + 1;
        EXPECT_EQ(screen.substr(row * 40, 40), "  TANDIVO" + std::string(31, ' ')) << screen;
        EXPECT_EQ(screen.substr(row * 40 + 40, 16), "  Hello, TANDIVO") << screen;
        EXPECT_EQ(memory[0x0600], 8) << "the line and its EOL";
        EXPECT_EQ(memory[0x0601], 0x5A);
    }
}

TEST(OsMachine, ExecutableDrawsThroughTheScreenHandler)
{
    // A box: the right side drawn, the left side filled up to it.
    Bytes script = {7, 1, 2,
                    1, 60, 0, 20,   XIO_DRAW, 60, 0, 50,
                    1, 20, 0, 50,   XIO_FILL, 20, 0, 20, 0};
    std::string dir = TempDir();
    std::string program = WriteFile(
        dir, "draw.xex",
        executable({{0x2000, fixture(asm_os_draw, asm_os_draw_size)}, {0x0600, script}}, 0x2000));
    std::string frame = dir + "/frame";
    Bytes memory = runMachine({"-emuos", "-xl", "-run", program, "--frames", "120", "--frame-dump", frame});
    EXPECT_EQ(Bytes(&memory[0x0680], &memory[0x0685]), (Bytes{1, 1, 1, 1, 1}));

    std::ifstream in(frame, std::ios::binary);
    Bytes screen((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(screen.size(), 384u * 240u);
    // Mode 7 pixels are two colour clocks wide and two lines high; the
    // playfield starts 32 clocks in and 24 lines down in the frame.
    auto colourAt = [&](int x, int y) { return screen[(24 + 2 * y) * 384 + 32 + 2 * x]; };
    // Pixel value 1 takes its colour from the first register, 2 from the second and 0 from the
    // fifth. The check below is needed because equal colours for border and fill would hide a
    // wrong pixel.
    const uint8_t border = memory[COLOR0], fill = memory[COLOR0 + 1], background = memory[COLOR0 + 4];
    ASSERT_NE(border, fill);
    // Five pixels around the box are looked at too. Row 50 has the two sides but no fill, since
    // the filling line starts there. A wrong pixel ends the test at once instead of reporting
    // hundreds more.
    for (int y = 15; y < 55; y++)
        for (int x = 15; x < 65; x++) {
            bool inBox = y >= 20 && y < 50 && x > 20 && x < 60;
            bool onSide = y >= 20 && y <= 50 && (x == 20 || x == 60);
            uint8_t want = onSide ? border : inBox ? fill : background;
            ASSERT_EQ(colourAt(x, y), want) << x << "," << y;
        }
}

TEST(OsMachine, CartridgeInitAndStartRun)
{
    struct Case { const char *name; uint8_t flags; bool started; } cases[] = {
        {"start flag", 0x04, true},
        {"no start flag: the ready screen after init", 0x00, false},
    };
    std::string dir = TempDir();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes rom = fixture(asm_os_cart, asm_os_cart_size);
        ASSERT_EQ(rom.size(), 0x2000u);
        // $1FFD is the flags byte at $BFFD. It is patched before the sum is taken, so that the sum
        // in the file header matches the bytes that follow.
        rom[0x1FFD] = c.flags;
        // A CART file of the standard 8 KB type: header, sum of the bytes.
        uint32_t sum = 0;
        for (uint8_t b : rom)
            sum += b;
        const uint8_t header[] = {'C', 'A', 'R', 'T', 0, 0, 0, 1,
                                  uint8_t(sum >> 24), uint8_t(sum >> 16), uint8_t(sum >> 8), uint8_t(sum),
                                  0, 0, 0, 0};
        Bytes file(sizeof header + rom.size());
        std::copy(std::begin(header), std::end(header), file.begin());
        std::copy(rom.begin(), rom.end(), file.begin() + sizeof header);
        std::string cart = WriteFile(dir, "cart.car", file);
        Bytes memory = runMachine({"-emuos", "-xl", "-cart", cart, "--frames", "100"});
        std::string screen = screenOf(memory);
        EXPECT_EQ(memory[0x0600], 0x11) << "init ran";
        EXPECT_EQ(memory[0x0601], c.started ? 0x22 : 0x00);
        EXPECT_EQ(shows(screen, "Cartridge started"), c.started) << screen;
        EXPECT_EQ(shows(screen, "Tandivo built-in OS"), !c.started) << screen;
        EXPECT_EQ(memory[RAMTOP], 0xA0) << "RAMTOP below the cartridge";
    }
}

TEST(OsMachine, CartridgeStartingInRamRunsAfterItsInitCopiedItThere)
{
    // Init at $BFED copies eight bytes from $A000 to $0700; the start
    // address is $0700 and the flags ask for a start without disk boot.
    Bytes rom(0x2000, 0xFF);
    const uint8_t code[] = {0xA9, 0x33, 0x8D, 0x02, 0x06, 0x4C, 0x05, 0x07};   // lda #$33; sta $0602; jmp *
    const uint8_t init[] = {0xA2, 0x07, 0xBD, 0x00, 0xA0, 0x9D, 0x00, 0x07, 0xCA, 0x10, 0xF7, 0x60};
    // Low byte first: start $0700, the zero marker, flags $04, init $BFED. Offset $1FED in the
    // image is address $BFED, as the cartridge begins at $A000.
    const uint8_t header[] = {0x00, 0x07, 0x00, 0x04, 0xED, 0xBF};
    std::copy(std::begin(code), std::end(code), rom.begin());
    std::copy(std::begin(init), std::end(init), rom.begin() + 0x1FED);
    std::copy(std::begin(header), std::end(header), rom.begin() + 0x1FFA);
    uint32_t sum = 0;
    for (uint8_t b : rom)
        sum += b;
    const uint8_t cartHeader[] = {'C', 'A', 'R', 'T', 0, 0, 0, 1,
                                  uint8_t(sum >> 24), uint8_t(sum >> 16), uint8_t(sum >> 8), uint8_t(sum), 0, 0, 0, 0};
    Bytes file(sizeof cartHeader + rom.size());
    std::copy(std::begin(cartHeader), std::end(cartHeader), file.begin());
    std::copy(rom.begin(), rom.end(), file.begin() + sizeof cartHeader);
    std::string cart = WriteFile(TempDir(), "ramstart.car", file);
    for (const char *machine : {"-xl", "-atari"}) {
        SCOPED_TRACE(machine);
        Bytes memory = runMachine({"-emuos", machine, "-cart", cart, "--frames", "60"});
        EXPECT_EQ(memory[0x0602], 0x33) << "started at $0700";
        // The copied bytes must still be there after the run, so nothing the OS does between init
        // and start may clear or reuse $0700.
        EXPECT_EQ(Bytes(&memory[0x0700], &memory[0x0708]), Bytes(std::begin(code), std::end(code)));
    }
}

TEST(OsMachine, BootSectorChainBootsWithAndWithoutTheSioPatch)
{
    std::string dir = TempDir();
    // One disk image serves all four runs, two machines with and without the patch.
    std::string disk = WriteFile(dir, "boot.atr", diskImage(fixture(asm_os_boot, asm_os_boot_size)));
    for (const char *machine : {"-xl", "-atari"})
        for (const char *patch : {"", "-nopatch"}) {
            SCOPED_TRACE(std::string(machine) + (*patch ? " serial SIO" : " SIO patch"));
            std::vector<std::string> args = {"-emuos", machine, disk, "--frames", "150"};
            if (*patch)
                args.push_back(patch);
            Bytes memory = runMachine(args);
            EXPECT_EQ(memory[0x0600], 0xA5) << "the first sector's code ran";
            EXPECT_EQ(memory[0x0601], 0x5A) << "the second sector took over through DOSVEC";
            EXPECT_EQ(memory[BOOT] & 1, 1) << "BOOT: the disk booted";
            EXPECT_TRUE(shows(screenOf(memory), "Booted from sector 2"));
        }
}

TEST(OsMachine, SerialSioReadsWritesAndReportsErrors)
{
    // The numbers are the statuses of the serial path. With the patch a successful call must also
    // give 1, but for a failed one any value from 128 up is accepted, as the patch need not tell
    // the errors apart.
    struct Call { const char *what; int serial; } calls[] = {
        {"write sector 10", 1},
        {"read it back", 1},
        {"drive status", 1},
        {"sector 2000: the drive's error code", 144},
        {"unknown command: not acknowledged", 139},
        {"device $39: no answer", 138},
    };
    std::string dir = TempDir();
    for (bool serial : {true, false}) {
        SCOPED_TRACE(serial ? "serial SIO" : "SIO patch");
        // The disk is written anew for both passes, because the program changes sector 10.
        // Otherwise the second pass would find the data of the first and could not show that its
        // own write worked.
        std::string disk = WriteFile(dir, "sio.atr", diskImage(fixture(asm_os_sio, asm_os_sio_size)));
        std::vector<std::string> args = {"-emuos", "-xl", disk, "--frames", "400"};
        if (serial)
            args.push_back("-nopatch");
        Bytes memory = runMachine(args);
        ASSERT_EQ(memory[0x06FF], 0x5A) << "all calls returned";
        for (std::size_t i = 0; i < std::size(calls); i++) {
            SCOPED_TRACE(calls[i].what);
            if (serial || calls[i].serial == 1)
                EXPECT_EQ(memory[0x0600 + i], calls[i].serial);
            else
                EXPECT_GE(memory[0x0600 + i], 128) << "an error";
        }
        std::ifstream in(disk, std::ios::binary);
        Bytes image((std::istreambuf_iterator<char>(in)), {});
        ASSERT_GE(image.size(), 16u + 10 * 128);
        for (int b = 0; b < 128; b++) {
            // Sector 10 starts after the 16-byte header and nine sectors, at byte 1168. Checking
            // both the file and the copy read back to $3000 tells a failed write from a failed
            // read.
            EXPECT_EQ(image[16 + 9 * 128 + b], b ^ 0xC3) << "sector 10 on the disk, byte " << b;
            EXPECT_EQ(memory[0x3000 + b], b ^ 0xC3) << "read back, byte " << b;
        }
    }
}

TEST(OsMachine, EntryPointsDoTheirDocumentedJobs)
{
    std::string dir = TempDir();
    std::string program = WriteFile(dir, "entry.xex",
                                    executable({{0x2000, fixture(asm_os_entry, asm_os_entry_size)}}, 0x2000));
    for (const char *machine : {"-xl", "-atari"}) {
        SCOPED_TRACE(machine);
        Bytes memory = runMachine({"-emuos", machine, "-run", program, "--frames", "120"});
        ASSERT_EQ(memory[0x06FF], 0x5A) << "the program ran to its end";
        // Offset 7 is missing from the table because it counts frames and is not exact; it is
        // checked as a range from 3 to 5 below.
        struct { int offset; int value; const char *what; } cases[] = {
            {0, 0x00, "PHENTV enters a new letter"},
            {1, 0x01, "PHENTV refuses a letter already there"},
            {2, 0x77, "CIO opens the new device through its table"},
            {3, 0x01, "with the handler's status"},
            {4, 0x55, "PHINIV runs the handler's init"},
            {5, 0x00, "PHUNLV takes the letter out"},
            {6, 0x82, "after which the device is unknown"},
            {8, 0x31, "the editor's PUT entry, called directly, prints"},
            {9, 0x01, "and returns success"},
            {10, 0x01, "S: opens mode 7"},
            {11, 0x01, "PLOT"},
            {12, 0x01, "DRAWTO"},
        };
        for (const auto &c : cases)
            EXPECT_EQ(memory[0x0600 + c.offset], c.value) << c.what;
        EXPECT_GE(memory[0x0607], 3) << "the deferred VBI ran every frame";
        EXPECT_LE(memory[0x0607], 5);
        // Mode 7: 40 bytes a row, four pixels a byte, leftmost in the top bits.
        unsigned screen = memory[0x58] | memory[0x59] << 8;
        // x = 10 is in byte 2 of its row, shifted by 6 - 2 * 2 = 2. The line starts beside the
        // plotted point, which keeps colour 1, and covers 11 to 100 in colour 2.
        auto pixel = [&](int x, int y) { return memory[screen + y * 40 + x / 4] >> (6 - 2 * (x % 4)) & 3; };
        EXPECT_EQ(pixel(10, 20), 1) << "the plotted point";
        for (int x = 11; x <= 100; x++)
            EXPECT_EQ(pixel(x, 20), 2) << x;
        EXPECT_EQ(pixel(101, 20), 0);
        EXPECT_EQ(pixel(50, 21), 0);
    }
}

TEST(OsMachine, DoubleDensityBootChainLoadsItsSecondStage)
{
    std::string dir = TempDir();
    std::string disk = WriteFile(dir, "dd.atr", diskImage(fixture(asm_os_dd, asm_os_dd_size), 256));
    for (const char *machine : {"-xl", "-atari"})
        for (const char *patch : {"", "-nopatch"}) {
            SCOPED_TRACE(std::string(machine) + (*patch ? " serial SIO" : " SIO patch"));
            std::vector<std::string> args = {"-emuos", machine, disk, "--frames", "150"};
            if (*patch)
                args.push_back(patch);
            Bytes memory = runMachine(args);
            // A second call would make this 2, so the value shows that DOSINI ran, and ran once.
            EXPECT_EQ(memory[0x0600], 1) << "DOSINI called once";
            EXPECT_EQ(memory[0x0601], 0x5A) << "DOSVEC reached the second stage";
            EXPECT_EQ(memory[0x02D5] | memory[0x02D6] << 8, 256) << "DSCTLN";
            EXPECT_TRUE(shows(screenOf(memory), "Second stage from sector 5")) << screenOf(memory);
        }
}

TEST(OsMachine, KeysComeOnceAndRepeatOnlyWhileHeld)
{
    std::string dir = TempDir();
    std::string program = WriteFile(dir, "keys.xex",
                                    executable({{0x2000, fixture(asm_os_keys, asm_os_keys_size)}}, 0x2000));
    // Capitals: the OS starts with caps lock on. A key held for 100 frames
    // repeats after KRPDEL frames, then every KEYREP frames, and stops when
    // it is let go: 0.8 s and 0.1 s on either TV system.
    struct Case { const char *name, *tv, *keys; std::string typed; int delay, rate; } cases[] = {
        {"taps", "-ntsc", "100-101:A,110-111:B,120-121:B,130-131:SHIFT+C", "ABBC", 0, 0},
        {"held, NTSC", "-ntsc", "100-199:Z", std::string(10, 'Z'), 48, 6},
        {"held, PAL", "-pal", "100-199:Z", std::string(14, 'Z'), 40, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes memory = runMachine({"-emuos", "-xl", c.tv, "-run", program, "--keys", c.keys, "--frames", "400"});
        int count = memory[0x0600];
        // The count comes from the program under test, so at most 64 characters are taken from the
        // buffer, however large it is.
        std::string typed(reinterpret_cast<const char *>(&memory[0x3000]), std::min(count, 64));
        EXPECT_EQ(typed, c.typed);
        if (c.delay && count == int(c.typed.size())) {
            // The times are the low byte of a clock that wraps. Cutting the difference to one byte
            // keeps it right: from 250 to 42 is 48. The times are compared only if the number of
            // keys was right, as they would not line up otherwise.
            EXPECT_EQ(uint8_t(memory[0x3101] - memory[0x3100]), c.delay) << "the delay before repeating";
            for (int i = 2; i < count; i++)
                EXPECT_EQ(uint8_t(memory[0x3100 + i] - memory[0x3100 + i - 1]), c.rate) << "repeat " << i;
        }
    }
}

TEST(OsMachine, XlStartsABasicImageUnlessOptionIsHeld)
{
    // An image with a cartridge header: start at $A000 marks $0600 and
    // loops, init at $BFF0 marks $0601; flags ask for start and disk boot.
    Bytes basic(0x2000, 0xFF);
    const uint8_t start[] = {0xA9, 0xBA, 0x8D, 0x00, 0x06, 0x4C, 0x05, 0xA0};
    const uint8_t init[] = {0xA9, 0x11, 0x8D, 0x01, 0x06, 0x60};
    const uint8_t header[] = {0x00, 0xA0, 0x00, 0x05, 0xF0, 0xBF};
    std::copy(std::begin(start), std::end(start), basic.begin());
    std::copy(std::begin(init), std::end(init), basic.begin() + 0x1FF0);
    std::copy(std::begin(header), std::end(header), basic.begin() + 0x1FFA);
    std::string path = WriteFile(TempDir(), "basic.rom", basic);
    // The settings and ROM images this case changes go back as they were.
    const bool basicWas = Morvante_basicDisabled;
    const int osModeWas = Morvante_emuOsMode;
    const std::string savedOs = Morvante_romPathXLXE, savedBasic = Morvante_romPathBASIC;
    const Bytes savedImage(std::begin(Morvante_basicImage), std::end(Morvante_basicImage));
    const bool savedLoaded = Morvante_basicLoaded;
    for (bool optionHeld : {false, true}) {
        SCOPED_TRACE(optionHeld ? "OPTION held" : "no key");
        Morvante_machineType = MT_XLXE;
        Morvante_ramSize = 64;
        Morvante_tvSystem = TV_PAL;
        // The built-in OS is used although the path below names no file, while BASIC does come
        // from the file written above.
        Morvante_emuOsMode = 1;   // the built-in OS, BASIC from its file
        Morvante_sioPatch = true;
        Morvante_basicDisabled = optionHeld;
        std::strcpy(Morvante_romPathXLXE, "/nonexistent/atarixl.rom");
        std::strcpy(Morvante_romPathBASIC, path.c_str());
        g_emuState = 0;
        ASSERT_TRUE(Morvante_BootMachine());
        for (int frame = 0; frame < 60; frame++)
            Morvante_Frame(FrameInput{}, false);
        EXPECT_EQ(MEMORY_space[0x0600], optionHeld ? 0x00 : 0xBA) << "BASIC started";
        EXPECT_EQ(MEMORY_space[0x0601], optionHeld ? 0x00 : 0x11) << "its init ran";
        // With BASIC in place memory ends at $A000, without it at $C000. BASICF must agree: 0 for
        // in, 1 for out.
        EXPECT_EQ(MEMORY_space[RAMTOP], optionHeld ? 0xC0 : 0xA0) << "RAMTOP";
        EXPECT_EQ(MEMORY_space[0x03F8], optionHeld ? 1 : 0) << "BASICF";
        if (!optionHeld) {
            // RESET keeps BASIC in.
            MEMORY_space[0x0600] = 0;
            Morvante_WarmStart();
            for (int frame = 0; frame < 10; frame++)
                Morvante_Frame(FrameInput{}, false);
            EXPECT_EQ(MEMORY_space[0x0600], 0xBA) << "started again after RESET";
        }
    }
    Morvante_basicDisabled = basicWas;
    Morvante_emuOsMode = osModeWas;
    // The saved text is put back with the size of the buffer as its limit, and as an argument, so
    // that a percent sign in a path is not taken for a format.
    std::snprintf(Morvante_romPathXLXE, MORVANTE_PATH_MAX, "%s", savedOs.c_str());
    std::snprintf(Morvante_romPathBASIC, MORVANTE_PATH_MAX, "%s", savedBasic.c_str());
    std::copy(savedImage.begin(), savedImage.end(), Morvante_basicImage);
    Morvante_basicLoaded = savedLoaded;
}

TEST(OsMachine, EditorInputIsTheLogicalLineFromWhereTheInputBegan)
{
    std::string dir = TempDir();
    auto program = [&](const std::string &prompt) {
        // The program expects the length of the prompt in the first byte and the text after it,
        // loaded at $3100.
        Bytes text = {uint8_t(prompt.size())};
        text.insert(text.end(), prompt.begin(), prompt.end());
        return WriteFile(dir, "input.xex",
                         executable({{0x2000, fixture(asm_os_input, asm_os_input_size)}, {0x3100, text}}, 0x2000));
    };
    // 35 letters: more than the prompt's row holds.
    std::string longKeys, longLine;
    // One key every four frames: the last letter comes at 100 + 4 * 34 = 236, before RETURN at
    // 250. The prompt and the margin leave 32 columns in the row, so 35 letters run on to the
    // next.
    for (int i = 0; i < 35; i++) {
        char key[16];
        std::snprintf(key, sizeof key, "%d:%c,", 100 + 4 * i, 'A' + i % 26);
        longKeys += key;
        longLine += char('A' + i % 26);
    }
    longKeys += "250:RETURN";
    std::string bottom(25, '\x9B');   // clear, 23 EOLs, the prompt
    // The first of the 25 line ends becomes the clear and the last one the prompt. The 23 in
    // between move the cursor from row 0 to row 23, the bottom row.
    bottom[0] = '\x7D';
    bottom.replace(24, 1, "Name? ");
    struct Case { const char *name; std::string prompt, keys, line; } cases[] = {
        {"typed after the prompt", "\x7DName? ", "100:B,110:O,120:B,130:RETURN", "BOB"},
        // Two left, insert a blank, type into it.
        {"edited on the screen", "\x7DName? ",
         "100:B,110:O,120:B,130:CTRL+PLUS,140:CTRL+PLUS,150:CTRL+>,160:X,170:RETURN", "BXOB"},
        // Down and back up to the prompt's row: the input began on it, so
        // only what follows the prompt counts.
        {"RETURN on the prompt's line", "\x7DName? ", "100:A,110:CTRL+=,120:CTRL+MINUS,130:RETURN", "A"},
        {"the function keys move the cursor too", "\x7DName? ",
         "100:A,110:B,120:F2,130:F1,140:F3,150:F4,160:F3,170:C,180:RETURN", "AC"},
        // On the bottom row the line's second row scrolls the screen up.
        {"a long line at the bottom", bottom, longKeys, longLine},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes memory = runMachine({"-emuos", "-xl", "-run", program(c.prompt), "--keys", c.keys, "--frames", "300"});
        ASSERT_EQ(memory[0x06FF], 0x5A) << "the read returned";
        std::string line = c.line;
        line += char(0x9B);
        // The length at $0600 counts the line end as well, so "BOB" is compared as four bytes.
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(&memory[0x3000]), memory[0x0600]), line);
        // $180 is the whole range from $0480 up to $0600, so a single byte changed there by the OS
        // fails the check.
        EXPECT_EQ(std::count(&memory[0x0480], &memory[0x0600], 0), 0x180)
            << "the line comes from the screen: $0480-$05FF stay the program's";
    }
}

TEST(OsMachine, TapeBootsWithAndWithoutTheSioPatch)
{
    // A raw tape file: each 128 bytes of it is one record.
    std::string tape = WriteFile(TempDir(), "boot.tap", fixture(asm_os_tape, asm_os_tape_size));
    for (const char *machine : {"-xl", "-atari"})
        for (const char *patch : {"", "-nopatch"}) {
            SCOPED_TRACE(std::string(machine) + (*patch ? " serial SIO" : " SIO patch"));
            // The serial path waits through the tape's 19.2 s leader.
            std::vector<std::string> args = {"-emuos", "-pal", machine, "-boottape", tape, "--frames",
                                             *patch ? "1300" : "200"};
            if (*patch)
                args.push_back(patch);
            Bytes memory = runMachine(args);
            EXPECT_EQ(memory[0x0600], 1) << "CASINI called once";
            EXPECT_EQ(memory[0x0601], 0x5A) << "DOSVEC reached the second record";
            // Bit 1 stands for the tape, where a disk boot sets bit 0.
            EXPECT_EQ(memory[BOOT] & 2, 2) << "BOOT: the tape booted";
            EXPECT_TRUE(shows(screenOf(memory), "Booted from tape")) << screenOf(memory);
        }
}

TEST(OsMachine, CassetteWritesRecordsAndTheEndOfFile)
{
    std::string dir = TempDir();
    std::string program = WriteFile(dir, "cwrite.xex",
                                    executable({{0x2000, fixture(asm_os_cwrite, asm_os_cwrite_size)}}, 0x2000));
    // The file is created empty, so all the chunks found afterwards were written by this run.
    std::string tape = WriteFile(dir, "new.cas", {});
    // The open beeps twice and waits for a key.
    Bytes memory = runMachine({"-emuos", "-xl", "-run", program, "-tape", tape, "--keys", "100:SPACE",
                               "--frames", "300"});
    ASSERT_EQ(memory[0x06FF], 0x5A) << "the program ran to its end";
    EXPECT_EQ(Bytes(&memory[0x0600], &memory[0x0603]), (Bytes{1, 1, 1})) << "open, put, close";
    // A CAS file: "FUJI" and "baud" chunks, then one "data" chunk per record.
    Bytes cas = ReadFile(tape);
    std::vector<Bytes> records;
    for (std::size_t at = 0; at + 8 <= cas.size();) {
        // A chunk has a four-letter name, its length with the low byte first, two more bytes and
        // then the data, so the next one starts 8 + length further on. The end of a record is held
        // to the end of the file, so a chunk that was cut short fails the size check.
        std::size_t length = cas[at + 4] | cas[at + 5] << 8;
        if (std::string(cas.begin() + at, cas.begin() + at + 4) == "data")
            records.emplace_back(cas.begin() + at + 8, cas.begin() + std::min(cas.size(), at + 8 + length));
        at += 8 + length;
    }
    ASSERT_EQ(records.size(), 3u);
    // 200 bytes are written and come out as a full record of 128, a short one with the remaining
    // 72 and an empty one that ends the file. `first` goes on from record to record, as the bytes
    // simply count up.
    struct { uint8_t control; int first, count; } want[] = {{0xFC, 0, 128}, {0xFA, 128, 72}, {0xFE, 0, 0}};
    for (std::size_t r = 0; r < 3; r++) {
        SCOPED_TRACE(r);
        // Two $55 bytes, the control byte, 128 bytes of data and one byte more make 132. The last
        // data byte of a short record, at index 3 + 127, holds its count.
        ASSERT_EQ(records[r].size(), 132u);
        EXPECT_EQ(records[r][0], 0x55);
        EXPECT_EQ(records[r][1], 0x55);
        EXPECT_EQ(records[r][2], want[r].control);
        for (int i = 0; i < want[r].count; i++)
            EXPECT_EQ(records[r][3 + i], uint8_t(want[r].first + i)) << i;
    }
    EXPECT_EQ(records[1][3 + 127], 72) << "the short record's count";
}

TEST(OsMachine, InitSegmentFindsTheOsRunning)
{
    // $0800-$1FFF filled first, then the INIT routine, then a run address
    // that only loops.
    Bytes pattern(0x1800);
    unsigned sum = 0;
    // The value is cut to a byte as it is stored, and the stored byte is what is added. The sum is
    // compared by its low byte, so it does not matter how far it grows.
    for (std::size_t i = 0; i < pattern.size(); i++)
        sum += pattern[i] = uint8_t(i * 7 + 3);
    Bytes init = fixture(asm_os_init, asm_os_init_size);
    const uint8_t loop[] = {0x4C, 0x00, 0x50};
    // The order matters: the INIT routine is loaded before INITAD is set, because the loader calls
    // it as soon as that segment is in. The pattern comes first so that the routine can check
    // whether it is still whole.
    Bytes x = executable({{0x0800, pattern}, {0x2000, init}, {INITAD, {0x00, 0x20}}, {0x5000, Bytes(loop, loop + 3)}},
                         0x5000);
    std::string program = WriteFile(TempDir(), "init.xex", x);
    for (const char *machine : {"-xl", "-atari"}) {
        SCOPED_TRACE(machine);
        Bytes memory = runMachine({"-emuos", machine, "-run", program, "--frames", "100"});
        ASSERT_EQ(memory[0x06FF], 0x5A) << "the INIT routine ran";
        EXPECT_EQ(memory[0x0600], 1) << "the vertical blank's first stage runs";
        EXPECT_EQ(memory[0x0601], 1) << "and its second";
        EXPECT_EQ(memory[0x0602], 1) << "the editor is open on IOCB 0";
        EXPECT_EQ(memory[0x0603] | memory[0x0604] << 8, 0x0700) << "MEMLO";
        // The editor's display list starts at $BC20, the same address as for mode 0 above, and the
        // free memory ends one below it.
        EXPECT_EQ(memory[0x0605] | memory[0x0606] << 8, 0xBC1F) << "MEMTOP: below the editor's display list";
        EXPECT_EQ(memory[0x0607], 0) << "IOCBs 1-7 closed";
        EXPECT_EQ(memory[0x0608], uint8_t(sum)) << "$0800-$1FFF as loaded";
        EXPECT_EQ(memory[BOOT] & 1, 1) << "BOOT";
        EXPECT_EQ(memory[COLDST], 0) << "COLDST";
    }
}

TEST(OsMachine, FirstTextLineIsWholeBelowTwentyFourBlankLines)
{
    std::string dir = TempDir();
    std::string frameFile = dir + "/frame";
    for (const char *machine : {"-xl", "-atari"}) {
        SCOPED_TRACE(machine);
        Bytes memory = runMachine({"-emuos", machine, "--frames", "60", "--frame-dump", frameFile});
        Bytes frame = ReadFile(frameFile);
        ASSERT_EQ(frame.size(), std::size_t(VIDEO_FRAME_WIDTH) * VIDEO_FRAME_HEIGHT);
        unsigned dlist = memory[SDLSTL] | memory[SDLSTL + 1] << 8;
        // Three entries of eight blank lines make the 24, and $42 is the first text line with its
        // screen address.
        EXPECT_EQ(Bytes(&memory[dlist], &memory[dlist + 4]), (Bytes{0x70, 0x70, 0x70, 0x42}));
        // Buffer line n is scan line n + 8: the blank lines are buffer lines
        // 0-23, the first text line's eight rows 24-31. A lit hi-res pixel
        // differs from the playfield colour; every glyph bit is one byte.
        const uint8_t background = memory[COLOR0 + 2];
        // The character set is at $E000 in both images: offset $2000 from $C000 and offset $800
        // from $D800.
        const unsigned char *glyphs = std::string(machine) == "-xl" ? tandivo_os_xl + 0x2000 : tandivo_os_800 + 0x800;
        unsigned screen = memory[0x58] | memory[0x59] << 8;
        for (int line = 0; line < 32; line++) {
            int lit = 0, want = 0;
            for (int x = 0; x < VIDEO_FRAME_WIDTH; x++) {
                uint8_t v = frame[std::size_t(line) * VIDEO_FRAME_WIDTH + x];
                // A pixel counts as lit when it is neither the text background nor the border,
                // which surrounds the playfield and fills the blank lines.
                lit += v != background && v != memory[COLOR0 + 4];
            }
            // For the blank lines the expected number stays 0. For the text lines it is the sum of
            // the set bits in that row of all 40 characters, so a text line that is cut off or
            // shifted by a line does not match.
            if (line >= 24)
                for (int c = 0; c < 40; c++)
                    want += std::popcount(unsigned(glyphs[(memory[screen + c] & 0x7F) * 8 + line - 24]));
            EXPECT_EQ(lit, want) << "buffer line " << line;
        }
    }
}

TEST(OsMachine, ProgramsReadTheConsoleKeysAsTheyAreNow)
{
    // The machine holds OPTION (BASIC off) and START (tape boot) for the
    // first two reads after power-up; the OS takes both, so a program
    // sees the keys as they are.
    const uint8_t program[] = {0xAD, 0x1F, 0xD0, 0x8D, 0x00, 0x06,   // lda CONSOL; sta $0600
                               0xAD, 0x1F, 0xD0, 0x8D, 0x01, 0x06,   // lda CONSOL; sta $0601
                               0x4C, 0x0C, 0x20};                    // jmp *
    std::string path = WriteFile(TempDir(), "consol.xex",
                                 executable({{0x2000, Bytes(std::begin(program), std::end(program))}}, 0x2000));
    for (const char *machine : {"-xl", "-atari"}) {
        SCOPED_TRACE(machine);
        Bytes memory = runMachine({"-emuos", machine, "-nobasic", "-run", path, "--frames", "60"});
        // The three low bits are OPTION, SELECT and START, and a pressed key reads 0, so 7 means
        // none is held. Both reads must show that, the program's first one included.
        EXPECT_EQ(memory[0x0600] & 7, 7);
        EXPECT_EQ(memory[0x0601] & 7, 7);
    }
}
