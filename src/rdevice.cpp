// Interim R:: absent.
#include "rdevice.h"

void RDEV_Patch() {}
void RDEV_FrameCheck() {}
