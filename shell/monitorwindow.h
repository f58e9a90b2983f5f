// The monitor's console: a window of our own with the output as read-only
// text and a line for input, the monitor's loop on a thread of its own.
#pragma once

// Runs the monitor in its console while the main window stays disabled and
// keeps handling its events; 1 = continue the emulation, 0 = the program
// closes (QUIT, EXIT: a close request goes to the main window).
int MONITORWINDOW_Run();
