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
uint8_t MEMORY_attr[65536];
uint8_t MEMORY_underOs[16384];
uint8_t MEMORY_underBasic[8192];
uint8_t MEMORY_underCart8000[8192];
uint8_t MEMORY_underCartA000[8192];
uint8_t *MEMORY_extRam;
std::size_t MEMORY_extRamSize;
int MEMORY_xeBank;
uint32_t MEMORY_mapChanges;
bool MEMORY_stateLeavesOutMap;
bool MEMORY_selfTestMapped;
bool MEMORY_cart8000Mapped;
bool MEMORY_cartA000Mapped;
const uint8_t *ANTIC_xe_window;

namespace {
constexpr std::size_t BANK_SIZE = 0x4000;

// RAM exists under these areas only above these sizes (KB).
constexpr int RAM_UNDER_OS = 48;
constexpr int RAM_AT_A000 = 40;
constexpr int RAM_AT_8000 = 32;
constexpr int RAM_AT_5000 = 20;

// Offsets inside the 16 KB layouts ($C000-$FFFF) of the OS image and MEMORY_underOs.
constexpr int OFFSET_C000 = 0x0000;
constexpr int OFFSET_SELFTEST = 0x1000;   // $5000-$57FF in RAM, $D000-$D7FF in the OS image
constexpr int OFFSET_D800 = 0x1800;

bool isLargeBasicScheme() { return Morvante_ramSize == 576 || Morvante_ramSize == 1088; }

int bankFor(uint8_t v)
{
    if (v & 0x10)
        return 0;
    auto bit = [v](int n) { return (v >> n) & 1; };
    switch (Morvante_ramSize) {
    case 128: return ((bit(3) << 1) | bit(2)) + 1;
    case 320: return ((bit(6) << 3) | (bit(5) << 2) | (bit(3) << 1) | bit(2)) + 1;
    case 321: return ((bit(7) << 3) | (bit(6) << 2) | (bit(3) << 1) | bit(2)) + 1;
    case 576: return ((bit(6) << 4) | (bit(5) << 3) | (bit(3) << 2) | (bit(2) << 1) | bit(1)) + 1;
    case 1088:
        return ((bit(7) << 5) | (bit(6) << 4) | (bit(5) << 3) | (bit(3) << 2) | (bit(2) << 1) | bit(1)) + 1;
    default: return 0;
    }
}

std::size_t extRamBytesFor(int ramKb)
{
    int kb = ramKb == 321 ? 320 : ramKb;
    if (kb <= 64)
        return 0;
    return static_cast<std::size_t>((kb - 64) / 16 + 1) * BANK_SIZE;
}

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

void mapSelfTest()
{
    if (Morvante_ramSize > RAM_AT_5000) {
        std::memcpy(MEMORY_underOs + OFFSET_SELFTEST, MEMORY_space + 0x5000, 0x800);
        MEMORY_SetAttr(0x5000, 0x57FF, MEMORY_ROM);
    }
    std::memcpy(MEMORY_space + 0x5000, Morvante_osImage + OFFSET_SELFTEST, 0x800);
    MEMORY_selfTestMapped = true;
}

void copyOsIntoSpace()
{
    std::memcpy(MEMORY_space + 0xC000, Morvante_osImage + OFFSET_C000, 0x1000);
    std::memcpy(MEMORY_space + 0xD800, Morvante_osImage + OFFSET_D800, 0x2800);
}

bool basicOffFor(uint8_t v)
{
    return (v & 0x02) || (isLargeBasicScheme() && !(v & 0x10));
}

// PORTB as the memory map sees it: output bits, input pins as 1.
uint8_t effectivePortB() { return PIA_portb | PIA_portbInputMask; }
}

void MEMORY_Fill(uint16_t from, uint16_t to, uint8_t value)
{
    std::memset(MEMORY_space + from, value, static_cast<std::size_t>(to - from) + 1);
}

void MEMORY_SetAttr(uint16_t from, uint16_t to, uint8_t attr)
{
    MEMORY_mapChanges++;
    std::memset(MEMORY_attr + from, attr, static_cast<std::size_t>(to - from) + 1);
}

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
        for (int page : {0xC0, 0xD4, 0xE8, 0xEB})
            MEMORY_SetAttr(static_cast<uint16_t>(page << 8), static_cast<uint16_t>((page << 8) | 0xFF),
                           MEMORY_HARDWARE);
        break;
    }
    MEMORY_InitialiseMachine();
    Morvante_ColdStart();
}

uint8_t MEMORY_HwGetByte(uint16_t address)
{
    switch (address >> 8) {
    case 0xC0:
    case 0xD0:
        return GTIA_ReadRegister(address & 0x1F);
    case 0xD2:
    case 0xE8:
    case 0xEB:
        return POKEY_ReadRegister(address);
    case 0xD3:
        return PIA_ReadRegister(address & 0x03);
    case 0xD4:
        return ANTIC_ReadRegister(address);
    case 0xD5:
        if (RTIME_enabled && (address == 0xD5B8 || address == 0xD5B9))
            return RTIME_GetByte();
        CART_Access(address);
        return 0xFF;
    case 0x4F:
    case 0x8F:
        CART_BountyBob1(address);
        return 0;
    case 0x5F:
    case 0x9F:
        CART_BountyBob2(address);
        return 0;
    default:
        return 0xFF;
    }
}

void MEMORY_HwPutByte(uint16_t address, uint8_t value)
{
    switch (address >> 8) {
    case 0xC0:
    case 0xD0:
        GTIA_WriteRegister(address & 0x1F, value);
        break;
    case 0xD2:
    case 0xE8:
    case 0xEB:
        POKEY_WriteRegister(address, value);
        break;
    case 0xD3:
        PIA_WriteRegister(address & 0x03, value);
        break;
    case 0xD4:
        ANTIC_WriteRegister(address, value);
        break;
    case 0xD5:
        if (RTIME_enabled && (address == 0xD5B8 || address == 0xD5B9))
            RTIME_PutByte(value);
        else
            CART_Write(address, value);
        break;
    case 0x4F:
    case 0x8F:
        CART_BountyBob1(address);
        break;
    case 0x5F:
    case 0x9F:
        CART_BountyBob2(address);
        break;
    default:
        break;
    }
}

void MEMORY_HandlePortB(uint8_t v, uint8_t old)
{
    // 1. Extended RAM.
    if (Morvante_ramSize > 64 && MEMORY_extRam) {
        int bank = bankFor(v);
        if (static_cast<std::size_t>(bank) * BANK_SIZE >= MEMORY_extRamSize)
            bank = 0;
        bool compy = Morvante_ramSize == 321;
        if (MEMORY_selfTestMapped && (bank != MEMORY_xeBank || (compy && !(v & 0x20))))
            removeSelfTest();
        if (bank != MEMORY_xeBank) {
            MEMORY_mapChanges++;
            std::memcpy(MEMORY_extRam + static_cast<std::size_t>(MEMORY_xeBank) * BANK_SIZE,
                        MEMORY_space + 0x4000, BANK_SIZE);
            std::memcpy(MEMORY_space + 0x4000, MEMORY_extRam + static_cast<std::size_t>(bank) * BANK_SIZE,
                        BANK_SIZE);
            MEMORY_xeBank = bank;
        }
        if (Morvante_ramSize == 128 || compy) {
            bool cpuExt = !(v & 0x10);
            bool anticExt = !(v & 0x20);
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
            removeSelfTest();
        }
    }

    // 3. BASIC, unless a cartridge holds $A000-$BFFF.
    if (!MEMORY_cartA000Mapped) {
        bool offNow = basicOffFor(v);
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
        if (Morvante_ramSize == 321 && (v & 0x30) != 0x30)
            allowed = false;
        if (Morvante_ramSize == 1088 && !(v & 0x10))
            allowed = false;
        if (allowed)
            mapSelfTest();
    }
}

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
        if (GTIA_GRACTL & 0x04)
            GTIA_TRIG_latch[3] = 0;
    }
}

void MEMORY_CopyFromMem(uint16_t address, uint8_t *buffer, std::size_t length)
{
    for (std::size_t i = 0; i < length; i++)
        buffer[i] = MEMORY_space[static_cast<uint16_t>(address + i)];
}

void MEMORY_CopyToMem(const uint8_t *buffer, uint16_t address, std::size_t length)
{
    for (std::size_t i = 0; i < length; i++) {
        uint16_t a = static_cast<uint16_t>(address + i);
        if (MEMORY_attr[a] == MEMORY_RAM)
            MEMORY_space[a] = buffer[i];
    }
}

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
        if (io.loading())
            MEMORY_InitialiseMachine();
        std::size_t size = extRamBytesFor(Morvante_ramSize);
        if (MEMORY_extRam && MEMORY_extRamSize == size)
            io.bytes(MEMORY_extRam, size);
        else
            io.skip(size);
        if (Morvante_ramSize == 128)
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
    io.flag(MEMORY_cart8000Mapped);
}

namespace {
std::size_t mapBytes()
{
    std::size_t total = 0;
    forEachMapPart([&](const uint8_t *, std::size_t size) { total += size; });
    return total;
}
}

void MEMORY_SaveMap(std::vector<uint8_t> &buf)
{
    buf.resize(mapBytes());
    std::size_t at = 0;
    forEachMapPart([&](const uint8_t *part, std::size_t size) {
        if (size)
            std::memcpy(buf.data() + at, part, size);
        at += size;
    });
}

bool MEMORY_LoadMap(const std::vector<uint8_t> &buf)
{
    if (mapBytes() != buf.size())
        return false;
    std::size_t at = 0;
    forEachMapPart([&](uint8_t *part, std::size_t size) {
        if (size)
            std::memcpy(part, buf.data() + at, size);
        at += size;
    });
    MEMORY_mapChanges++;
    return true;
}
