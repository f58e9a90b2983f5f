/*
 * Loads cartridge images from raw or CART files, lays them out in the emulated address space and
 * switches their banks. An insertion drops the old cartridge, reads the bytes into CART_image,
 * sets CART_type and goes on to CART_Start, which checks the type against the image size and
 * builds the power-on mapping. After that, CART_Access, CART_Write and the two Bounty Bob entry
 * points look up the scheme and copy the chosen bank from CART_image into MEMORY_space. The
 * switching functions compare each request with CART_bank and skip the copy when they match, so a
 * new mapping has to keep that number in step. The last functions convert a raw ROM to a CART file
 * and carry the switching state.
 */
#include "cartridge.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "atari.h"
#include "atomicfile.h"
#include "log.h"
#include "memory.h"
#include "rewind.h"
#include "state.h"

using S = CartScheme;
// The row number is the type number stored in a CART file, so rows cannot be reordered. Size and
// mask belong together: 32 KB of XEGS is four 8 KB banks, mask 0x03, while 32 KB of MegaCart is
// two 16 KB banks, mask 0x01 plus the off bit, 0x81. Since CART_Start insists on the exact size, a
// masked bank number stays inside the image.
constexpr CartTypeInfo CART_types[CART_LAST_TYPE + 1] = {
    // name, KB, dialog text, 5200, scheme, bank mask, select page
    /*  0 */ {"None", 0, 0, false, S::None, 0x00, 0x00},
    /*  1 */ {"Standard 8 KB cartridge", 8, 59340, false, S::Standard8, 0x00, 0x00},
    /*  2 */ {"Standard 16 KB cartridge", 16, 59341, false, S::Standard16, 0x00, 0x00},
    /*  3 */ {"OSS '034M' 16 KB cartridge", 16, 59354, false, S::Oss034M, 0x00, 0x00},
    /*  4 */ {"Standard 32 KB 5200 cartridge", 32, 59344, true, S::Linear5200, 0x00, 0x00},
    /*  5 */ {"DB 32 KB cartridge", 32, 59346, false, S::Db, 0x03, 0x00},
    /*  6 */ {"Two chip 16 KB 5200 cartridge", 16, 59343, true, S::TwoChip5200, 0x00, 0x00},
    /*  7 */ {"Bounty Bob 40 KB 5200 cartridge", 40, 59345, true, S::BountyBob5200, 0x00, 0x00},
    /*  8 */ {"Williams 64 KB cartridge", 64, 59347, false, S::Williams, 0x07, 0x00},
    /*  9 */ {"Express 64 KB cartridge", 64, 59348, false, S::Express, 0x07, 0x70},
    /* 10 */ {"Diamond 64 KB cartridge", 64, 59349, false, S::Express, 0x07, 0xD0},
    /* 11 */ {"SpartaDOS X 64 KB cartridge", 64, 59350, false, S::Express, 0x07, 0xE0},
    /* 12 */ {"XEGS 32 KB cartridge", 32, 59351, false, S::Xegs, 0x03, 0x00},
    /* 13 */ {"XEGS 64 KB cartridge", 64, 59352, false, S::Xegs, 0x07, 0x00},
    /* 14 */ {"XEGS 128 KB cartridge", 128, 59353, false, S::Xegs, 0x0F, 0x00},
    /* 15 */ {"OSS 'M091' 16 KB cartridge", 16, 59355, false, S::OssM091, 0x00, 0x00},
    /* 16 */ {"One chip 16 KB 5200 cartridge", 16, 59342, true, S::Linear5200, 0x00, 0x00},
    /* 17 */ {"Atrax 128 KB cartridge", 128, 59356, false, S::Atrax, 0x0F, 0x00},
    /* 18 */ {"Bounty Bob 40 KB cartridge", 40, 59357, false, S::BountyBob, 0x00, 0x00},
    /* 19 */ {"Standard 8 KB 5200 cartridge", 8, 59358, true, S::Linear5200, 0x00, 0x00},
    /* 20 */ {"Standard 4 KB 5200 cartridge", 4, 59359, true, S::Linear5200, 0x00, 0x00},
    /* 21 */ {"Right slot 8 KB cartridge", 8, 59360, false, S::RightSlot, 0x00, 0x00},
    /* 22 */ {"Williams 32 KB cartridge", 32, 59361, false, S::Williams, 0x03, 0x00},
    /* 23 */ {"XEGS 256 KB cartridge", 256, 59362, false, S::Xegs, 0x1F, 0x00},
    /* 24 */ {"XEGS 512 KB cartridge", 512, 59363, false, S::Xegs, 0x3F, 0x00},
    /* 25 */ {"XEGS 1 MB cartridge", 1024, 59364, false, S::Xegs, 0x7F, 0x00},
    /* 26 */ {"MegaCart 16 KB cartridge", 16, 59365, false, S::MegaCart, 0x80, 0x00},
    /* 27 */ {"MegaCart 32 KB cartridge", 32, 59366, false, S::MegaCart, 0x81, 0x00},
    /* 28 */ {"MegaCart 64 KB cartridge", 64, 59367, false, S::MegaCart, 0x83, 0x00},
    /* 29 */ {"MegaCart 128 KB cartridge", 128, 59368, false, S::MegaCart, 0x87, 0x00},
    /* 30 */ {"MegaCart 256 KB cartridge", 256, 59369, false, S::MegaCart, 0x8F, 0x00},
    /* 31 */ {"MegaCart 512 KB cartridge", 512, 59370, false, S::MegaCart, 0x9F, 0x00},
    /* 32 */ {"MegaCart 1 MB cartridge", 1024, 59371, false, S::MegaCart, 0xBF, 0x00},
    /* 33 */ {"Switchable XEGS 32 KB cartridge", 32, 59372, false, S::Xegs, 0x83, 0x00},
    /* 34 */ {"Switchable XEGS 64 KB cartridge", 64, 59373, false, S::Xegs, 0x87, 0x00},
    /* 35 */ {"Switchable XEGS 128 KB cartridge", 128, 59374, false, S::Xegs, 0x8F, 0x00},
    /* 36 */ {"Switchable XEGS 256 KB cartridge", 256, 59375, false, S::Xegs, 0x9F, 0x00},
    /* 37 */ {"Switchable XEGS 512 KB cartridge", 512, 59376, false, S::Xegs, 0xBF, 0x00},
    /* 38 */ {"Switchable XEGS 1 MB cartridge", 1024, 59377, false, S::Xegs, 0xFF, 0x00},
    /* 39 */ {"Phoenix 8 KB cartridge", 8, 59378, false, S::Phoenix, 0x00, 0x00},
    /* 40 */ {"Blizzard 16 KB cartridge", 16, 59379, false, S::Blizzard, 0x00, 0x00},
    /* 41 */ {"Atarimax 1 Mb Flash cartridge", 128, 59380, false, S::Atarimax1, 0x0F, 0x00},
    /* 42 */ {"Atarimax 8 Mb Flash cartridge", 1024, 59381, false, S::Atarimax8, 0x7F, 0x00},
};

std::vector<uint8_t> CART_image;
int CART_type = CART_NONE;
int CART_bank;
std::string CART_path;
char CART_fileRomCurrent[260] = "None";
char CART_fileRomCartridge[260] = "None";

namespace {

constexpr std::size_t KB = 1024;
constexpr std::size_t BANK_8K = 0x2000;
constexpr std::size_t BANK_4K = 0x1000;
// Negative, so it can never equal a masked select value, which lies between 0 and 0xFF.
constexpr int BANK_OFF = -1;

// The Bounty Bob window banks sit at these addresses inside each 4 KB window.
constexpr uint16_t BOUNTY_SELECT_LOW = 0x0FF6, BOUNTY_SELECT_HIGH = 0x0FF9;

// Two forms of "off" exist: switchA000 and switchOss store BANK_OFF, while switchFixed and
// switch16K store the masked value with bit 7 still set. The highest real bank number is 127,
// which leaves bit 7 clear.
bool isOff(int bank) { return bank < 0 || (bank & 0x80); }
bool is800() { return Morvante_machineType == MT_OSA || Morvante_machineType == MT_OSB; }
bool is5200() { return Morvante_machineType == MT_5200; }

// CART_type is a global that callers may set before CART_Start has checked it, so an out-of-range
// number falls back to the "None" row instead of indexing past the table.
const CartTypeInfo &info()
{
    return CART_types[CART_type >= 0 && CART_type <= CART_LAST_TYPE ? CART_type : CART_NONE];
}

// The size test keeps the unsigned subtraction from wrapping on an empty or 4 KB image. For 32 KB
// the result is 0x6000.
std::size_t lastBankOffset() { return CART_image.size() < BANK_8K ? 0 : CART_image.size() - BANK_8K; }

// Copies part of the image; a request beyond the image copies what exists.
void copyImage(uint16_t address, std::size_t offset, std::size_t length)
{
    // This has to come before the subtraction below, which would wrap to a huge length for an
    // offset past the end.
    if (offset >= CART_image.size())
        return;
    length = std::min(length, CART_image.size() - offset);
    // Keeps the copy within the 64 KB address space.
    length = std::min(length, static_cast<std::size_t>(0x10000 - address));
    std::memcpy(MEMORY_space + address, CART_image.data() + offset, length);
}

void unmapBoth()
{
    MEMORY_UnmapCart8000();
    MEMORY_UnmapCartA000();
}

void mapBoth()
{
    MEMORY_MapCart8000();
    MEMORY_MapCartA000();
}

// --- Switching primitives; each does nothing when the state does not change.

void switchFixed(int b, std::size_t fixedOffset)
{
    if (b == CART_bank)
        return;
    // Must be read before CART_bank is overwritten; it decides whether the fixed bank is copied
    // again.
    bool wasOff = isOff(CART_bank);
    CART_bank = b;
    // Reached by the switchable XEGS types, whose mask keeps bit 7. With mask 0x83 a written 0x82
    // arrives as 0x82 and switches off; a later 0x02 maps bank 2 from offset 0x4000 and restores
    // the fixed bank.
    if (b & 0x80) {
        unmapBoth();
        return;
    }
    mapBoth();
    copyImage(0x8000, static_cast<std::size_t>(b) * BANK_8K, BANK_8K);
    // While the cartridge is on, a bank change touches only $8000-$9FFF, so the fixed bank is
    // still in place. After an off period $A000 has been unmapped and needs its bytes again.
    if (wasOff)
        copyImage(0xA000, fixedOffset, BANK_8K);
}

// Both 8 KB halves change together, so no fixed part has to be restored. Bank 3, for example,
// starts at image offset 3 * 0x4000 = 0xC000.
void switch16K(int b)
{
    if (b == CART_bank)
        return;
    CART_bank = b;
    if (b & 0x80) {
        unmapBoth();
        return;
    }
    mapBoth();
    copyImage(0x8000, static_cast<std::size_t>(b) * 2 * BANK_8K, 2 * BANK_8K);
}

// An 8 KB bank at $A000, or off.
void switchA000(int b, bool off)
{
    // Every off request collapses to one state whatever bank bits came with it, so switching off
    // twice does nothing the second time.
    int state = off ? BANK_OFF : b;
    if (state == CART_bank)
        return;
    CART_bank = state;
    if (off) {
        MEMORY_UnmapCartA000();
        return;
    }
    MEMORY_MapCartA000();
    copyImage(0xA000, static_cast<std::size_t>(b) * BANK_8K, BANK_8K);
}

// Banks are 4 KB here and only the lower half of the 8 KB area changes: bank 2 is copied from
// 0x2000 to $A000, while $B000 keeps the part at fixedOffset. That part is copied again only on
// the way back from off.
void switchOss(int b, std::size_t fixedOffset)
{
    if (b == CART_bank)
        return;
    bool wasOff = isOff(CART_bank);
    CART_bank = b;
    if (b < 0) {
        MEMORY_UnmapCartA000();
        return;
    }
    MEMORY_MapCartA000();
    copyImage(0xA000, static_cast<std::size_t>(b) * BANK_4K, BANK_4K);
    if (wasOff)
        copyImage(0xB000, fixedOffset, BANK_4K);
}

// --- Power-on mappings.

void start5200()
{
    // Returns the select bytes to plain ROM in case Bounty Bob was mapped before; its own case
    // below marks them as hardware again.
    MEMORY_SetAttr(0x4FF6, 0x4FF9, MEMORY_ROM);
    MEMORY_SetAttr(0x5FF6, 0x5FF9, MEMORY_ROM);
    // Whatever an earlier cartridge left in the area goes first.
    MEMORY_Fill(0x4000, 0xBFFF, 0);
    const std::size_t size = CART_image.size();
    switch (info().scheme) {
    case CartScheme::Linear5200: {
        // Images under 16 KB start at $8000 and repeat: 4 KB is copied to $8000, $9000, $A000 and
        // $B000, and 8 KB twice. A 32 KB image is copied once, from $4000. The test for a zero
        // size matters because the address would otherwise never advance.
        const std::size_t from = 0xC000 - std::max<std::size_t>(size, 16 * KB);
        for (std::size_t a = from; size && a < 0xC000; a += size)
            copyImage(static_cast<uint16_t>(a), 0, size);
        break;
    }
    case CartScheme::TwoChip5200:
        copyImage(0x4000, 0, BANK_8K);
        copyImage(0x6000, 0, BANK_8K);
        copyImage(0x8000, BANK_8K, BANK_8K);
        copyImage(0xA000, BANK_8K, BANK_8K);
        break;
    case CartScheme::BountyBob5200:
        // The 40 KB image is 16 KB of banks for the first window, 16 KB for the second, then 8 KB
        // fixed, which appears at both $8000 and $A000. Each window starts on its bank 0.
        copyImage(0x4000, 0, BANK_4K);
        copyImage(0x5000, 16 * KB, BANK_4K);
        copyImage(0x8000, 32 * KB, BANK_8K);
        copyImage(0xA000, 32 * KB, BANK_8K);
        MEMORY_SetAttr(0x4FF6, 0x4FF9, MEMORY_HARDWARE);
        MEMORY_SetAttr(0x5FF6, 0x5FF9, MEMORY_HARDWARE);
        break;
    // A computer cartridge on the 5200 also ends here and leaves the area filled with zeros.
    default:
        break;
    }
}

// The Atari 800's BASIC cartridge in the left slot while it is on, else RAM.
void basicOrRamAtA000()
{
    if (is800() && !Morvante_basicDisabled && Morvante_basicLoaded) {
        MEMORY_MapCartA000();
        std::memcpy(MEMORY_space + 0xA000, Morvante_basicImage, BANK_8K);
    } else {
        MEMORY_UnmapCartA000();
    }
}

// No cartridge: RAM, or on the Atari 800 its BASIC cartridge.
void startNone()
{
    MEMORY_UnmapCart8000();
    basicOrRamAtA000();
}

void mapA000Only()
{
    MEMORY_UnmapCart8000();
    MEMORY_MapCartA000();
}

// Bank 0 at $8000, the last 8 KB bank fixed at $A000.
void startFixed()
{
    mapBoth();
    copyImage(0x8000, 0, BANK_8K);
    // Must be the same offset that CART_Access and CART_Write pass to switchFixed, or the fixed
    // bank would change after the first off and on.
    copyImage(0xA000, lastBankOffset(), BANK_8K);
    CART_bank = 0;
}

void startComputer()
{
    // The Bounty Bob windows' select bytes belong to the cartridge area again.
    if (MEMORY_attr[0x8FF6] == MEMORY_HARDWARE) {
        MEMORY_SetAttr(0x8FF6, 0x8FF9, MEMORY_ROM);
        MEMORY_SetAttr(0x9FF6, 0x9FF9, MEMORY_ROM);
    }
    // Correct for the schemes that start on bank 0: a first select of bank 0 then finds nothing to
    // do. Schemes that start elsewhere have to deal with it in their own case.
    CART_bank = 0;
    switch (info().scheme) {
    case CartScheme::Standard8:
    case CartScheme::Phoenix:
    case CartScheme::Williams:
    case CartScheme::Express:
    case CartScheme::Atrax:
    case CartScheme::Atarimax1:
        mapA000Only();
        copyImage(0xA000, 0, BANK_8K);
        break;
    case CartScheme::Standard16:
    case CartScheme::Blizzard:
    case CartScheme::MegaCart:
        mapBoth();
        copyImage(0x8000, 0, 16 * KB);
        break;
    case CartScheme::Oss034M:
        mapA000Only();
        copyImage(0xA000, 0, BANK_4K);
        // 0x3000 is the last 4 KB of the 16 KB image and matches the fixed offset CART_Access
        // hands to switchOss.
        copyImage(0xB000, 0x3000, BANK_4K);
        break;
    case CartScheme::OssM091:
        mapA000Only();
        // Bank 1 is shown although CART_bank says 0. That works because the select table in
        // CART_Access never yields bank 0 for an address it can reach, so the first select always
        // differs and copies its bank.
        copyImage(0xA000, 0x1000, BANK_4K);
        copyImage(0xB000, 0, BANK_4K);
        break;
    case CartScheme::Db:
    case CartScheme::Xegs:
        startFixed();
        break;
    case CartScheme::BountyBob:
        mapBoth();
        copyImage(0x8000, 0, BANK_4K);
        copyImage(0x9000, 16 * KB, BANK_4K);
        copyImage(0xA000, 32 * KB, BANK_8K);
        MEMORY_SetAttr(0x8FF6, 0x8FF9, MEMORY_HARDWARE);
        MEMORY_SetAttr(0x9FF6, 0x9FF9, MEMORY_HARDWARE);
        break;
    case CartScheme::Atarimax8:
        mapA000Only();
        copyImage(0xA000, lastBankOffset(), BANK_8K);
        // With 0 left here, a first select of bank 0 would pass for no change and the last bank
        // would stay visible. For 1 MB the value is 1024 / 8 - 1 = 127.
        CART_bank = static_cast<int>(CART_image.size() / BANK_8K) - 1;   // the last bank
        break;
    case CartScheme::RightSlot:
        if (is800()) {
            MEMORY_MapCart8000();
            copyImage(0x8000, 0, BANK_8K);
            basicOrRamAtA000();
        } else {
            unmapBoth();
        }
        break;
    default:
        startNone();
        break;
    }
}

// The offset of the touched byte within the window picks the bank: $4FF8 gives 0x0FF8, the third
// select byte, so 4 KB from imageBase + 0x2000 fill the window. An address below the window wraps
// to a large unsigned value or otherwise misses the range, and is ignored. CART_bank plays no
// part, so a repeated select copies again.
void bountyBob(uint16_t address, uint16_t windowBase, std::size_t imageBase)
{
    uint16_t select = address - windowBase;
    if (select < BOUNTY_SELECT_LOW || select > BOUNTY_SELECT_HIGH)
        return;
    copyImage(windowBase, imageBase + (select - BOUNTY_SELECT_LOW) * BANK_4K, BANK_4K);
}

// The 5200's Bounty Bob on the 5200 only, the computers' on the computers only.
bool bountyBobActive(CartScheme scheme)
{
    return info().scheme == scheme && (scheme == CartScheme::BountyBob5200) == is5200() && !CART_image.empty();
}

uint32_t readBigEndian(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

void putBigEndian(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Reports lack of memory as a failed load, with the image left empty so that no half-loaded
// cartridge can be mapped.
bool allocateImage(std::size_t size)
{
    try {
        CART_image.assign(size, 0);
    } catch (const std::bad_alloc &) {
        CART_image.clear();
        return false;
    }
    return true;
}

// Leaves the position at the start of the file, which both readers rely on. A failed seek or tell
// gives a negative length.
long fileLength(FILE *f)
{
    if (std::fseek(f, 0, SEEK_END) != 0)
        return -1;
    long length = std::ftell(f);
    if (std::fseek(f, 0, SEEK_SET) != 0)
        return -1;
    return length;
}

int readCartFile(FILE *f, long length, const char *path)
{
    uint8_t header[CART_HEADER_SIZE];
    if (length < static_cast<long>(CART_HEADER_SIZE) || std::fread(header, 1, sizeof header, f) != sizeof header ||
        std::memcmp(header, "CART", 4) != 0) {
        Log_Print("Cartridge %s: no CART header", path);
        return CART_BAD_FORMAT;
    }
    uint32_t type = readBigEndian(header + 4);
    // The type comes straight from the file, so it must be range-checked before it indexes
    // CART_types below.
    if (type < 1 || type > CART_LAST_TYPE) {
        Log_Print("Cartridge %s: unknown type %u", path, static_cast<unsigned>(type));
        return CART_BAD_FORMAT;
    }
    std::size_t size = static_cast<std::size_t>(CART_types[type].sizeKb) * KB;
    // The length must match exactly, neither short nor padded: an 8 KB type needs 8192 + 16 = 8208
    // bytes.
    if (static_cast<std::size_t>(length) != CART_HEADER_SIZE + size) {
        Log_Print("Cartridge %s: type %u needs %zu bytes of image, the file holds %ld", path,
                  static_cast<unsigned>(type), size, length - static_cast<long>(CART_HEADER_SIZE));
        return CART_BAD_FORMAT;
    }
    if (!allocateImage(size))
        return CART_BAD_FORMAT;
    if (std::fread(CART_image.data(), 1, size, f) != size) {
        CART_image.clear();
        return CART_BAD_FORMAT;
    }
    // The type is set only once the whole image is in memory, because CART_Start rejects a type
    // whose size differs from the image.
    CART_type = static_cast<int>(type);
    CART_Start();
    // The cartridge is already running at this point; a wrong checksum changes the result but does
    // not undo the insertion.
    return readBigEndian(header + 8) == CART_Checksum(CART_image.data(), size) ? 0 : CART_BAD_CHECKSUM;
}

// A raw image carries no type, so the size has to decide. 4 KB fits only type 20 and starts at
// once. 32 KB fits types 4, 5, 12, 22, 27 and 33, so type 4 is set provisionally and 32 is
// returned without starting. An empty file matches no type and is a bad format.
int readRawImage(FILE *f, long length, const char *path)
{
    int kb = static_cast<int>(length / static_cast<long>(KB));
    int first = CART_NONE, count = 0;
    for (int t = 1; t <= CART_LAST_TYPE; t++) {
        if (CART_types[t].sizeKb == kb) {
            if (!count)
                first = t;
            count++;
        }
    }
    if (!count) {
        Log_Print("Cartridge %s: no cartridge type has %ld bytes", path, length);
        return CART_BAD_FORMAT;
    }
    std::size_t size = static_cast<std::size_t>(kb) * KB;
    if (!allocateImage(size))
        return CART_BAD_FORMAT;
    if (std::fread(CART_image.data(), 1, size, f) != size) {
        CART_image.clear();
        return CART_BAD_FORMAT;
    }
    CART_type = first;
    // CART_Start is left to the caller here, after the choice of type; until then the empty
    // mapping made by CART_Remove stays.
    if (count > 1)
        return kb;
    CART_Start();
    return 0;
}

} // namespace

// A plain sum of unsigned bytes, 0 for an empty buffer. Even 1 MB of 0xFF adds up to 267,386,880,
// so the 32-bit sum does not wrap for any size in the table.
uint32_t CART_Checksum(const uint8_t *buffer, std::size_t length)
{
    uint32_t sum = 0;
    for (std::size_t i = 0; i < length; i++)
        sum += buffer[i];
    return sum;
}

int CART_Insert(const char *path)
{
    // The old cartridge goes before the new file is opened, so a failed insertion leaves the
    // machine without one.
    CART_Remove();
    FILE *f = path ? std::fopen(Morvante_ImagePath(path).c_str(), "rb") : nullptr;
    if (!f)
        return CART_CANT_OPEN;
    CART_path = path;
    long length = fileLength(f);
    int result;
    // Every image size is a whole number of KB, so the 16-byte header gives a CART file away: 8208
    // % 1024 is 16, while a raw 8 KB file leaves 0.
    if (length < 0)
        result = CART_CANT_OPEN;
    else if (length % static_cast<long>(KB) != 0)
        result = readCartFile(f, length, path);
    else
        result = readRawImage(f, length, path);
    std::fclose(f);
    return result;
}

// The image and type are cleared before CART_Start, which then sees type None and builds the
// mapping without a cartridge.
void CART_Remove()
{
    REWIND_Clear();
    CART_image.clear();
    CART_image.shrink_to_fit();
    CART_type = CART_NONE;
    CART_Start();
}

// Builds the power-on mapping from CART_type and CART_image, and is needed again whenever either
// is changed from outside, as after an ambiguous raw image. It resets the bank but does not reload
// the file.
void CART_Start()
{
    // A type chosen for an image of another size (a stale remembered type)
    // would map bytes the image does not have.
    if (CART_type < 0 || CART_type > CART_LAST_TYPE ||
        (CART_type != CART_NONE && CART_image.size() != static_cast<std::size_t>(CART_types[CART_type].sizeKb) * KB)) {
        if (CART_type != CART_NONE)
            Log_Print("Cartridge type %d does not fit an image of %zu bytes", CART_type, CART_image.size());
        CART_type = CART_NONE;
    }
    CART_bank = 0;
    if (is5200()) {
        start5200();
        return;
    }
    // A 5200 image does not fit a computer's address layout, so the machine starts as if the slot
    // were empty; image and type are kept.
    if (CART_type != CART_NONE && CART_types[CART_type].is5200) {
        startNone();
        return;
    }
    startComputer();
}

// Only the low address byte matters, and the result is 0xFF whether or not a bank was switched.
// Types that switch by written value or by written address fall through to the default, so a read
// leaves them alone.
uint8_t CART_Access(uint16_t address)
{
    int a = address & 0xFF;
    const CartTypeInfo &t = info();
    switch (t.scheme) {
    case CartScheme::Oss034M: {
        // By the low three address bits; 2 and 6 leave the bank as it is.
        static constexpr int KEEP = -2;
        // Bit 3 wins over the table and switches off. Otherwise $D503 gives bank 1 and $D504 bank
        // 2. KEEP must differ from BANK_OFF; it is replaced by the current bank, so switchOss
        // returns at once, even while the cartridge is off.
        static constexpr int OSS_034M_BANK[8] = {0, 0, KEEP, 1, 2, 2, KEEP, 1};
        int b = (a & 0x08) ? BANK_OFF : OSS_034M_BANK[a & 0x07];
        switchOss(b == KEEP ? CART_bank : b, 0x3000);
        break;
    }
    case CartScheme::OssM091: {
        // The mask 0x09 leaves only the indexes 0, 1, 8 and 9, for bank 1, bank 3, off and bank 2;
        // the other entries just fill the array. Bank 0 is the fixed part at $B000.
        static constexpr int OSS_M091_BANK[16] = {1, 3, 0, 0, 0, 0, 0, 0, BANK_OFF, 2};
        switchOss(OSS_M091_BANK[a & 0x09], 0);
        break;
    }
    case CartScheme::Db:
        switchFixed(a & t.bankMask, lastBankOffset());
        break;
    case CartScheme::Williams:
        // Address bit 3 switches off and the bits below it choose the bank: $D502 maps bank 2,
        // $D50A switches off.
        switchA000(a & t.bankMask, a & 0x08);
        break;
    case CartScheme::Express:
        // The inverted low bits run the banks backwards: for select page 0x70, $D570 maps bank 7
        // and $D577 bank 0. Accesses with another high nibble are ignored.
        if ((a & 0xF0) == t.selectPage)
            switchA000(~a & t.bankMask, a & 0x08);
        break;
    case CartScheme::Phoenix:
        // No select value brings these types back; the mapping returns with the next CART_Start.
        MEMORY_UnmapCartA000();
        CART_bank = BANK_OFF;
        break;
    case CartScheme::Blizzard:
        unmapBoth();
        CART_bank = BANK_OFF;
        break;
    default:
        break;
    }
    return 0xFF;
}

// The schemes listed here use the value or address of a write. The rest do not care about the
// direction of the access, so they are passed on to CART_Access.
void CART_Write(uint16_t address, uint8_t value)
{
    int a = address & 0xFF;
    const CartTypeInfo &t = info();
    switch (t.scheme) {
    case CartScheme::Xegs:
        switchFixed(value & t.bankMask, lastBankOffset());
        break;
    case CartScheme::MegaCart:
        switch16K(value & t.bankMask);
        break;
    case CartScheme::Atrax:
        switchA000(value & t.bankMask, value & 0x80);
        break;
    case CartScheme::Atarimax1: {
        // Seen every $40 bytes; the upper half of each is not the cartridge's.
        int b = a & 0x3F;
        // $D545 becomes 0x05 and maps bank 5; $D550 becomes 0x10 and switches off; $D560 becomes
        // 0x20 and is ignored.
        if (b < 0x20)
            switchA000(b & t.bankMask, b & 0x10);
        break;
    }
    case CartScheme::Atarimax8:
        switchA000(a & t.bankMask, a & 0x80);
        break;
    default:
        CART_Access(address);
        break;
    }
}

// The first window uses the first 16 KB of the image, at $4000 on the 5200 and at $8000 on the
// computers. CART_type has a single scheme, so at most one of the two tests holds.
void CART_BountyBob1(uint16_t address)
{
    if (bountyBobActive(CartScheme::BountyBob5200))
        bountyBob(address, 0x4000, 0);
    else if (bountyBobActive(CartScheme::BountyBob))
        bountyBob(address, 0x8000, 0);
}

// The second window draws on the next 16 KB: $9FF7 selects its bank 1, image offset 0x4000 +
// 0x1000 = 0x5000.
void CART_BountyBob2(uint16_t address)
{
    if (bountyBobActive(CartScheme::BountyBob5200))
        bountyBob(address, 0x5000, 16 * KB);
    else if (bountyBobActive(CartScheme::BountyBob))
        bountyBob(address, 0x9000, 16 * KB);
}

// For 40 KB the result is type 7 on the 5200 and type 18 elsewhere; a size without a match gives
// an empty list.
std::vector<int> CART_TypesForSize(int sizeKb, bool machine5200)
{
    std::vector<int> types;
    for (int t = 1; t <= CART_LAST_TYPE; t++)
        if (CART_types[t].sizeKb == sizeKb && CART_types[t].is5200 == machine5200)
            types.push_back(t);
    return types;
}

bool CART_ReadRom(const char *path, std::vector<uint8_t> &image)
{
    image.clear();
    FILE *f = path ? std::fopen(path, "rb") : nullptr;
    if (!f)
        return false;
    bool ok = true;
    std::vector<uint8_t> buffer;
    try {
        // The limit is one byte more than 1 MB, so a longer file comes back as 1048577 bytes, a
        // size no type has, and is refused by the conversion instead of being cut to fit.
        buffer.resize(CART_ROM_READ_LIMIT);
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    if (ok) {
        std::size_t got = std::fread(buffer.data(), 1, buffer.size(), f);
        // A short read is the normal case, since the buffer is larger than the usual file; only a
        // stream error counts as failure.
        ok = !std::ferror(f);
        buffer.resize(got);
        image.swap(buffer);
    }
    std::fclose(f);
    return ok;
}

std::string CART_CartFileName(const std::string &romPath)
{
    std::size_t slash = romPath.find_last_of('/');
    std::size_t dot = romPath.find_last_of('.');
    // A dot before the last slash belongs to a directory: "roms.v1/game" becomes
    // "roms.v1/game.car" rather than losing part of its path.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return romPath + ".car";
    return romPath.substr(0, dot) + ".car";
}

// The image size is not compared with the type here; CART_ConvertRomToCart does that first, and
// another caller has to do the same.
bool CART_WriteCartFile(const char *path, int type, const std::vector<uint8_t> &image)
{
    if (type < 1 || type > CART_LAST_TYPE)
        return false;
    // The initialiser zeroes the remaining bytes, which gives the header its four closing zero
    // bytes.
    uint8_t header[CART_HEADER_SIZE] = {'C', 'A', 'R', 'T'};
    putBigEndian(header + 4, static_cast<uint32_t>(type));
    putBigEndian(header + 8, CART_Checksum(image.data(), image.size()));
    AtomicFile out;
    if (!ATOMICFILE_Begin(out, path))
        return false;
    bool ok = std::fwrite(header, 1, sizeof header, out.file) == sizeof header &&
              std::fwrite(image.data(), 1, image.size(), out.file) == image.size();
    // Called after a failed write as well, so the file helper learns the outcome and can finish
    // either way.
    return ATOMICFILE_Commit(out, ok);
}

int CART_ConvertRomToCart(const char *romPath, int type, const char *cartPath)
{
    std::vector<uint8_t> image;
    if (!CART_ReadRom(romPath, image)) {
        Log_Print("Error reading the ROM image file!");
        return -1;
    }
    if (type < 1 || type > CART_LAST_TYPE ||
        image.size() != static_cast<std::size_t>(CART_types[type].sizeKb) * KB) {
        Log_Print("Cartridge %s: %zu bytes do not make a %s", romPath, image.size(),
                  type >= 1 && type <= CART_LAST_TYPE ? CART_types[type].name : "cartridge");
        // The type may be the very thing that was out of range, so it is tested again before its
        // name is looked up.
        return -2;
    }
    if (!CART_WriteCartFile(cartPath, type, image)) {
        Log_Print("Error saving the CART image file!");
        return -3;
    }
    return 0;
}

void CART_StateExtension(StateIo &io)
{
    // Loading goes into copies, so a failed read or a state of another type leaves the live values
    // untouched. Only the bank number is taken over; nothing is mapped or copied here.
    int type = CART_type, bank = CART_bank;
    io.i32(type);
    io.i32(bank);
    if (io.loading() && !io.failed() && type == CART_type)
        CART_bank = bank;
}
