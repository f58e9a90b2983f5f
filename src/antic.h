// ANTIC: the television frame, display-list DMA and line rendering.
#pragma once
#include <cstdint>
#include <span>

class StateIo;

constexpr int VIDEO_FRAME_WIDTH = 384;
constexpr int VIDEO_FRAME_HEIGHT = 240;
constexpr int ANTIC_IDLE_POS = -999;
constexpr int ANTIC_LINE_CYCLES = 114;
// Entries of a cycle map: the line and 9 cycles of overshoot into the next.
constexpr int ANTIC_MAP_SIZE = 123;
constexpr int ANTIC_MAP_COUNT = 120;
// Rendered colour clocks of every line: 12 up to (not including) 180.
constexpr int ANTIC_FIRST_CLOCK = 12;
constexpr int ANTIC_END_CLOCK = 180;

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

// The cycle maps built by ANTIC_Setup (map 0: no playfield DMA).
extern int ANTIC_cpu_to_beam_maps[ANTIC_MAP_COUNT][ANTIC_MAP_SIZE];
extern int ANTIC_beam_to_cpu_maps[ANTIC_MAP_COUNT][ANTIC_MAP_SIZE];

// A line renderer draws colour clocks [from, to) of the playfield window of
// the current scanline. Rows by PRIOR bits 7-6 (normal, GTIA 9, 10, 11),
// columns by ANTIC mode; artifacting replaces the normal row's 2, 3 and F.
using ANTIC_Renderer = void (*)(int from, int to);
extern ANTIC_Renderer ANTIC_renderers[4][16];

// For replacement renderers: decodes the playfield bytes covering [from, to)
// into ANTIC_pf_class (0, $80, $A0, $C0, $E0 per colour clock) and, in the
// hi-res modes, ANTIC_pf_hires (left half pixel in bit 1, right in bit 0).
void ANTIC_DecodePlayfield(int from, int to);
extern uint8_t ANTIC_pf_class[256];
extern uint8_t ANTIC_pf_hires[256];
// The line being rendered as colour-clock pairs (index = colour clock).
uint16_t *ANTIC_LinePairs();
// For the hi-res modes 2, 3 and F: the line's half-pixel patterns, one byte
// per fetched screen byte (most significant bit leftmost), into `patterns`;
// returns their count and sets `left` to the colour clock of the first.
int ANTIC_HiresPatterns(uint8_t patterns[64], int &left);
// The plain normal-row renderer of modes 2, 3 and F, which artifacting
// replaces and restores.
void ANTIC_RenderHires(int from, int to);

// Artifacting mode from "-artif" (0 off, 1-4).
extern int ANTIC_artif_mode;

// Light pen (set by the input layer): mode 0 off, otherwise a pen or gun on
// `ANTIC_pen_port`; positions in PENH / PENV units.
extern int ANTIC_pen_mode;
extern int ANTIC_pen_port;
extern int ANTIC_pen_x;
extern int ANTIC_pen_y;

int ANTIC_Setup(int argc, char **argv);
// The lines "-help" adds to the log.
extern const std::span<const char *const> ANTIC_usage;
void ANTIC_ColdReset();
void ANTIC_RunFrame(int render);
uint8_t ANTIC_ReadRegister(uint16_t address);
void ANTIC_WriteRegister(uint16_t address, uint8_t value);
void ANTIC_CatchUp(int colourClock);
void ANTIC_SaveState(StateIo &io);
void ANTIC_LoadState(StateIo &io);
void ANTIC_StateExtension(StateIo &io);

// Selects the default screen buffer when the display has not set one.
void ANTIC_UseDefaultFrame();

// The monitor's view of the write registers by offset ($D400-$D40F);
// DLISTL/DLISTH hold the display-list counter as it stands.
void ANTIC_GetRegisters(uint8_t regs[16]);

// For GTIA: the beam cycle now (CPU cycles on a line that is not rendered),
// whether the line is being rendered, the PRIOR log for the mode 11 fix-up,
// the renderer selection after a PRIOR write and the latching flags after a
// GRACTL write.
int ANTIC_BeamCycle();
inline bool ANTIC_Rendering() { return ANTIC_drawn_to != ANTIC_IDLE_POS; }
void ANTIC_PriorWritten(uint8_t oldValue, uint8_t newValue);
void ANTIC_UpdateLatching();
// Power-on, where a cold reset lets the beam run on: the registers reset, the
// beam at the top of a frame with no screen line, its clock at 0.
void ANTIC_PowerOn();
