// ANTIC: the television frame, display-list DMA and line rendering.
#pragma once
#include <cstdint>

class StateIo;

constexpr int VIDEO_FRAME_WIDTH = 384;
constexpr int VIDEO_FRAME_HEIGHT = 240;
constexpr int ANTIC_IDLE_POS = -999;
constexpr int ANTIC_LINE_CYCLES = 114;

// The screen buffer (384 x 256 bytes allocated; lines 0-239 used).
extern uint8_t *VIDEO_frame;

extern int ANTIC_line_cycle;
extern int ANTIC_cycle_limit;
extern int ANTIC_scanline;
extern long long ANTIC_line_start_clock;
extern bool ANTIC_wsync_halt;
extern int ANTIC_wsync_delay;
extern int ANTIC_drawn_to;
extern const int *ANTIC_cpu_to_beam;
extern const int *ANTIC_beam_to_cpu;

int ANTIC_Setup(int argc, char **argv);
void ANTIC_ColdReset();
void ANTIC_RunFrame(int render);
uint8_t ANTIC_ReadRegister(uint16_t address);
void ANTIC_WriteRegister(uint16_t address, uint8_t value);
void ANTIC_CatchUp(int colourClock);
void ANTIC_SaveState(StateIo &io);
void ANTIC_LoadState(StateIo &io);

// Selects the default screen buffer when the display has not set one.
void ANTIC_UseDefaultFrame();
