// Interim GTIA: registers read $FF and writes are ignored until the chip exists.
#include "gtia.h"

uint8_t GTIA_consoleHold = 0x0F;
int GTIA_consoleHoldReads;
uint8_t GTIA_TRIG[4] = {1, 1, 1, 1};
uint8_t GTIA_TRIG_latch[4] = {1, 1, 1, 1};
uint8_t GTIA_GRACTL;

void GTIA_Setup() {}
void GTIA_AdvanceFrame() {}
uint8_t GTIA_ReadRegister(uint16_t) { return 0xFF; }
void GTIA_WriteRegister(uint16_t, uint8_t) {}
void GTIA_SaveState(StateIo &) {}
void GTIA_LoadState(StateIo &) {}
