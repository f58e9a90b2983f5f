// Interim H: and P:: absent.
#include "devices.h"

int HDEV_ParseOptions(int argc, char **) { return argc; }
bool Device_PatchOS() { return false; }
void HDEV_InstallEscapes() {}
void HDEV_FrameCheck() {}
