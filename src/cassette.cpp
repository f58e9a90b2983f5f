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
uint8_t CASSETTE_buffer[CASSETTE_BUFFER_SIZE];
int CASSETTE_ReadRecord() { return -1; }
int CASSETTE_WriteRecord(int) { return -1; }
void CASSETTE_AddTime(int) {}
void CASSETTE_Motor(bool) {}
int CASSETTE_TimeToNextByte() { return 0; }
uint8_t CASSETTE_CurrentByte() { return 0; }
