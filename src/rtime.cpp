// Interim R-Time 8: absent.
#include "rtime.h"

bool RTIME_enabled;
int RTIME_Initialise(int argc, char **) { return argc; }
uint8_t RTIME_GetByte() { return 0; }
void RTIME_PutByte(uint8_t) {}
