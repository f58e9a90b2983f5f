// The 256-colour palette: Atari colour value to RGB.
#pragma once
#include <cstdint>
#include <span>

extern uint32_t PALETTE_table[256];   // $00RRGGBB by Atari colour value

// Parameters kept by the settings ("screenColorBlack", "screenColorWhite",
// "screenColorSaturation", "screenColorShift", "filePalette").
extern int PALETTE_black;
extern int PALETTE_white;
extern int PALETTE_saturation;
extern int PALETTE_shift;
extern char PALETTE_file[260];

void PALETTE_Generate(int black, int white, int shift);
void PALETTE_Adjust(int black, int white, int saturation);
// 1 when all 768 bytes were read, 0 otherwise (entries read so far stay).
int PALETTE_LoadFile(const char *path);
int PALETTE_Setup(int argc, char **argv);
// The lines "-help" adds to the log.
extern const std::span<const char *const> PALETTE_usage;
