// R-Time 8 clock cartridge at $D5B8/$D5B9.
#pragma once
#include <cstdint>
#include <span>
#include <ctime>

class StateIo;

extern bool RTIME_enabled;

// Takes "-rtime" and its value out of the argument list; returns the count left.
int RTIME_ParseOptions(int argc, char **argv);
// The lines "-help" adds to the log.
extern const std::span<const char *const> RTIME_usage;
int RTIME_Initialise(int argc, char **argv);   // the same, under the start-up's name

uint8_t RTIME_GetByte();
void RTIME_PutByte(uint8_t value);
// Fills the clock registers 0-6 from the local time.
void RTIME_Refresh();

// Where the local time comes from; null restores the host clock.
using RtimeTimeSource = std::tm (*)();
void RTIME_SetTimeSource(RtimeTimeSource source);
// Back to power-on: registers 0, expecting a register number.
void RTIME_Reset();
// The registers and where the access sequence stands.
void RTIME_StateExtension(StateIo &io);
