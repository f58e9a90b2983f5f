// The host layer around the keyboard, which the template harness does not
// need: no controllers, no mouse, no frame loop.
#include "joystick.h"
#include "mouse.h"

int HostJoystick_PortAssignment(int) { return 127; }
bool HostJoystick_KeysetsInUse() { return false; }
void HostJoystick_Initialise(bool) {}
void HostJoystick_ReadAll(FrameInput &) {}
void HostMouse_ReadMotion(FrameInput &) {}

#include "emuloop.h"

void EMU_SetPaused(bool) {}
