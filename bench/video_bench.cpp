// Whole frames of a busy picture: a mode 2 text area, a mode F and mode E
// bitmap, four players and missiles moved by the VBI, DLIs changing the
// background, and a main loop writing screen memory. Reports frames per
// second with and without rendering, and rendered without the monitor's
// history recording (the interpreter's plain loop).
#include <benchmark/benchmark.h>

#include <cstring>
#include <initializer_list>

#include "antic.h"
#include "atari.h"
#include "cpu.h"
#include "gtia.h"
#include "memory.h"
#include "pia.h"
#include "pokey.h"

namespace {

void poke(uint16_t at, std::initializer_list<uint8_t> bytes)
{
    for (uint8_t b : bytes)
        MEMORY_space[at++] = b;
}

void busyMachine()
{
    static bool ready = false;
    if (ready)
        return;
    ready = true;
    Morvante_machineType = MT_XLXE;
    Morvante_ramSize = 64;
    Morvante_tvSystem = TV_PAL;
    std::memset(MEMORY_space, 0, sizeof MEMORY_space);
    MEMORY_SetAttr(0x0000, 0xFFFF, MEMORY_RAM);
    MEMORY_SetAttr(0xD000, 0xD7FF, MEMORY_HARDWARE);
    char name[] = "bench";
    char *argv[] = {name, nullptr};
    ANTIC_UseDefaultFrame();
    ANTIC_Setup(1, argv);
    GTIA_Setup();
    PIA_Init();
    POKEY_Init(1, argv);
    ANTIC_ColdReset();

    // Main loop: INC $6000,X / INX / JMP loop.
    poke(0x2000, {0xFE, 0x00, 0x60, 0xE8, 0x4C, 0x00, 0x20});
    // NMI: BIT NMIST / BPL vbi.
    poke(0x2100, {0x2C, 0x0F, 0xD4, 0x10, 0x0D});
    // DLI: PHA / LDA $80 / INC $80 / STA WSYNC / STA COLBK / PLA / RTI.
    poke(0x2105, {0x48, 0xA5, 0x80, 0xE6, 0x80, 0x8D, 0x0A, 0xD4, 0x8D, 0x1A, 0xD0, 0x68, 0x40});
    // VBI: LDX #7 / loop: INC $90,X / LDA $90,X / STA HPOSP0,X / DEX / BPL loop / RTI.
    poke(0x2112, {0xA2, 0x07, 0xF6, 0x90, 0xB5, 0x90, 0x9D, 0x00, 0xD0, 0xCA, 0x10, 0xF6, 0x40});
    poke(0xFFFA, {0x00, 0x21});
    poke(0xFFFC, {0x00, 0x20});
    for (int i = 0; i < 8; i++)
        MEMORY_space[0x90 + i] = static_cast<uint8_t>(0x40 + 17 * i);

    // Display list: 24 blank lines, 12 mode 2 lines, 60 mode F, 40 mode E,
    // with DLIs spread through.
    uint16_t dl = 0x3000;
    auto put = [&](uint8_t b) { MEMORY_space[dl++] = b; };
    put(0x70); put(0x70); put(0x70);
    put(0x42); put(0x00); put(0x40);
    for (int i = 1; i < 12; i++)
        put(i % 3 ? 0x02 : 0x82);
    put(0x4F); put(0x00); put(0x60);
    for (int i = 1; i < 60; i++)
        put(i % 8 ? 0x0F : 0x8F);
    put(0x4E); put(0x00); put(0x70);
    for (int i = 1; i < 40; i++)
        put(i % 8 ? 0x0E : 0x8E);
    put(0x41); put(0x00); put(0x30);

    for (int i = 0; i < 480; i++)
        MEMORY_space[0x4000 + i] = static_cast<uint8_t>(i * 7);
    for (int i = 0; i < 1024; i++)
        MEMORY_space[0x4800 + i] = static_cast<uint8_t>(i * 37 + (i >> 3));
    for (int i = 0; i < 4096; i++)
        MEMORY_space[0x6000 + i] = static_cast<uint8_t>(i * 13 + (i >> 5));
    for (int i = 0; i < 0x200; i++)
        MEMORY_space[0x8180 + i] = static_cast<uint8_t>(i & 8 ? 0xFF : 0x3C);

    const uint8_t colours[] = {0x36, 0x56, 0x76, 0xB6, 0x24, 0x4A, 0x96, 0xC8, 0x02};
    for (int i = 0; i < 9; i++)
        GTIA_WriteRegister(static_cast<uint16_t>(0xD012 + i), colours[i]);
    GTIA_WriteRegister(0xD008, 1);
    GTIA_WriteRegister(0xD00C, 0x55);
    GTIA_WriteRegister(0xD01B, 0x01);
    GTIA_WriteRegister(0xD01D, 0x03);
    ANTIC_WriteRegister(0xD402, 0x00);
    ANTIC_WriteRegister(0xD403, 0x30);
    ANTIC_WriteRegister(0xD407, 0x80);
    ANTIC_WriteRegister(0xD409, 0x48);
    ANTIC_WriteRegister(0xD40E, 0xC0);
    ANTIC_WriteRegister(0xD400, 0x2E);
    CPU_Reset();
    CPU_regP |= CPU_I_FLAG;
}

void frames(benchmark::State &state, int render, bool history = true)
{
    busyMachine();
    CPU_historyOn = history;
    CPU_monitorInUse = history;
    for (auto _ : state) {
        ANTIC_RunFrame(render);
        benchmark::DoNotOptimize(VIDEO_frame[VIDEO_FRAME_WIDTH * 100 + 100]);
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    CPU_historyOn = true;
    CPU_monitorInUse = false;
}

void BM_BusyFrameRendered(benchmark::State &state) { frames(state, 1); }
void BM_BusyFrameUnrendered(benchmark::State &state) { frames(state, 0); }
void BM_BusyFrameRenderedNoHistory(benchmark::State &state) { frames(state, 1, false); }

}  // namespace

BENCHMARK(BM_BusyFrameRendered);
BENCHMARK(BM_BusyFrameUnrendered);
BENCHMARK(BM_BusyFrameRenderedNoHistory);
BENCHMARK_MAIN();
