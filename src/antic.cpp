// Interim ANTIC: every scanline runs undisplayed with the fixed refresh
// charge, so the CPU advances frame by frame. The real chip replaces this.
#include "antic.h"

#include "cpu.h"
#include "pokey.h"
#include "atari.h"
#include "state.h"

namespace {
uint8_t defaultFrame[VIDEO_FRAME_WIDTH * 256];
int identity[128];
struct IdentityInit {
    IdentityInit() { for (int i = 0; i < 128; i++) identity[i] = i; }
} identityInit;
}

uint8_t *VIDEO_frame;
int ANTIC_line_cycle;
int ANTIC_cycle_limit;
int ANTIC_scanline;
long long ANTIC_line_start_clock;
bool ANTIC_wsync_halt;
int ANTIC_wsync_delay;
int ANTIC_drawn_to = ANTIC_IDLE_POS;
const int *ANTIC_cpu_to_beam = identity;
const int *ANTIC_beam_to_cpu = identity;

int ANTIC_Setup(int argc, char **) { return argc; }
void ANTIC_ColdReset() {}
void ANTIC_UseDefaultFrame() { if (!VIDEO_frame) VIDEO_frame = defaultFrame; }

void ANTIC_RunFrame(int)
{
    for (ANTIC_scanline = 0; ANTIC_scanline < Morvante_tvSystem; ANTIC_scanline++) {
        POKEY_AdvanceLine();
        ANTIC_line_cycle += 9;
        CPU_RunToCycle(ANTIC_LINE_CYCLES);
        ANTIC_line_cycle -= ANTIC_LINE_CYCLES;
        ANTIC_line_start_clock += ANTIC_LINE_CYCLES;
    }
    ANTIC_scanline = 0;
}

uint8_t ANTIC_ReadRegister(uint16_t) { return 0xFF; }
void ANTIC_WriteRegister(uint16_t address, uint8_t)
{
    // WSYNC halts the CPU until the end of the line even without DMA.
    if ((address & 0x0F) == 0x0A)
        ANTIC_wsync_halt = true;
}
void ANTIC_CatchUp(int) {}
void ANTIC_SaveState(StateIo &) {}
void ANTIC_LoadState(StateIo &) {}
