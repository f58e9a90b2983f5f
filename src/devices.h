// The H: (host folders) and P: (printer) devices.
#pragma once

int HDEV_ParseOptions(int argc, char **argv);
// Installs the P: escapes when the P: patch is on; true when anything was patched.
bool Device_PatchOS();
// Installs the H: handler escapes in the free area at $D140.
void HDEV_InstallEscapes();
// Keeps H: in the OS handler table.
void HDEV_FrameCheck();
