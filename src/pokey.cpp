// Interim POKEY: registers read $FF and writes are ignored until the chip exists.
#include "pokey.h"

int POKEY_serialInDelay;
int POKEY_serialOutNeededDelay;
uint8_t POKEY_GetAudf3() { return 0x28; }

int POKEY_Init(int argc, char **) { return argc; }
void POKEY_AdvanceLine() {}
void POKEY_AdvanceFrame() {}
uint8_t POKEY_ReadRegister(uint16_t) { return 0xFF; }
void POKEY_WriteRegister(uint16_t, uint8_t) {}
void POKEY_SaveState(StateIo &) {}
void POKEY_LoadState(StateIo &) {}
