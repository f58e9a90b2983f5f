// Interim executable loader: nothing loads.
#include "binload.h"

bool BINLOAD_pending;
bool BINLOAD_Load(const char *) { return false; }
int BINLOAD_BootSector(uint8_t *) { return 'C'; }
