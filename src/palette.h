// The 256-colour palette.
#pragma once
#include <cstdint>

extern uint32_t PALETTE_table[256];   // $00RRGGBB by Atari colour value
int PALETTE_Setup(int argc, char **argv);
