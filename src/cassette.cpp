// Interim cassette: no recorder.
#include "cassette.h"

char CASSETTE_fileTape[260] = "None";

int CASSETTE_ParseOptions(int argc, char **) { return argc; }
bool CASSETTE_Attach(const char *) { return false; }
void CASSETTE_Detach() {}
void CASSETTE_OpenReadPatch() {}
void CASSETTE_OpenWritePatch() {}
int CASSETTE_InputBit() { return 1; }
void CASSETTE_LineStep() {}
