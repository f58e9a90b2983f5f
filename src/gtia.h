// GTIA: players, missiles, priorities, collisions, console keys, triggers.
#pragma once
#include <cstdint>

class StateIo;

// Console keys held by the cold start: the value CONSOL returns for the next
// `GTIA_consoleHoldReads` reads.
extern uint8_t GTIA_consoleHold;
extern int GTIA_consoleHoldReads;
// TRIG3 on XL/XE: 1 while a cartridge occupies $A000-$BFFF.
extern uint8_t GTIA_TRIG[4];
extern uint8_t GTIA_TRIG_latch[4];
extern uint8_t GTIA_GRACTL;

void GTIA_Setup();
void GTIA_AdvanceFrame();
uint8_t GTIA_ReadRegister(uint16_t address);
void GTIA_WriteRegister(uint16_t address, uint8_t value);
void GTIA_SaveState(StateIo &io);
void GTIA_LoadState(StateIo &io);
