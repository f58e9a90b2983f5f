// The host's own toggles of a setting: the window size, full screen, full
// speed, the mouse capture and sound turned off after an output failure. The
// host changes the value and reports which one through HOST_optionToggled;
// keeping it between runs is the shell's business.
#pragma once

enum class HostOption { screenState, miscState, soundState, inputState, inputMouseMode };

// Called on the thread that made the toggle, after the value changed.
// Default: nothing is kept.
extern void (*HOST_optionToggled)(HostOption which);
