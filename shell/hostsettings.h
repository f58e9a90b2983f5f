// The host's options taken from the settings, and the settings following
// what the host changes itself. Every change of a setting the host works by
// is followed by HostSettings_Apply before the host is asked to act on it.
#pragma once
#include "options.h"

// The settings the host needs, as its options value.
HostOptions HostSettings_Options();
// Hands the current settings to the host.
void HostSettings_Apply();
// Points HOST_optionChanged at the settings: a toggle is written at once,
// the host's own corrections go with the next write.
void HostSettings_InstallHook();
