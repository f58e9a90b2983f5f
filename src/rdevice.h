// The R: device (serial port over TCP/IP).
#pragma once

void RDEV_Patch();
void RDEV_FrameCheck();
