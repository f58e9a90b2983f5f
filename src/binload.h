// The executable loader.
#pragma once

// A load in progress, seen by the SIO patch and the front-end reset.
extern bool BINLOAD_pending;
bool BINLOAD_Load(const char *path);
