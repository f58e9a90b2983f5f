// Cartridges: image types, insertion and bank switching.
#pragma once
#include <cstdint>

constexpr int CART_NONE = 0;
extern int CART_type;
// "fileRomCurrent": the image inserted now; "fileRomCartridge": the one last chosen.
extern char CART_fileRomCurrent[260];
extern char CART_fileRomCartridge[260];

// 0 inserted; -1 cannot open; -2 bad format; -3 bad checksum; >0 raw image of
// ambiguous type (size in KB).
int CART_Insert(const char *path);
void CART_Remove();
void CART_Start();
uint8_t CART_Access(uint16_t address);
void CART_Write(uint16_t address, uint8_t value);
void CART_BountyBob1(uint16_t address);
void CART_BountyBob2(uint16_t address);
