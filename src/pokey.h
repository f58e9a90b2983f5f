// POKEY: timers, interrupts, keyboard, pots, serial port and RANDOM.
#pragma once
#include <cstdint>

class StateIo;

int POKEY_Init(int argc, char **argv);
void POKEY_AdvanceLine();
void POKEY_AdvanceFrame();
uint8_t POKEY_ReadRegister(uint16_t address);
void POKEY_WriteRegister(uint16_t address, uint8_t value);
void POKEY_SaveState(StateIo &io);
void POKEY_LoadState(StateIo &io);
