// The cassette recorder.
#pragma once
#include <cstdint>

// "fileTape": the remembered tape image, "None" for none.
extern char CASSETTE_fileTape[260];

// Whole tape records for the SIO patch: the record lands in / is taken from
// CASSETTE_buffer; both return the length or -1.
constexpr int CASSETTE_BUFFER_SIZE = 65536;
extern uint8_t CASSETTE_buffer[CASSETTE_BUFFER_SIZE];
int CASSETTE_ReadRecord();
int CASSETTE_WriteRecord(int length);
void CASSETTE_AddTime(int ms);
// The serial path while the motor runs with the patch off.
void CASSETTE_Motor(bool on);
int CASSETTE_TimeToNextByte();
uint8_t CASSETTE_CurrentByte();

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
