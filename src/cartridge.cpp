// Interim cartridge port: empty.
#include "cartridge.h"

int CART_type = CART_NONE;
char CART_fileRomCurrent[260] = "None";
char CART_fileRomCartridge[260] = "None";
int CART_Insert(const char *) { return -1; }
void CART_Remove() { CART_type = CART_NONE; }
void CART_Start() {}
uint8_t CART_Access(uint16_t) { return 0xFF; }
void CART_Write(uint16_t, uint8_t) {}
void CART_BountyBob1(uint16_t) {}
void CART_BountyBob2(uint16_t) {}
