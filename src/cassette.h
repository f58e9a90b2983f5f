// The cassette recorder.
#pragma once

int CASSETTE_ParseOptions(int argc, char **argv);
bool CASSETTE_Attach(const char *path);
void CASSETTE_Detach();
// Escape handlers of the patched cassette open routines ($A8, $A9).
void CASSETTE_OpenReadPatch();
void CASSETTE_OpenWritePatch();
