// Interim palette: grey ramps.
#include "palette.h"

uint32_t PALETTE_table[256];
int PALETTE_Setup(int argc, char **)
{
    for (int i = 0; i < 256; i++) {
        uint32_t l = (i & 0x0F) * 17;
        PALETTE_table[i] = (l << 16) | (l << 8) | l;
    }
    return argc;
}
