// Links against the emulation core alone (no shell, no host code) and runs a
// few instructions: the core must stand on its own for embedders and tools.
#include <cstdio>
#include <cstring>

#include "antic.h"
#include "cpu.h"
#include "memory.h"

int main()
{
    std::memset(MEMORY_space, 0, sizeof MEMORY_space);
    MEMORY_SetAttr(0x0000, 0xFFFF, MEMORY_RAM);
    const unsigned char program[] = {0xA9, 0x2A, 0x8D, 0x00, 0x30, 0x4C, 0x05, 0x20};   // LDA #42; STA $3000; JMP *
    std::memcpy(MEMORY_space + 0x2000, program, sizeof program);
    MEMORY_space[0xFFFC] = 0x00;
    MEMORY_space[0xFFFD] = 0x20;
    CPU_Reset();
    CPU_RunToCycle(100);
    if (MEMORY_space[0x3000] != 42) {
        std::fprintf(stderr, "core-only program did not run\n");
        return 1;
    }
    std::printf("1 passed, 0 failed\n");
    return 0;
}
