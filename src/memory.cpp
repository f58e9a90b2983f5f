/*
 * Keeps the 64 KB the CPU sees as one flat array and maps ROM, extended banks and cartridge
 * windows by copying bytes in and out of it. RAM about to be covered is first saved in a buffer
 * for that area, and MEMORY_attr is changed to match. MEMORY_SetupForMachine builds the map and
 * cold-starts the machine; from then on PORTB changes and the cartridge map calls alter it, with
 * the mapped flags and MEMORY_xeBank recording what is showing. Accesses to hardware pages are
 * passed on to the chips, and the state and map functions copy all this out and back.
 */
#include "memory.h"

#include <cstdlib>
#include <cstring>

#include "antic.h"
#include "atari.h"
#include "cartridge.h"
#include "cpu.h"
#include "gtia.h"
#include "log.h"
#include "pia.h"
#include "pokey.h"
#include "rtime.h"
#include "state.h"

uint8_t MEMORY_space[65536];
// One attribute for each address: RAM, ROM or hardware. It must follow each change of what
// MEMORY_space shows, since MEMORY_CopyToMem relies on it to protect ROM.
uint8_t MEMORY_attr[65536];
// Laid out like $C000-$FFFF. The $D000-$D7FF part, where the chips leave no RAM to save, holds the
// RAM under the self-test at $5000 instead.
uint8_t MEMORY_underOs[16384];
uint8_t MEMORY_underBasic[8192];
uint8_t MEMORY_underCart8000[8192];
uint8_t MEMORY_underCartA000[8192];
// Bank 0 is the base RAM of $4000-$7FFF, parked here while another bank shows; the expansion's own
// banks start at 1. The copy of the bank now showing is out of date until it is swapped out.
uint8_t *MEMORY_extRam;
std::size_t MEMORY_extRamSize;
int MEMORY_xeBank;
// A counter raised by MEMORY_SetAttr, a bank switch, machine set-up and loading a map, so a reader
// can notice a change by comparing values.
uint32_t MEMORY_mapChanges;
// While set, the state sections omit the attributes, the hidden RAM and the extended RAM;
// MEMORY_SaveMap and MEMORY_LoadMap carry those instead.
bool MEMORY_stateLeavesOutMap;
bool MEMORY_selfTestMapped;
bool MEMORY_cart8000Mapped;
bool MEMORY_cartA000Mapped;
// What ANTIC sees at $4000-$7FFF when that differs from the CPU's view; null when both see the
// same bytes.
const uint8_t *ANTIC_xe_window;

namespace {
constexpr std::size_t BANK_SIZE = 0x4000;

// The hardware pages, by the address's high byte: the computers' chips at
// $D0-$D5, the 5200's GTIA at $C0 and POKEY at $E8 (and $EB), and the
// Bounty Bob cartridges' bank selects at the top of their windows.
constexpr int PAGE_GTIA = 0xD0, PAGE_GTIA_5200 = 0xC0;
constexpr int PAGE_POKEY = 0xD2, PAGE_POKEY_5200 = 0xE8, PAGE_POKEY_5200_MIRROR = 0xEB;
constexpr int PAGE_PIA = 0xD3, PAGE_ANTIC = 0xD4, PAGE_CARTRIDGE = 0xD5;
constexpr int PAGE_BOUNTY_1_5200 = 0x4F, PAGE_BOUNTY_1 = 0x8F, PAGE_BOUNTY_2_5200 = 0x5F, PAGE_BOUNTY_2 = 0x9F;

// RAM exists under these areas only above these sizes (KB).
constexpr int RAM_UNDER_OS = 48;
constexpr int RAM_AT_A000 = 40;
constexpr int RAM_AT_8000 = 32;
constexpr int RAM_AT_5000 = 20;

// Offsets inside the 16 KB layouts ($C000-$FFFF) of the OS image and MEMORY_underOs.
constexpr int OFFSET_C000 = 0x0000;
constexpr int OFFSET_SELFTEST = 0x1000;   // $5000-$57FF in RAM, $D000-$D7FF in the OS image
constexpr int OFFSET_D800 = 0x1800;

// The PORTB bits that pick the extended bank, highest first (-1 ends the
// list), and whether ANTIC can be given a view of its own.
struct BankBits {
    RamScheme scheme;
    int bits[7];
    bool anticView;
};
constexpr BankBits BANK_BITS[] = {
    {RamScheme::Xe130, {3, 2, -1}, true},
    {RamScheme::Rambo, {6, 5, 3, 2, -1}, false},
    {RamScheme::CompyShop, {7, 6, 3, 2, -1}, true},
    {RamScheme::Ext576, {6, 5, 3, 2, 1, -1}, false},
    {RamScheme::Ext1088, {7, 6, 5, 3, 2, 1, -1}, false},
};

// Null for a scheme without an entry, meaning no extended banks; callers test for it.
const BankBits *bankBits(RamScheme scheme)
{
    for (const BankBits &b : BANK_BITS)
        if (b.scheme == scheme)
            return &b;
    return nullptr;
}

// On the two largest expansions BASIC also goes when the CPU sees extended RAM.
bool isLargeBasicScheme()
{
    RamScheme scheme = Morvante_RamScheme();
    return scheme == RamScheme::Ext576 || scheme == RamScheme::Ext1088;
}

// Bank 0 is base RAM, chosen while bit 4 is set. Otherwise the listed bits are joined, highest
// first, and 1 is added to step over base RAM. On the Xe130 scheme 0xEB has bit 4 clear, bit 3 set
// and bit 2 clear: binary 10 is 2, so bank 3.
int bankFor(uint8_t v)
{
    const BankBits *b = bankBits(Morvante_RamScheme());
    if ((v & 0x10) || !b)
        return 0;
    int bank = 0;
    for (const int *bit = b->bits; *bit >= 0; bit++)
        bank = (bank << 1) | ((v >> *bit) & 1);
    return bank + 1;
}

// 0 when no XL/XE variant has this size, which MEMORY_InitialiseMachine takes as "no expansion".
std::size_t extRamBytesFor(int ramKb)
{
    const MachineVariant *v = Morvante_FindVariant(MT_XLXE, ramKb);
    return v ? static_cast<std::size_t>(v->extBanks) * BANK_SIZE : 0;
}

// Puts back what mapSelfTest covered. Up to 20 KB there is no RAM at $5000, so the area returns to
// 0xFF and stays read-only.
void removeSelfTest()
{
    if (!MEMORY_selfTestMapped)
        return;
    if (Morvante_ramSize > RAM_AT_5000) {
        std::memcpy(MEMORY_space + 0x5000, MEMORY_underOs + OFFSET_SELFTEST, 0x800);
        MEMORY_SetAttr(0x5000, 0x57FF, MEMORY_RAM);
    } else {
        MEMORY_Fill(0x5000, 0x57FF, 0xFF);
    }
    MEMORY_selfTestMapped = false;
}

// Must not run while the self-test is already mapped: the ROM bytes would be saved over the hidden
// RAM. The caller checks the flag.
void mapSelfTest()
{
    if (Morvante_ramSize > RAM_AT_5000) {
        std::memcpy(MEMORY_underOs + OFFSET_SELFTEST, MEMORY_space + 0x5000, 0x800);
        MEMORY_SetAttr(0x5000, 0x57FF, MEMORY_ROM);
    }
    std::memcpy(MEMORY_space + 0x5000, Morvante_osImage + OFFSET_SELFTEST, 0x800);
    MEMORY_selfTestMapped = true;
}

// Leaves out $D000-$D7FF, where the chips sit; that part of the image is the self-test, which
// appears at $5000.
void copyOsIntoSpace()
{
    std::memcpy(MEMORY_space + 0xC000, Morvante_osImage + OFFSET_C000, 0x1000);
    std::memcpy(MEMORY_space + 0xD800, Morvante_osImage + OFFSET_D800, 0x2800);
}

// Bit 1 set turns BASIC off. With 0xED, bit 1 and bit 4 are both clear: BASIC shows on most
// schemes but is off on Ext576 and Ext1088.
bool basicOffFor(uint8_t v)
{
    return (v & 0x02) || (isLargeBasicScheme() && !(v & 0x10));
}

// PORTB as the memory map sees it: output bits, input pins as 1.
uint8_t effectivePortB() { return PIA_portb | PIA_portbInputMask; }
}

// Both ends are included, so $A000 to $BFFF is 0x2000 bytes; `from` must not lie above `to`.
// Attributes are ignored, so ROM areas are filled too.
void MEMORY_Fill(uint16_t from, uint16_t to, uint8_t value)
{
    std::memset(MEMORY_space + from, value, static_cast<std::size_t>(to - from) + 1);
}

void MEMORY_SetAttr(uint16_t from, uint16_t to, uint8_t attr)
{
    MEMORY_mapChanges++;
    std::memset(MEMORY_attr + from, attr, static_cast<std::size_t>(to - from) + 1);
}

bool MEMORY_AnticHasOwnView()
{
    const BankBits *b = bankBits(Morvante_RamScheme());
    return b && b->anticView;
}

// Makes the extended RAM fit the current RAM size: freed when none is wanted, kept when the size
// is unchanged, otherwise replaced by a zeroed block. If the allocation fails, the machine itself
// drops to 64 KB, so the RAM size may differ after the call.
void MEMORY_InitialiseMachine()
{
    MEMORY_mapChanges++;
    std::size_t wanted = extRamBytesFor(Morvante_ramSize);
    if (wanted == 0) {
        std::free(MEMORY_extRam);
        MEMORY_extRam = nullptr;
        MEMORY_extRamSize = 0;
        return;
    }
    // A reboot with the same size keeps the expansion's contents.
    if (MEMORY_extRam && MEMORY_extRamSize == wanted)
        return;
    std::free(MEMORY_extRam);
    MEMORY_extRam = static_cast<uint8_t *>(std::calloc(wanted, 1));
    if (!MEMORY_extRam) {
        Log_Print("MEMORY_InitialiseMachine: Out of memory! Switching to 64 KB mode");
        MEMORY_extRamSize = 0;
        Morvante_ramSize = 64;
        return;
    }
    MEMORY_extRamSize = wanted;
}

void MEMORY_SetupForMachine()
{
    MEMORY_mapChanges++;
    // The flags are simply reset, with no unmapping, because the code below rebuilds the address
    // space from scratch.
    ANTIC_xe_window = nullptr;
    MEMORY_xeBank = 0;
    MEMORY_selfTestMapped = false;
    MEMORY_cart8000Mapped = false;
    MEMORY_cartA000Mapped = false;
    switch (Morvante_machineType) {
    case MT_OSA:
    case MT_OSB: {
        std::memcpy(MEMORY_space + 0xD800, Morvante_osImage, 0x2800);
        Morvante_PatchOS();
        int ramTop = Morvante_ramSize * 1024;
        std::memset(MEMORY_space, 0, static_cast<std::size_t>(ramTop));
        std::memset(MEMORY_attr, MEMORY_RAM, static_cast<std::size_t>(ramTop));
        // 52 KB reaches $CFFF exactly and leaves no gap. With 48 KB, ramTop is $C000 and
        // $C000-$CFFF reads 0xFF and refuses writes.
        if (Morvante_ramSize < 52) {
            MEMORY_Fill(static_cast<uint16_t>(ramTop), 0xCFFF, 0xFF);
            MEMORY_SetAttr(static_cast<uint16_t>(ramTop), 0xCFFF, MEMORY_ROM);
        }
        MEMORY_SetAttr(0xD000, 0xD7FF, MEMORY_HARDWARE);
        MEMORY_SetAttr(0xD800, 0xFFFF, MEMORY_ROM);
        break;
    }
    case MT_XLXE:
        copyOsIntoSpace();
        Morvante_PatchOS();
        if (Morvante_ramSize == 16) {
            MEMORY_Fill(0x0000, 0x3FFF, 0x00);
            MEMORY_SetAttr(0x0000, 0x3FFF, MEMORY_RAM);
            MEMORY_Fill(0x4000, 0xBFFF, 0xFF);
            // This range runs on to $CFFF because it covers both the empty area and the OS ROM at
            // $C000.
            MEMORY_SetAttr(0x4000, 0xCFFF, MEMORY_ROM);
        } else {
            MEMORY_Fill(0x0000, 0xBFFF, 0x00);
            MEMORY_SetAttr(0x0000, 0xBFFF, MEMORY_RAM);
            MEMORY_SetAttr(0xC000, 0xCFFF, MEMORY_ROM);
        }
        MEMORY_SetAttr(0xD000, 0xD7FF, MEMORY_HARDWARE);
        MEMORY_SetAttr(0xD800, 0xFFFF, MEMORY_ROM);
        break;
    case MT_5200:
        std::memcpy(MEMORY_space + 0xF800, Morvante_osImage, 0x800);
        // Patching refuses the 5200 (and says so); it never changes its BIOS.
        Morvante_PatchOS();
        MEMORY_Fill(0x0000, 0xF7FF, 0x00);
        MEMORY_SetAttr(0x0000, 0x3FFF, MEMORY_RAM);
        MEMORY_SetAttr(0x4000, 0xFFFF, MEMORY_ROM);
        // The chip pages are cut out of the ROM range just set, so this has to come after it.
        for (int page : {PAGE_GTIA_5200, PAGE_ANTIC, PAGE_POKEY_5200, PAGE_POKEY_5200_MIRROR})
            MEMORY_SetAttr(static_cast<uint16_t>(page << 8), static_cast<uint16_t>((page << 8) | 0xFF),
                           MEMORY_HARDWARE);
        break;
    }
    // The expansion is settled before the cold start, since a failed allocation changes the RAM
    // size the machine starts with.
    MEMORY_InitialiseMachine();
    Morvante_ColdStart();
}

// The high byte alone picks the chip, for computers and the 5200 alike. GTIA's 32 registers and
// PIA's 4 repeat through their pages by masking: $D01F and $D03F both read GTIA register 0x1F.
// Pages without a chip read 0xFF.
uint8_t MEMORY_HwGetByte(uint16_t address)
{
    switch (address >> 8) {
    case PAGE_GTIA_5200:
    case PAGE_GTIA:
        return GTIA_ReadRegister(address & 0x1F);
    case PAGE_POKEY:
    case PAGE_POKEY_5200:
    case PAGE_POKEY_5200_MIRROR:
        return POKEY_ReadRegister(address);
    case PAGE_PIA:
        return PIA_ReadRegister(address & 0x03);
    case PAGE_ANTIC:
        return ANTIC_ReadRegister(address);
    case PAGE_CARTRIDGE:
        // With the clock enabled, its two addresses are answered before the cartridge is told of
        // the access. Other reads in the page pass the address to the cartridge and return 0xFF.
        if (RTIME_enabled && (address == 0xD5B8 || address == 0xD5B9))
            return RTIME_GetByte();
        CART_Access(address);
        return 0xFF;
    case PAGE_BOUNTY_1_5200:
    case PAGE_BOUNTY_1:
        CART_BountyBob1(address);
        return 0;
    case PAGE_BOUNTY_2_5200:
    case PAGE_BOUNTY_2:
        CART_BountyBob2(address);
        return 0;
    default:
        return 0xFF;
    }
}

// Mirrors MEMORY_HwGetByte. On the Bounty Bob pages the address alone matters, so the written
// value is dropped.
void MEMORY_HwPutByte(uint16_t address, uint8_t value)
{
    switch (address >> 8) {
    case PAGE_GTIA_5200:
    case PAGE_GTIA:
        GTIA_WriteRegister(address & 0x1F, value);
        break;
    case PAGE_POKEY:
    case PAGE_POKEY_5200:
    case PAGE_POKEY_5200_MIRROR:
        POKEY_WriteRegister(address, value);
        break;
    case PAGE_PIA:
        PIA_WriteRegister(address & 0x03, value);
        break;
    case PAGE_ANTIC:
        ANTIC_WriteRegister(address, value);
        break;
    case PAGE_CARTRIDGE:
        if (RTIME_enabled && (address == 0xD5B8 || address == 0xD5B9))
            RTIME_PutByte(value);
        else
            CART_Write(address, value);
        break;
    case PAGE_BOUNTY_1_5200:
    case PAGE_BOUNTY_1:
        CART_BountyBob1(address);
        break;
    case PAGE_BOUNTY_2_5200:
    case PAGE_BOUNTY_2:
        CART_BountyBob2(address);
        break;
    default:
        break;
    }
}

// Applies a PORTB change from `old` to `v` in four steps. Extended RAM goes first, because it may
// have to remove the self-test that lies inside the bank window; the self-test goes last, because
// it depends on the OS ROM being on and covers whichever RAM the earlier steps left at $5000.
void MEMORY_HandlePortB(uint8_t v, uint8_t old)
{
    // 1. Extended RAM.
    if (Morvante_ramSize > 64 && MEMORY_extRam) {
        int bank = bankFor(v);
        // A bank beyond the allocated expansion falls back to base RAM, which keeps the copies
        // below inside the block.
        if (static_cast<std::size_t>(bank) * BANK_SIZE >= MEMORY_extRamSize)
            bank = 0;
        const RamScheme scheme = Morvante_RamScheme();
        const bool compy = scheme == RamScheme::CompyShop;
        // The self-test at $5000-$57FF lies inside the $4000-$7FFF window. Left in place during a
        // switch, its ROM bytes would be stored in the outgoing bank, and the RAM saved from that
        // bank would later be put back into another.
        if (MEMORY_selfTestMapped && (bank != MEMORY_xeBank || (compy && !(v & 0x20))))
            removeSelfTest();
        if (bank != MEMORY_xeBank) {
            MEMORY_mapChanges++;
            // The outgoing bank is stored before the incoming one is copied over it, otherwise the
            // CPU's writes to it would be lost.
            std::memcpy(MEMORY_extRam + static_cast<std::size_t>(MEMORY_xeBank) * BANK_SIZE,
                        MEMORY_space + 0x4000, BANK_SIZE);
            std::memcpy(MEMORY_space + 0x4000, MEMORY_extRam + static_cast<std::size_t>(bank) * BANK_SIZE,
                        BANK_SIZE);
            MEMORY_xeBank = bank;
        }
        // Bit 4 clear gives the CPU extended RAM and bit 5 clear gives it to ANTIC. A separate
        // window is needed only when the two differ.
        if (const BankBits *b = bankBits(scheme); b && b->anticView) {
            bool cpuExt = !(v & 0x10);
            bool anticExt = !(v & 0x20);
            // bankFor answers 0 while bit 4 is set, so that bit is cleared to learn ANTIC's bank:
            // 0xDB becomes 0xCB, which is bank 3 on Xe130. In the opposite case ANTIC gets bank 0,
            // where the base RAM was parked by the switch above.
            if (!cpuExt && anticExt)
                ANTIC_xe_window = MEMORY_extRam + static_cast<std::size_t>(bankFor(v & ~0x10)) * BANK_SIZE;
            else if (cpuExt && !anticExt)
                ANTIC_xe_window = MEMORY_extRam;
            else
                ANTIC_xe_window = nullptr;
        }
    }

    // 2. OS ROM.
    if ((v ^ old) & 0x01) {
        if (v & 0x01) {
            if (Morvante_ramSize > RAM_UNDER_OS) {
                std::memcpy(MEMORY_underOs + OFFSET_C000, MEMORY_space + 0xC000, 0x1000);
                std::memcpy(MEMORY_underOs + OFFSET_D800, MEMORY_space + 0xD800, 0x2800);
                MEMORY_SetAttr(0xC000, 0xCFFF, MEMORY_ROM);
                MEMORY_SetAttr(0xD800, 0xFFFF, MEMORY_ROM);
            }
            // The ROM is copied in afresh each time it returns, so the patches are applied again
            // after it.
            copyOsIntoSpace();
            Morvante_PatchOS();
        } else {
            if (Morvante_ramSize <= RAM_UNDER_OS) {
                MEMORY_Fill(0xC000, 0xCFFF, 0xFF);
                MEMORY_Fill(0xD800, 0xFFFF, 0xFF);
            } else {
                std::memcpy(MEMORY_space + 0xC000, MEMORY_underOs + OFFSET_C000, 0x1000);
                std::memcpy(MEMORY_space + 0xD800, MEMORY_underOs + OFFSET_D800, 0x2800);
                MEMORY_SetAttr(0xC000, 0xCFFF, MEMORY_RAM);
                MEMORY_SetAttr(0xD800, 0xFFFF, MEMORY_RAM);
            }
            // The self-test is part of the OS ROM, so it goes when the OS does.
            removeSelfTest();
        }
    }

    // 3. BASIC, unless a cartridge holds $A000-$BFFF.
    if (!MEMORY_cartA000Mapped) {
        bool offNow = basicOffFor(v);
        // Compares the outcome rather than bit 1, because on the two largest expansions bit 4 can
        // also switch BASIC. Without a change nothing is copied, so the saved RAM stays intact.
        if (offNow != basicOffFor(old)) {
            if (!offNow) {
                if (Morvante_ramSize > RAM_AT_A000) {
                    std::memcpy(MEMORY_underBasic, MEMORY_space + 0xA000, 0x2000);
                    MEMORY_SetAttr(0xA000, 0xBFFF, MEMORY_ROM);
                }
                std::memcpy(MEMORY_space + 0xA000, Morvante_basicImage, 0x2000);
            } else if (Morvante_ramSize > RAM_AT_A000) {
                std::memcpy(MEMORY_space + 0xA000, MEMORY_underBasic, 0x2000);
                MEMORY_SetAttr(0xA000, 0xBFFF, MEMORY_RAM);
            } else {
                MEMORY_Fill(0xA000, 0xBFFF, 0xFF);
            }
        }
    }

    // 4. Self-test ROM.
    if (v & 0x80) {
        removeSelfTest();
    } else if (!MEMORY_selfTestMapped && (v & 0x01)) {
        bool allowed = true;
        const RamScheme scheme = Morvante_RamScheme();
        // CompyShop and Ext1088 also use bit 7 to pick a bank. A clear bit 7 therefore means
        // self-test only while base RAM is selected, on CompyShop for both the CPU and ANTIC.
        if (scheme == RamScheme::CompyShop && (v & 0x30) != 0x30)
            allowed = false;
        if (scheme == RamScheme::Ext1088 && !(v & 0x10))
            allowed = false;
        if (allowed)
            mapSelfTest();
    }
}

// Saves the RAM and marks the window read-only, but writes no cartridge bytes into it. A second
// call does nothing, or the cartridge's bytes would replace the saved RAM. Up to 32 KB there is no
// RAM here to save.
void MEMORY_MapCart8000()
{
    if (MEMORY_cart8000Mapped)
        return;
    if (Morvante_ramSize > RAM_AT_8000) {
        std::memcpy(MEMORY_underCart8000, MEMORY_space + 0x8000, 0x2000);
        MEMORY_SetAttr(0x8000, 0x9FFF, MEMORY_ROM);
    }
    MEMORY_cart8000Mapped = true;
}

// Restores the saved RAM, or 0xFF where the machine has none. Without the flag test, a stray call
// would copy an old buffer over live RAM.
void MEMORY_UnmapCart8000()
{
    if (!MEMORY_cart8000Mapped)
        return;
    if (Morvante_ramSize > RAM_AT_8000) {
        std::memcpy(MEMORY_space + 0x8000, MEMORY_underCart8000, 0x2000);
        MEMORY_SetAttr(0x8000, 0x9FFF, MEMORY_RAM);
    } else {
        MEMORY_Fill(0x8000, 0x9FFF, 0xFF);
    }
    MEMORY_cart8000Mapped = false;
}

void MEMORY_MapCartA000()
{
    if (MEMORY_cartA000Mapped)
        return;
    bool xl = Morvante_machineType == MT_XLXE;
    if (Morvante_ramSize > RAM_AT_A000) {
        // On the XL/XE the RAM is only there to save while BASIC is not showing.
        bool basicHidden = !xl || (PIA_portb & 0x02) || (isLargeBasicScheme() && !(PIA_portb & 0x10));
        if (basicHidden) {
            std::memcpy(MEMORY_underCartA000, MEMORY_space + 0xA000, 0x2000);
            MEMORY_SetAttr(0xA000, 0xBFFF, MEMORY_ROM);
        }
    }
    MEMORY_cartA000Mapped = true;
    if (xl)
        GTIA_TRIG[3] = 1;
}

// Decides afresh what shows at $A000: BASIC if PORTB now enables it on an XL/XE, else 0xFF up to
// 40 KB, else the saved RAM.
void MEMORY_UnmapCartA000()
{
    if (!MEMORY_cartA000Mapped)
        return;
    bool xl = Morvante_machineType == MT_XLXE;
    uint8_t portb = effectivePortB();
    bool basicVisible = xl && !(portb & 0x02) && ((portb & 0x10) || !isLargeBasicScheme());
    if (basicVisible) {
        std::memcpy(MEMORY_space + 0xA000, Morvante_basicImage, 0x2000);
    } else if (Morvante_ramSize <= RAM_AT_A000) {
        MEMORY_Fill(0xA000, 0xBFFF, 0xFF);
    } else {
        std::memcpy(MEMORY_space + 0xA000, MEMORY_underCartA000, 0x2000);
        MEMORY_SetAttr(0xA000, 0xBFFF, MEMORY_RAM);
    }
    MEMORY_cartA000Mapped = false;
    if (xl) {
        GTIA_TRIG[3] = 0;
        // Bit 2 of GRACTL turns on trigger latching, where a 0 is held, so the latch has to take
        // the new 0 as well.
        if (GTIA_GRACTL & 0x04)
            GTIA_TRIG_latch[3] = 0;
    }
}

// Addresses wrap from $FFFF to $0000. Bytes come straight from MEMORY_space, so reading a chip's
// page here does not touch its registers.
void MEMORY_CopyFromMem(uint16_t address, uint8_t *buffer, std::size_t length)
{
    for (std::size_t i = 0; i < length; i++)
        buffer[i] = MEMORY_space[static_cast<uint16_t>(address + i)];
}

// Bytes aimed at ROM or hardware are skipped silently, and the rest are still written; the address
// wraps as in MEMORY_CopyFromMem.
void MEMORY_CopyToMem(const uint8_t *buffer, uint16_t address, std::size_t length)
{
    for (std::size_t i = 0; i < length; i++) {
        uint16_t a = static_cast<uint16_t>(address + i);
        if (MEMORY_attr[a] == MEMORY_RAM)
            MEMORY_space[a] = buffer[i];
    }
}

// Copies 1024 bytes from the OS image, not from memory, so it works with the ROM switched off. The
// set is at $E000 on the computers: offset 0x2000 in the XL/XE image, which starts at $C000, and
// 0x0800 in the older one, which starts at $D800.
void MEMORY_GetCharset(uint8_t *buffer)
{
    if (Morvante_machineType == MT_5200)
        std::memcpy(buffer, Morvante_osImage, 1024);   // the BIOS's $F800
    else if (Morvante_machineType == MT_XLXE)
        std::memcpy(buffer, Morvante_osImage + 0x2000, 1024);
    else
        std::memcpy(buffer, Morvante_osImage + 0x0800, 1024);
}

namespace {
// 128 KB sections are padded to the size of a 320 KB one.
constexpr std::size_t EXT_RAM_320 = 17 * BANK_SIZE;

// The memory map and the RAM it hides, everything of memory but the 64 KB
// the CPU sees: the map copy holds them in this order.
template <class F> void forEachMapPart(F &&part)
{
    part(MEMORY_attr, sizeof MEMORY_attr);
    part(MEMORY_underBasic, sizeof MEMORY_underBasic);
    part(MEMORY_underOs, sizeof MEMORY_underOs);
    part(MEMORY_underCart8000, sizeof MEMORY_underCart8000);
    part(MEMORY_underCartA000, sizeof MEMORY_underCartA000);
    part(MEMORY_extRam, MEMORY_extRamSize);
}

// One of those parts in a state section, unless its owner keeps them apart.
template <class Io> void mapPart(Io &io, uint8_t *part, std::size_t size)
{
    if (!MEMORY_stateLeavesOutMap)
        io.bytes(part, size);
}

// One routine serves saving and loading, so both pass through the fields in the same order. The
// ROM images are included only when STATE_verbose is set, so it must have the same value on
// loading as on saving.
template <class Io> void syncMemory(Io &io)
{
    io.bytes(MEMORY_space, sizeof MEMORY_space);
    mapPart(io, MEMORY_attr, sizeof MEMORY_attr);
    if (Morvante_machineType == MT_XLXE) {
        if (STATE_verbose)
            io.bytes(Morvante_basicImage, sizeof Morvante_basicImage);
        mapPart(io, MEMORY_underBasic, sizeof MEMORY_underBasic);
        if (STATE_verbose)
            io.bytes(Morvante_osImage, sizeof Morvante_osImage);
        mapPart(io, MEMORY_underOs, sizeof MEMORY_underOs);
    }
    if (io.loading() && !MEMORY_stateLeavesOutMap)
        MEMORY_mapChanges++;
    if (Morvante_ramSize > 64 && !MEMORY_stateLeavesOutMap) {
        // The expansion must have its proper size before its contents are read into it.
        if (io.loading())
            MEMORY_InitialiseMachine();
        std::size_t size = extRamBytesFor(Morvante_ramSize);
        if (MEMORY_extRam && MEMORY_extRamSize == size)
            io.bytes(MEMORY_extRam, size);
        else
            io.skip(size);
        // Whatever the Xe130 size, the section fills 17 × 16 KB = 278528 bytes, so what follows
        // stays at a fixed distance.
        if (Morvante_RamScheme() == RamScheme::Xe130)
            io.skip(EXT_RAM_320 - size);
    }
}
}

void MEMORY_SaveState(StateIo &io) { syncMemory(io); }
void MEMORY_LoadState(StateIo &io) { syncMemory(io); }

// The RAM a cartridge covers and whether $8000 is covered; the fixed
// section knows only about $A000.
void MEMORY_StateExtension(StateIo &io)
{
    mapPart(io, MEMORY_underCart8000, sizeof MEMORY_underCart8000);
    mapPart(io, MEMORY_underCartA000, sizeof MEMORY_underCartA000);
    // Stored even when MEMORY_stateLeavesOutMap is set, since the map copy does not contain the
    // flag.
    io.flag(MEMORY_cart8000Mapped);
}

namespace {
// The fixed parts come to 106496 bytes; the extended RAM is added to that, so the total changes
// with the machine's RAM size.
std::size_t mapBytes()
{
    std::size_t total = 0;
    forEachMapPart([&](const uint8_t *, std::size_t size) { total += size; });
    return total;
}
}

// The buffer holds no header, and neither MEMORY_space, the mapped flags nor MEMORY_xeBank are in
// it; they have to be kept separately and restored together with it.
void MEMORY_SaveMap(std::vector<uint8_t> &buf)
{
    buf.resize(mapBytes());
    std::size_t at = 0;
    forEachMapPart([&](const uint8_t *part, std::size_t size) {
        // Without an expansion the last part is a null pointer of size 0, which memcpy must not be
        // given even for no bytes.
        if (size)
            std::memcpy(buf.data() + at, part, size);
        at += size;
    });
}

bool MEMORY_LoadMap(const std::vector<uint8_t> &buf)
{
    // A buffer from a machine with another amount of extended RAM is refused before anything is
    // overwritten. Only the size is compared, not the contents.
    if (mapBytes() != buf.size())
        return false;
    std::size_t at = 0;
    forEachMapPart([&](uint8_t *part, std::size_t size) {
        if (size)
            std::memcpy(part, buf.data() + at, size);
        at += size;
    });
    // The attributes were replaced without MEMORY_SetAttr, so the change has to be counted here.
    MEMORY_mapChanges++;
    return true;
}
