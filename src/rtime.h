// R-Time 8 clock cartridge at $D5B8/$D5B9.
#pragma once
#include <cstdint>

extern bool RTIME_enabled;
int RTIME_Initialise(int argc, char **argv);
uint8_t RTIME_GetByte();
void RTIME_PutByte(uint8_t value);
