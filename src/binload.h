// The executable loader.
#pragma once
#include <cstdint>

// A load in progress, seen by the SIO patch and the front-end reset.
extern bool BINLOAD_pending;
bool BINLOAD_Load(const char *path);
// Answers a disk read while the loader boots: fills the sector buffer with the
// loader's boot sector and returns the SIO status ('C').
int BINLOAD_BootSector(uint8_t *buffer);
