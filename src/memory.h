// The 64 KB address space as the CPU sees it, its attributes, and banking.
#pragma once
#include <cstdint>
#include <cstddef>
#include <vector>

class StateIo;

enum : uint8_t { MEMORY_RAM = 0, MEMORY_ROM = 1, MEMORY_HARDWARE = 2 };

extern uint8_t MEMORY_space[65536];
extern uint8_t MEMORY_attr[65536];
extern uint8_t MEMORY_underOs[16384];       // laid out as $C000-$FFFF
extern uint8_t MEMORY_underBasic[8192];
extern uint8_t MEMORY_underCart8000[8192];
extern uint8_t MEMORY_underCartA000[8192];
extern uint8_t *MEMORY_extRam;              // banks of 16 KB; bank 0 = saved main $4000-$7FFF
extern std::size_t MEMORY_extRamSize;
extern int MEMORY_xeBank;
extern bool MEMORY_selfTestMapped;
extern bool MEMORY_cart8000Mapped;
extern bool MEMORY_cartA000Mapped;

// The memory map and the RAM it hides (the attributes, the RAM under the
// OS, BASIC and cartridges, the XE banks) change seldom, so run-ahead keeps
// them apart from its snapshots. MEMORY_mapChanges counts their changes:
// every attribute change goes through MEMORY_SetAttr, every copy into the
// hidden RAM comes with one, and the XE bank switch counts itself. While
// MEMORY_stateLeavesOutMap is set the state sections leave them out.
extern uint32_t MEMORY_mapChanges;
extern bool MEMORY_stateLeavesOutMap;
void MEMORY_SaveMap(std::vector<uint8_t> &buf);
// False, changing nothing, when the copy is of another machine's sizes.
bool MEMORY_LoadMap(const std::vector<uint8_t> &buf);

// The 16 KB block ANTIC reads for $4000-$7FFF when it sees another bank
// than the CPU, or null.
extern const uint8_t *ANTIC_xe_window;

void MEMORY_SetupForMachine();
void MEMORY_InitialiseMachine();
// The 130XE and Compy Shop schemes can show ANTIC another bank than the CPU's.
bool MEMORY_AnticHasOwnView();
uint8_t MEMORY_HwGetByte(uint16_t address);
void MEMORY_HwPutByte(uint16_t address, uint8_t value);
void MEMORY_HandlePortB(uint8_t newValue, uint8_t oldValue);
void MEMORY_MapCart8000();
void MEMORY_UnmapCart8000();
void MEMORY_MapCartA000();
void MEMORY_UnmapCartA000();
void MEMORY_CopyFromMem(uint16_t address, uint8_t *buffer, std::size_t length);
void MEMORY_CopyToMem(const uint8_t *buffer, uint16_t address, std::size_t length);
void MEMORY_GetCharset(uint8_t *buffer);
void MEMORY_SaveState(StateIo &io);
void MEMORY_LoadState(StateIo &io);
void MEMORY_StateExtension(StateIo &io);

// Fill or mark a range [from, to] inclusive.
void MEMORY_Fill(uint16_t from, uint16_t to, uint8_t value);
void MEMORY_SetAttr(uint16_t from, uint16_t to, uint8_t attr);

// Data access with the attribute rules (used by the CPU's slow paths, the
// monitor and loaders).
inline uint8_t MEMORY_GetByte(uint16_t address)
{
    return MEMORY_attr[address] == MEMORY_HARDWARE ? MEMORY_HwGetByte(address) : MEMORY_space[address];
}
inline void MEMORY_PutByte(uint16_t address, uint8_t value)
{
    uint8_t a = MEMORY_attr[address];
    if (a == MEMORY_RAM)
        MEMORY_space[address] = value;
    else if (a == MEMORY_HARDWARE)
        MEMORY_HwPutByte(address, value);
}
