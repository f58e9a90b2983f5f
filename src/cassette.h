// The cassette recorder.
#pragma once

// "fileTape": the remembered tape image, "None" for none.
extern char CASSETTE_fileTape[260];

int CASSETTE_ParseOptions(int argc, char **argv);
bool CASSETTE_Attach(const char *path);
void CASSETTE_Detach();
// Escape handlers of the patched cassette open routines ($A8, $A9).
void CASSETTE_OpenReadPatch();
void CASSETTE_OpenWritePatch();
// For POKEY: SKSTAT bit 4 (1 = mark, also with no tape) and the
// once-per-scanline tape clock.
int CASSETTE_InputBit();
void CASSETTE_LineStep();
