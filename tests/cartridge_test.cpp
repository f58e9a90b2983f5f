// Cartridges: CART files and raw images, power-on mappings of every family,
// the bank-switching rules, Bounty Bob windows and the ROM-to-CART conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "atari.h"
#include "cartridge.h"
#include "log.h"
#include "memory.h"
#include "testsupport.h"

// The last test reads this fixture as asm_cart_demo and asm_cart_demo_size and packs it as a type
// 1 cartridge, so the assembled image has to be exactly 8192 bytes.
TANDIVO_ASM_FIXTURE(cart_demo)

namespace {

using Bytes = std::vector<uint8_t>;

// The value equals the tag of block 229, which a 1 MB image also contains. RAM expectations
// therefore check MEMORY_attr as well as the byte itself.
constexpr uint8_t RAM_FILL = 0xE5;
constexpr uint8_t BASIC_FILL = 0xBA;
// Expectation for an address: a 4 KB block of the image, or plain RAM.
constexpr int RAM = -1;

// Searches the whole log collected since the last Log_Clear, which boot calls at its end, so a
// match comes from the steps after the latest boot.
bool logHas(const std::string &text) { return Log_Snapshot().find(text) != std::string::npos; }

// Every byte of the image names the 4 KB block it sits in.
Bytes taggedImage(int kb)
{
    Bytes image(static_cast<std::size_t>(kb) * 1024);
    // Offset 0x0FFF gives 0 and 0x1000 gives 1. The last block of a 1 MB image gets 255, so the
    // tags are unique up to that size and start again at 0 beyond it.
    for (std::size_t i = 0; i < image.size(); i++)
        image[i] = static_cast<uint8_t>(i >> 12);
    return image;
}

// Builds the 16-byte header and appends the image. The checksum is written as given, not computed,
// so a test can store a wrong one.
Bytes cartFile(uint32_t type, const Bytes &image, uint32_t checksum)
{
    // Type and checksum follow the magic with the high byte first: type 42 becomes 00 00 00 2A.
    Bytes out = {'C', 'A', 'R', 'T'};
    for (uint32_t v : {type, checksum})
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<uint8_t>(v >> shift));
    // Four zero bytes after magic, type and checksum bring the header to 16 bytes, the offset at
    // which the image starts.
    out.insert(out.end(), 4, 0);
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

// The well-formed variant: it stores the checksum that the cartridge module itself computes for
// the image, so a refusal of such a file cannot be due to the checksum.
Bytes cartFile(int type, const Bytes &image)
{
    return cartFile(static_cast<uint32_t>(type), image, CART_Checksum(image.data(), image.size()));
}

// Fixture for tests that drive the emulator in this process. Machine, memory map and cartridge are
// globals that outlive a test, so SetUp boots a known 64 KB XL/XE with an empty slot and TearDown
// takes the cartridge out. Tests that need another machine call boot again.
class Cartridge : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The directory has to exist first: both ROM files below and the files written by insert
        // go into it.
        dir = testsupport::TempDir();
        std::string biosPath = testsupport::Write5200Bios(dir);
        std::string basicPath = testsupport::WriteFile(dir, "basic.rom", Bytes(8192, BASIC_FILL));
        // The ROM paths are fixed-size global buffers. They and the options below are set before
        // boot, so that the machine comes up with them.
        std::snprintf(Morvante_romPath5200, MORVANTE_PATH_MAX, "%s", biosPath.c_str());
        std::snprintf(Morvante_romPathBASIC, MORVANTE_PATH_MAX, "%s", basicPath.c_str());
        Morvante_emuOsMode = 2;
        // With BASIC off, $A000 is plain RAM while no cartridge is mapped, which the RAM
        // expectations at that address rely on.
        Morvante_basicDisabled = true;
        boot(MT_XLXE, 64);
    }
    void TearDown() override { CART_Remove(); }

    // Brings up a machine with no cartridge and a recognisable pattern in RAM. A failed
    // ASSERT_TRUE leaves this helper but not the calling test, which goes on with the failure
    // recorded.
    void boot(MachineType type, int ram)
    {
        // Image and type are emptied before the machine boots, otherwise a cartridge from an
        // earlier loop pass would be mapped again at power-on.
        CART_image.clear();
        CART_type = CART_NONE;
        Morvante_machineType = type;
        Morvante_ramSize = ram;
        g_emuState = 0;
        ASSERT_TRUE(Morvante_BootMachine());
        // Fills $8000-$BFFF where it is RAM, leaving ROM such as BASIC alone. The pattern has to
        // reappear when a cartridge switches itself off, which shows that the RAM beneath it was
        // preserved. The 5200 gets no fill, so RAM expectations do not apply there.
        if (type != MT_5200)
            for (uint16_t a = 0x8000; a < 0xC000; a++)
                if (MEMORY_attr[a] == MEMORY_RAM)
                    MEMORY_space[a] = RAM_FILL;
        // Drops the boot messages, so that logHas cannot match one of them.
        Log_Clear();
    }

    // Writes the file into the test directory and returns the code of CART_Insert: 0 for success,
    // the size in KB when a raw image fits several types, or one of the CART_ error codes.
    // CART_BAD_CHECKSUM is special in that the cartridge is inserted all the same.
    int insert(const Bytes &file, const char *name = "cart.car")
    {
        return CART_Insert(testsupport::WriteFile(dir, name, file).c_str());
    }

    // Reads the memory arrays directly instead of going through MEMORY_GetByte, because a read
    // through the map could itself switch a bank and change what is being checked.
    static void expectAt(uint16_t address, int expected)
    {
        if (expected == RAM) {
            EXPECT_EQ(MEMORY_attr[address], MEMORY_RAM) << std::hex << address;
            EXPECT_EQ(MEMORY_space[address], RAM_FILL) << std::hex << address;
        } else {
            // The attribute must differ from RAM too, so a matching byte that merely lies in RAM
            // does not pass.
            EXPECT_NE(MEMORY_attr[address], MEMORY_RAM) << std::hex << address;
            EXPECT_EQ(MEMORY_space[address], expected) << std::hex << address;
        }
    }

    std::string dir;
};

TEST_F(Cartridge, EveryTypeTakesACartFileOfItsSizeOnly)
{
    for (int type = 1; type <= CART_LAST_TYPE; type++) {
        SCOPED_TRACE(CART_types[type].name);
        int kb = CART_types[type].sizeKb;
        EXPECT_EQ(insert(cartFile(type, taggedImage(kb))), 0);
        EXPECT_EQ(CART_type, type);
        EXPECT_EQ(CART_image.size(), static_cast<std::size_t>(kb) * 1024);
        // A header claiming this type over an image 1 KB short or long.
        for (int wrongKb : {kb - 1, kb + 1}) {
            // The checksum fits the wrongly sized image, leaving the size as the reason for
            // refusal. On the first pass the good cartridge is still inserted, so the checks below
            // also show that a refused file leaves the slot empty instead of keeping the old
            // cartridge.
            EXPECT_EQ(insert(cartFile(type, taggedImage(wrongKb))), CART_BAD_FORMAT);
            EXPECT_EQ(CART_type, CART_NONE);
            EXPECT_TRUE(CART_image.empty());
        }
    }
    // The type numbers that must carry the is5200 flag. The comparison runs over all types, so a
    // flag missing from a listed type fails just as a flag on an unlisted one does.
    const int fiveTwoHundred[] = {4, 6, 7, 16, 19, 20};
    for (int type = 1; type <= CART_LAST_TYPE; type++)
        EXPECT_EQ(CART_types[type].is5200, std::count(std::begin(fiveTwoHundred), std::end(fiveTwoHundred), type) == 1)
            << type;
}

// What each scheme demands of a row: a fixed image size or one given by its
// banks, and how the test brings bank b in and where it shows.
struct SchemeRule {
    CartScheme scheme;
    bool is5200;
    int sizeKb;     // 0: banks x bankKb; -1: any size up to 32 KB
    // Bank size, 8 or 16. It is read for banked schemes and stays 0 in rows with a fixed or free
    // size.
    int bankKb;
    // Address at which the first byte of the selected bank appears.
    uint16_t window;
    bool lastBankFixed;   // the last 8 KB bank stays at $A000
    // Null for schemes without numbered banks, which makes the bank test skip them. The type row
    // is passed in because Express finds its select addresses through selectPage.
    void (*select)(const CartTypeInfo &t, int bank);
};
// For schemes that decode the address of an access: the offset picks the bank and the byte read is
// dropped.
void readD5(int offset) { MEMORY_GetByte(static_cast<uint16_t>(0xD500 + offset)); }
// Serves two kinds of scheme: Xegs, MegaCart and Atrax take the bank from the value at offset 0,
// while the Atarimax ones take it from the offset and get the value 0.
void writeD5(int offset, int value) { MEMORY_PutByte(static_cast<uint16_t>(0xD500 + offset), static_cast<uint8_t>(value)); }
// One row for each scheme except None. Express counts backwards: with a selectPage of 0x70, bank 7
// is selected at $D570 and bank 0 at $D577, hence the 7 - b.
const SchemeRule SCHEME_RULES[] = {
    {CartScheme::Standard8, false, 8, 0, 0, false, nullptr},
    {CartScheme::Standard16, false, 16, 0, 0, false, nullptr},
    {CartScheme::Oss034M, false, 16, 0, 0, false, nullptr},
    {CartScheme::OssM091, false, 16, 0, 0, false, nullptr},
    {CartScheme::Db, false, 0, 8, 0x8000, true, [](const CartTypeInfo &, int b) { readD5(b); }},
    {CartScheme::Xegs, false, 0, 8, 0x8000, true, [](const CartTypeInfo &, int b) { writeD5(0, b); }},
    {CartScheme::MegaCart, false, 0, 16, 0x8000, false, [](const CartTypeInfo &, int b) { writeD5(0, b); }},
    {CartScheme::Williams, false, 0, 8, 0xA000, false, [](const CartTypeInfo &, int b) { readD5(b); }},
    {CartScheme::Express, false, 0, 8, 0xA000, false,
     [](const CartTypeInfo &t, int b) { readD5(t.selectPage + (7 - b)); }},
    {CartScheme::Atrax, false, 0, 8, 0xA000, false, [](const CartTypeInfo &, int b) { writeD5(0, b); }},
    {CartScheme::Atarimax1, false, 0, 8, 0xA000, false, [](const CartTypeInfo &, int b) { writeD5(b, 0); }},
    {CartScheme::Atarimax8, false, 0, 8, 0xA000, false, [](const CartTypeInfo &, int b) { writeD5(b, 0); }},
    {CartScheme::BountyBob, false, 40, 0, 0, false, nullptr},
    {CartScheme::RightSlot, false, 8, 0, 0, false, nullptr},
    {CartScheme::Phoenix, false, 8, 0, 0, false, nullptr},
    {CartScheme::Blizzard, false, 16, 0, 0, false, nullptr},
    {CartScheme::Linear5200, true, -1, 0, 0, false, nullptr},
    {CartScheme::TwoChip5200, true, 16, 0, 0, false, nullptr},
    {CartScheme::BountyBob5200, true, 40, 0, 0, false, nullptr},
};

// Returns a pointer into the static table, or null for a scheme without a row, such as None.
// Callers must test it before use.
const SchemeRule *ruleFor(CartScheme scheme)
{
    for (const SchemeRule &r : SCHEME_RULES)
        if (r.scheme == scheme)
            return &r;
    return nullptr;
}

// Turns the mask of bank bits into a count: 0x07 gives 8 and 0 gives 1. Bit 7 is left out because
// it is no part of the bank number, so 0x87 would give 8 as well.
int bankCount(const CartTypeInfo &t) { return (t.bankMask & 0x7F) + 1; }

// Checks the type table alone, without booting a machine, so a mistyped size or mask is reported
// against its row and not as a mapping failure.
TEST(CartridgeTypes, EveryRowAgreesWithItsScheme)
{
    EXPECT_EQ(CART_types[CART_NONE].scheme, CartScheme::None);
    for (int type = 1; type <= CART_LAST_TYPE; type++) {
        const CartTypeInfo &t = CART_types[type];
        SCOPED_TRACE(t.name);
        const SchemeRule *rule = ruleFor(t.scheme);
        // Has to be an assertion that ends the test, since the rule is dereferenced right after
        // it.
        ASSERT_NE(rule, nullptr);
        EXPECT_EQ(t.is5200, rule->is5200);
        EXPECT_EQ(t.selectPage != 0, t.scheme == CartScheme::Express);
        if (rule->sizeKb > 0) {
            EXPECT_EQ(t.sizeKb, rule->sizeKb);
            // An image of fixed size has no bank number to mask.
            EXPECT_EQ(t.bankMask, 0);
        } else if (rule->sizeKb < 0) {
            // Accepts 4, 8, 16 and 32: a power of two shares no bit with the number one below it.
            EXPECT_TRUE(t.sizeKb >= 4 && t.sizeKb <= 32 && (t.sizeKb & (t.sizeKb - 1)) == 0);
        } else {
            // The bank bits are the low ones, so every bank number reaches a bank of the image.
            EXPECT_EQ(bankCount(t) & (bankCount(t) - 1), 0);
            // The banks must cover the image exactly. The 64 KB MegaCart has 4 banks of 16 KB, the
            // 8 Mb Atarimax 128 banks of 8 KB.
            EXPECT_EQ(bankCount(t) * rule->bankKb, t.sizeKb);
        }
    }
    // A scheme with no row is dead code in the cartridge module.
    for (const SchemeRule &r : SCHEME_RULES)
        EXPECT_TRUE(std::any_of(std::begin(CART_types), std::end(CART_types),
                                [&r](const CartTypeInfo &t) { return t.scheme == r.scheme; }))
            << static_cast<int>(r.scheme);
}

// Walks through the banks of each type that has a select function, using the block tags to see
// which part of the image is mapped. The assertions stop at the first wrong bank, which keeps one
// broken scheme from printing a failure for each bank.
TEST_F(Cartridge, EveryBankOfEveryBankedTypeSwitchesIn)
{
    for (int type = 1; type <= CART_LAST_TYPE; type++) {
        const CartTypeInfo &t = CART_types[type];
        const SchemeRule *rule = ruleFor(t.scheme);
        if (!rule || !rule->select)
            continue;
        SCOPED_TRACE(t.name);
        // A fresh boot for each type, so that no bank or mapping carries over from the previous
        // one.
        boot(MT_XLXE, 64);
        ASSERT_EQ(insert(cartFile(type, taggedImage(t.sizeKb))), 0);
        const int banks = bankCount(t);
        const int blocksPerBank = rule->bankKb / 4;
        // Tag of the first block in the last 8 KB: a 32 KB image has 8 blocks, giving 6, and a 1
        // MB image has 256, giving 254.
        const uint8_t lastBank = static_cast<uint8_t>((t.sizeKb / 4 - 2));
        // Down from the last bank, so that each selection moves away from the power-on bank 0.
        for (int b = banks - 1; b >= 0; b--) {
            rule->select(t, b);
            // Tag of the first block in bank b: bank 3 is block 6 with 8 KB banks and block 12
            // with 16 KB banks.
            uint8_t first = static_cast<uint8_t>(b * blocksPerBank);
            ASSERT_EQ(MEMORY_space[rule->window], first) << "bank " << b;
            // The last byte of the 8 KB window must come from the second block, which catches a
            // bank mapped only in part.
            ASSERT_EQ(MEMORY_space[rule->window + 0x1FFF], static_cast<uint8_t>(first + 1)) << "bank " << b;
            if (rule->bankKb == 16) {
                // The second half of a 16 KB bank shows at $A000, two blocks further on.
                ASSERT_EQ(MEMORY_space[rule->window + 0x2000], static_cast<uint8_t>(first + 2)) << "bank " << b;
            }
            if (rule->lastBankFixed) {
                // Checked after each selection, as switching the window at $8000 must not move the
                // bank fixed above it.
                ASSERT_EQ(MEMORY_space[0xA000], lastBank) << "bank " << b;
            }
        }
    }
}

// Each file must be refused with the same code, leave the slot empty and leave RAM visible at
// $A000.
TEST_F(Cartridge, DamagedOrForeignFilesAreRefused)
{
    Bytes eight = taggedImage(8);
    Bytes badMagic = cartFile(1, eight);
    // The file is now 8208 bytes without a valid magic, so it is neither a CART file nor a raw
    // image of a known size.
    badMagic[3] = 'X';
    Bytes extra = cartFile(1, eight);
    extra.insert(extra.end(), 10, 0);
    // The type cases surround the valid range: 0 is below it, 43 above it, and 0x80000001 would
    // look like type 1 if the top bit were lost.
    struct Case {
        const char *name;
        Bytes file;
    } cases[] = {
        {"empty file", {}},
        {"shorter than the header", Bytes(15, 'C')},
        {"no CART magic", badMagic},
        {"type 0", cartFile(0u, eight, 0)},
        {"type 43", cartFile(43u, eight, 0)},
        {"type with the top bit set", cartFile(0x80000001u, eight, 0)},
        {"truncated image", cartFile(1, taggedImage(4))},
        {"data after the image", extra},
        {"raw size of no type", Bytes(3 * 1024, 0)},
        {"raw size above 1 MB", Bytes(2048 * 1024, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(insert(c.file), CART_BAD_FORMAT);
        EXPECT_EQ(CART_type, CART_NONE);
        EXPECT_TRUE(CART_image.empty());
        expectAt(0xA000, RAM);
    }
    EXPECT_EQ(CART_Insert((dir + "/missing.car").c_str()), CART_CANT_OPEN);
    // Comes from the truncated case above. Nothing clears the log between the cases, so the
    // message is still there.
    EXPECT_TRUE(logHas("type 1 needs 8192 bytes of image, the file holds 4096"));
}

TEST_F(Cartridge, WrongChecksumStillInsertsAndRuns)
{
    Bytes image = taggedImage(8);
    // The stored checksum is one too high. The result reports it, yet the checks below find the
    // cartridge mapped as usual.
    EXPECT_EQ(insert(cartFile(1u, image, CART_Checksum(image.data(), image.size()) + 1)), CART_BAD_CHECKSUM);
    EXPECT_EQ(CART_type, 1);
    expectAt(0xA000, 0);
    expectAt(0xB000, 1);
    const uint8_t bytes[] = {1, 2, 0xFF, 0xFF};
    // The checksum is the plain sum of the bytes: 1 + 2 + 255 + 255 = 513 = 0x201, so it does not
    // wrap at 8 bits.
    EXPECT_EQ(CART_Checksum(bytes, sizeof bytes), 0x201u);
}

TEST_F(Cartridge, RawImagesChooseTheirTypeBySize)
{
    // 4 KB fits only type 20: taken at once, also on a computer (mapped as none there).
    EXPECT_EQ(insert(taggedImage(4), "four.rom"), 0);
    EXPECT_EQ(CART_type, 20);
    expectAt(0xA000, RAM);

    // 8 KB fits several: the first is set, the size returned, nothing mapped yet.
    EXPECT_EQ(insert(taggedImage(8), "eight.rom"), 8);
    EXPECT_EQ(CART_type, 1);
    expectAt(0xA000, RAM);
    // The candidates come in ascending order, separately for computers and the 5200. Type 1,
    // preset by the insert above, is the first of the computer list.
    EXPECT_EQ(CART_TypesForSize(8, false), (std::vector<int>{1, 21, 39}));
    EXPECT_EQ(CART_TypesForSize(8, true), (std::vector<int>{19}));
    CART_type = 39;
    // Completes the two-step insertion: after a result above 0 the caller settles CART_type, and
    // this call maps the image.
    CART_Start();
    expectAt(0xA000, 0);

    // A type chosen for another size is not mapped past the image.
    CART_type = 25;
    CART_Start();
    // The mismatch resets the type itself, not just the mapping.
    EXPECT_EQ(CART_type, CART_NONE);
    expectAt(0xA000, RAM);

    boot(MT_5200, 16);
    EXPECT_EQ(insert(taggedImage(4), "four.rom"), 0);
    // The 4 KB image repeats through $8000-$BFFF, so each 4 KB step shows block 0 again.
    for (uint16_t a : {0x8000, 0x9000, 0xA000, 0xB000})
        EXPECT_EQ(MEMORY_space[a], 0) << std::hex << a;
    EXPECT_EQ(MEMORY_space[0x8FFF], 0);
    EXPECT_EQ(insert(taggedImage(8), "eight.rom"), 8);
    CART_type = 19;
    CART_Start();
    // The 8 KB image appears twice, putting block 1 at both $9000 and $B000.
    EXPECT_EQ(MEMORY_space[0x9000], 1);
    EXPECT_EQ(MEMORY_space[0xB000], 1);
}

// A bank-switching sequence: 's' checks the power-on mapping; 'r' reads and
// 'w' writes an address through the memory map, then checks.
struct Step {
    // With 's' the address and value are ignored and the expectations are checked without an
    // access.
    char op;
    uint16_t address;
    uint8_t value;
    // Pairs of address and expected block tag, or RAM. Addresses not listed go unchecked.
    std::vector<std::pair<uint16_t, int>> expect;
};
struct SwitchCase {
    const char *name;
    int type;
    std::vector<Step> steps;
};

// Plays the steps in order on the cartridge already inserted. Each step starts from the banks the
// previous one left, so the steps of a case cannot be reordered.
void runSteps(const std::vector<Step> &steps)
{
    for (const Step &step : steps) {
        SCOPED_TRACE(testing::Message() << step.op << " $" << std::hex << step.address);
        if (step.op == 'r') {
            uint8_t got = MEMORY_GetByte(step.address);
            // Reads of the $D5 page give 0xFF. The Bounty Bob select bytes give 0, even where the
            // block just switched in is tagged otherwise, as at $9FF9 with block 7.
            EXPECT_EQ(got, (step.address >> 8) == 0xD5 ? 0xFF : 0x00);
        } else if (step.op == 'w') {
            MEMORY_PutByte(step.address, step.value);
        }
        for (auto [address, expected] : step.expect) {
            if (expected == RAM) {
                EXPECT_EQ(MEMORY_attr[address], MEMORY_RAM) << std::hex << address;
                EXPECT_EQ(MEMORY_space[address], RAM_FILL) << std::hex << address;
            } else {
                EXPECT_EQ(MEMORY_space[address], expected) << std::hex << address;
            }
        }
    }
}

TEST_F(Cartridge, BankSwitchingOnTheComputers)
{
    // Tags are twice the bank number for 8 KB banks and four times for 16 KB banks: $D502 on the
    // DB type selects bank 2, so $8000 shows block 4 and $9000 block 5. Surplus bank bits are
    // masked off: $D507 on the 32 KB Williams type selects bank 3 and shows block 6. On the OSS
    // types $B000 keeps its block while $A000 changes, until both are switched off.
    const SwitchCase cases[] = {
        {"standard 8 KB", 1, {{'s', 0, 0, {{0x8000, RAM}, {0xA000, 0}, {0xB000, 1}}}}},
        {"standard 16 KB", 2, {{'s', 0, 0, {{0x8000, 0}, {0xA000, 2}, {0xB000, 3}}}}},
        {"right slot on an XL", 21, {{'s', 0, 0, {{0x8000, RAM}, {0xA000, RAM}}}}},
        {"5200 type on a computer", 4, {{'s', 0, 0, {{0x8000, RAM}, {0xA000, RAM}}}}},
        {"DB: $D502 puts bank 2 at $8000", 5,
         {{'s', 0, 0, {{0x8000, 0}, {0x9000, 1}, {0xA000, 6}, {0xB000, 7}}},
          {'r', 0xD502, 0, {{0x8000, 4}, {0x9000, 5}, {0xA000, 6}}},
          {'w', 0xD501, 0, {{0x8000, 2}, {0xA000, 6}}}}},
        {"Express: $D570 bank 7, $D577 bank 0, $D500 nothing", 9,
         {{'s', 0, 0, {{0x8000, RAM}, {0xA000, 0}}},
          {'r', 0xD570, 0, {{0xA000, 14}, {0xB000, 15}}},
          {'r', 0xD500, 0, {{0xA000, 14}}},
          {'r', 0xD578, 0, {{0xA000, RAM}}},
          {'r', 0xD577, 0, {{0xA000, 0}}}}},
        {"Diamond answers $D5Dx only", 10,
         {{'r', 0xD5D0, 0, {{0xA000, 14}}}, {'r', 0xD570, 0, {{0xA000, 14}}}, {'r', 0xD5D8, 0, {{0xA000, RAM}}}}},
        {"SpartaDOS X answers $D5Ex", 11, {{'r', 0xD5E6, 0, {{0xA000, 2}}}, {'r', 0xD5D0, 0, {{0xA000, 2}}}}},
        {"Williams 64 KB", 8,
         {{'r', 0xD503, 0, {{0xA000, 6}}}, {'r', 0xD508, 0, {{0xA000, RAM}}}, {'r', 0xD500, 0, {{0xA000, 0}}}}},
        {"Williams 32 KB", 22, {{'r', 0xD507, 0, {{0xA000, 6}}}}},
        {"XEGS 32 KB", 12,
         {{'s', 0, 0, {{0x8000, 0}, {0xA000, 6}}},
          {'w', 0xD500, 0x02, {{0x8000, 4}, {0xA000, 6}}},
          {'w', 0xD5FF, 0x07, {{0x8000, 6}}}}},
        {"XEGS 128 KB", 14, {{'s', 0, 0, {{0xA000, 30}}}, {'w', 0xD500, 0x0F, {{0x8000, 30}, {0xA000, 30}}}}},
        {"switchable XEGS: $83 off, $01 back on", 33,
         {{'w', 0xD500, 0x83, {{0x8000, RAM}, {0xA000, RAM}}},
          {'w', 0xD500, 0x01, {{0x8000, 2}, {0xA000, 6}}}}},
        {"switchable XEGS 1 MB uses all bits", 38,
         {{'w', 0xD500, 0x7F, {{0x8000, 254}, {0xA000, 254}}},
          {'w', 0xD500, 0x80, {{0x8000, RAM}, {0xA000, RAM}}},
          {'w', 0xD500, 0x02, {{0x8000, 4}, {0xA000, 254}}}}},
        {"MegaCart 64 KB", 28,
         {{'s', 0, 0, {{0x8000, 0}, {0xA000, 2}}},
          {'w', 0xD500, 0x03, {{0x8000, 12}, {0xA000, 14}}},
          {'w', 0xD500, 0x80, {{0x8000, RAM}, {0xA000, RAM}}},
          {'w', 0xD500, 0x01, {{0x8000, 4}, {0xA000, 6}}}}},
        {"OSS 034M", 3,
         {{'s', 0, 0, {{0x8000, RAM}, {0xA000, 0}, {0xB000, 3}}},
          {'r', 0xD503, 0, {{0xA000, 1}, {0xB000, 3}}},
          {'r', 0xD504, 0, {{0xA000, 2}}},
          {'r', 0xD502, 0, {{0xA000, 2}}},
          {'r', 0xD508, 0, {{0xA000, RAM}, {0xB000, RAM}}},
          {'r', 0xD500, 0, {{0xA000, 0}, {0xB000, 3}}}}},
        {"OSS M091", 15,
         {{'s', 0, 0, {{0xA000, 1}, {0xB000, 0}}},
          {'r', 0xD501, 0, {{0xA000, 3}}},
          {'r', 0xD509, 0, {{0xA000, 2}}},
          {'r', 0xD508, 0, {{0xA000, RAM}, {0xB000, RAM}}},
          {'r', 0xD500, 0, {{0xA000, 1}, {0xB000, 0}}}}},
        {"Atrax", 17,
         {{'w', 0xD500, 0x05, {{0xA000, 10}}}, {'w', 0xD500, 0x80, {{0xA000, RAM}}}, {'w', 0xD500, 0x0F, {{0xA000, 30}}}}},
        {"Atarimax 1 Mb", 41,
         {{'w', 0xD503, 0, {{0xA000, 6}}},
          {'w', 0xD510, 0, {{0xA000, RAM}}},
          {'w', 0xD530, 0, {{0xA000, RAM}}},
          {'w', 0xD501, 0, {{0xA000, 2}}}}},
        {"Atarimax 8 Mb: bank 127 first, $D580 off", 42,
         {{'s', 0, 0, {{0x8000, RAM}, {0xA000, 254}, {0xB000, 255}}},
          {'w', 0xD580, 0, {{0xA000, RAM}}},
          {'w', 0xD505, 0, {{0xA000, 10}}}}},
        {"Bounty Bob windows", 18,
         {{'s', 0, 0, {{0x8000, 0}, {0x9000, 4}, {0xA000, 8}, {0xB000, 9}}},
          {'r', 0x8FF7, 0, {{0x8000, 1}, {0x9000, 4}}},
          {'r', 0x9FF9, 0, {{0x9000, 7}, {0x8000, 1}}},
          {'w', 0x8FF6, 0, {{0x8000, 0}}}}},
        {"Phoenix switches off on any access", 39, {{'s', 0, 0, {{0xA000, 0}}}, {'r', 0xD5A0, 0, {{0xA000, RAM}}}}},
        {"Blizzard switches off on any access", 40,
         {{'s', 0, 0, {{0x8000, 0}, {0xA000, 2}}}, {'r', 0xD5FF, 0, {{0x8000, RAM}, {0xA000, RAM}}}}},
    };
    for (const SwitchCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each sequence assumes power-on banks and freshly filled RAM, so the machine is booted
        // again for each case.
        boot(MT_XLXE, 64);
        ASSERT_EQ(insert(cartFile(c.type, taggedImage(CART_types[c.type].sizeKb))), 0);
        runSteps(c.steps);
    }
    // After the Bounty Bob cartridge its select bytes are RAM again.
    CART_Remove();
    EXPECT_EQ(MEMORY_attr[0x8FF6], MEMORY_RAM);
    EXPECT_EQ(MEMORY_attr[0x9FF9], MEMORY_RAM);
}

TEST_F(Cartridge, ColdStartReturnsToThePowerOnBank)
{
    ASSERT_EQ(insert(cartFile(42, taggedImage(1024))), 0);
    // Moves away from the power-on bank first: bank 5 shows block 10. Without this the check after
    // the cold start would prove nothing.
    MEMORY_PutByte(0xD505, 0);
    ASSERT_EQ(MEMORY_space[0xA000], 10);
    Morvante_ColdStart();
    // Bank 127 of the 1 MB image begins with block 2 x 127 = 254.
    EXPECT_EQ(MEMORY_space[0xA000], 254);
    EXPECT_EQ(CART_bank, 127);
}

TEST_F(Cartridge, FiveTwoHundredMappings)
{
    // The two 16 KB types differ in how they repeat: with two chips each 8 KB half appears twice
    // in a row, so $6000 shows block 0 again, while with one chip the whole 16 KB repeats from
    // $8000.
    const SwitchCase cases[] = {
        {"32 KB", 4, {{'s', 0, 0, {{0x4000, 0}, {0x8000, 4}, {0xB000, 7}}}}},
        {"two chip 16 KB", 6, {{'s', 0, 0, {{0x4000, 0}, {0x6000, 0}, {0x8000, 2}, {0xA000, 2}, {0xB000, 3}}}}},
        {"one chip 16 KB", 16, {{'s', 0, 0, {{0x4000, 0}, {0x8000, 0}, {0xB000, 3}}}}},
        {"8 KB", 19, {{'s', 0, 0, {{0x8000, 0}, {0xA000, 0}, {0xB000, 1}}}}},
        {"computer type gives an empty area", 1, {{'s', 0, 0, {{0xA000, 0}, {0xA001, 0}}}}},
        {"Bounty Bob", 7,
         {{'s', 0, 0, {{0x4000, 0}, {0x5000, 4}, {0x8000, 8}, {0xA000, 8}}},
          {'r', 0x4FF8, 0, {{0x4000, 2}, {0x5000, 4}}},
          {'r', 0x5FF7, 0, {{0x5000, 5}}},
          {'w', 0x4FF6, 0, {{0x4000, 0}}}}},
    };
    for (const SwitchCase &c : cases) {
        SCOPED_TRACE(c.name);
        boot(MT_5200, 16);
        ASSERT_EQ(insert(cartFile(c.type, taggedImage(CART_types[c.type].sizeKb))), 0);
        runSteps(c.steps);
    }
    // Relies on Bounty Bob being the last case, as its cartridge is still inserted here. Its
    // select bytes must be marked as hardware for accesses to reach the switching code.
    EXPECT_EQ(MEMORY_attr[0x4FF6], MEMORY_HARDWARE);
    CART_Remove();
    // On the 5200 the emptied area becomes ROM holding zeros, where the computers get their RAM
    // back.
    EXPECT_EQ(MEMORY_attr[0x4FF6], MEMORY_ROM);
    EXPECT_EQ(MEMORY_space[0x4000], 0);
}

TEST_F(Cartridge, TheAtari800sBasicAndRightSlot)
{
    Morvante_basicDisabled = false;
    // The BASIC option takes effect at boot, so it is changed first and the machine started again.
    boot(MT_OSB, 48);
    EXPECT_EQ(MEMORY_space[0xA000], BASIC_FILL) << "BASIC takes the place of a cartridge";
    EXPECT_EQ(MEMORY_attr[0xA000], MEMORY_ROM);
    ASSERT_EQ(insert(cartFile(21, taggedImage(8))), 0);
    EXPECT_EQ(MEMORY_space[0x8000], 0);
    EXPECT_EQ(MEMORY_space[0x9000], 1);
    // The right slot covers $8000-$9FFF, which leaves BASIC above it untouched.
    EXPECT_EQ(MEMORY_space[0xA000], BASIC_FILL);
    ASSERT_EQ(insert(cartFile(1, taggedImage(8))), 0);
    EXPECT_EQ(MEMORY_space[0xA000], 0);
    // Inserting the second cartridge replaces the first instead of joining it, so $8000 turns back
    // into RAM while BASIC is covered.
    EXPECT_EQ(MEMORY_attr[0x8000], MEMORY_RAM);
    CART_Remove();
    EXPECT_EQ(MEMORY_space[0xA000], BASIC_FILL);

    Morvante_basicDisabled = true;
    boot(MT_OSB, 48);
    EXPECT_EQ(MEMORY_attr[0xA000], MEMORY_RAM);
}

TEST_F(Cartridge, RomToCartConversion)
{
    Bytes rom = taggedImage(16);
    std::string romPath = testsupport::WriteFile(dir, "game.rom", rom);
    std::string cartPath = CART_CartFileName(romPath);
    EXPECT_EQ(cartPath, dir + "/game.car");
    // A dot in a directory name does not count as an extension, and the next line shows that only
    // the last extension is replaced.
    EXPECT_EQ(CART_CartFileName("a.dir/game"), "a.dir/game.car");
    EXPECT_EQ(CART_CartFileName("game.bin.rom"), "game.bin.car");

    ASSERT_EQ(CART_ConvertRomToCart(romPath.c_str(), 2, cartPath.c_str()), 0);
    std::ifstream in(cartPath, std::ios::binary);
    // Reads the whole file; the empty braces make the end-of-stream iterator.
    Bytes written((std::istreambuf_iterator<char>(in)), {});
    // Compares the converter's output byte for byte with a header built independently in this
    // file, so an error in byte order or padding would show.
    EXPECT_EQ(written, cartFile(2, rom));
    EXPECT_EQ(CART_Insert(cartPath.c_str()), 0);
    EXPECT_EQ(CART_type, 2);

    // Type 1 takes 8 KB and the image has 16, which gives -2. A source that cannot be read gives
    // -1 and a target that cannot be written gives -3.
    EXPECT_EQ(CART_ConvertRomToCart(romPath.c_str(), 1, cartPath.c_str()), -2);
    EXPECT_EQ(CART_ConvertRomToCart((dir + "/none.rom").c_str(), 2, cartPath.c_str()), -1);
    EXPECT_TRUE(logHas("Error reading the ROM image file!"));
    EXPECT_EQ(CART_ConvertRomToCart(romPath.c_str(), 2, (dir + "/no/such/dir.car").c_str()), -3);
    EXPECT_TRUE(logHas("Error saving the CART image file!"));
}

// Does not use the fixture: the emulator is run through RunHeadless with command-line options,
// covering the path from the -cart option to running cartridge code.
TEST(CartridgeRun, ACartridgeRunsUnderTheBuiltInOs)
{
    Bytes image(asm_cart_demo, asm_cart_demo + asm_cart_demo_size);
    ASSERT_EQ(image.size(), 8192u);
    std::string path = testsupport::WriteFile(testsupport::TempDir(), "demo.car", cartFile(1, image));
    std::string out;
    // Runs 30 frames so that the demo has time to do its work, then dumps $0600-$0601. The bytes
    // c3 5a found there are the sign that the cartridge code ran.
    ASSERT_EQ(testsupport::RunHeadless({"-xl", "-emuos", "-cart", path, "--frames", "30", "--dump", "0600", "0601"}, &out),
              0);
    EXPECT_NE(out.find("0600: c3 5a"), std::string::npos) << out;
}

} // namespace
