// GTIA: players, missiles, priorities, collisions, console keys, triggers.
#pragma once
#include <cstdint>

class StateIo;

// Console keys held by the cold start: the value CONSOL returns for the next
// `GTIA_consoleHoldReads` reads.
extern uint8_t GTIA_consoleHold;
extern int GTIA_consoleHoldReads;
// Console keys as the input layer sets them: bit 0 START, 1 SELECT, 2 OPTION,
// 0 = pressed.
extern uint8_t GTIA_consoleKeys;
// TRIG3 on XL/XE: 1 while a cartridge occupies $A000-$BFFF.
extern uint8_t GTIA_TRIG[4];
extern uint8_t GTIA_TRIG_latch[4];
extern uint8_t GTIA_GRACTL;

// Collision cheat, set by the settings layer: while on, the register kinds
// selected in the mask read 0 (bit 0 player-player, 1 player-playfield,
// 2 missile-player, 3 missile-playfield).
extern bool GTIA_collisionCheat;
extern int GTIA_collisionCheatMask;

// Registers that ANTIC's player/missile DMA and renderers use directly.
extern uint8_t GTIA_GRAFP[4];
extern uint8_t GTIA_GRAFM;
extern uint8_t GTIA_VDELAY;
extern uint8_t GTIA_PRIOR;
extern uint8_t GTIA_COLPF[4];
extern uint8_t GTIA_COLBK;
extern uint8_t GTIA_COLPM[4];

// One byte per colour clock of the scanline: bits 0-3 players, 4-7 missiles.
// Padded so renderers may read whole words past colour clock 191.
constexpr int GTIA_OBJECT_LINE_SIZE = 256;
extern uint8_t GTIA_object_line[GTIA_OBJECT_LINE_SIZE];
extern bool GTIA_objects_present;

// Colour pairs addressed by (playfield class | priority code) / 2; classes
// 0 background, $80 COLPF0, $A0 COLPF1, $C0 COLPF2, $E0 COLPF3.
extern uint16_t GTIA_colour_table[128];
// The priority table in force: object byte -> priority code.
extern const uint8_t *GTIA_priority_table;
// Playfield collision accumulators (objects that touched COLPF0-COLPF3).
extern uint8_t GTIA_collision_pf[4];
// COLPF1's luminance in the right half, the left half, and both halves of a
// colour-clock pair (hi-res renderers and artifacting).
extern uint16_t GTIA_hires_lum[3];
// GTIA mode 9 and mode 11 colour values by pixel value.
extern uint8_t GTIA_mode9_colours[16];
extern uint8_t GTIA_mode11_colours[16];

void GTIA_Setup();
// Power-on: registers 0, collisions clear; the trigger and console inputs stay.
void GTIA_ColdReset();
void GTIA_AdvanceFrame();
uint8_t GTIA_ReadRegister(uint16_t address);
void GTIA_WriteRegister(uint16_t address, uint8_t value);
void GTIA_BuildObjectLine();
void GTIA_EndLineCollisions();
void GTIA_SaveState(StateIo &io);
void GTIA_LoadState(StateIo &io);
void GTIA_StateExtension(StateIo &io);
// The monitor's view of the write registers by offset ($D000-$D01D).
void GTIA_GetRegisters(uint8_t regs[32]);
