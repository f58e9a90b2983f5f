// Autoboot: what kind of Atari file a path holds, attaching it to the device
// that takes it (and booting it), and which media are attached now. Used by
// the Autoboot command, dropped files and the headless runner alike.
#pragma once
#include <cstddef>
#include <string>

#include "stringids.h"

// Image kinds, as bits of a mask.
constexpr int IMAGE_STATE = 1;        // name contains ".A8S"
constexpr int IMAGE_ROM = 2;          // name contains ".ROM" or ".BIN"
constexpr int IMAGE_EXECUTABLE = 4;   // begins with $FF $FF
constexpr int IMAGE_DISK = 8;         // name contains ".GZ" ".ATZ" ".XFZ" ".DCM" ".ATR" ".XFD"
constexpr int IMAGE_TAPE = 16;        // a CAS image ("FUJI" chunk)
constexpr int IMAGE_CART = 32;        // begins with "CART"
constexpr int IMAGE_ANY = 255;

// Message numbers the attach steps report.
constexpr int MSG_AUTOBOOT_UNKNOWN = IDS_FILE_NOT_AN_ATARI_IMAGE;
constexpr int MSG_AUTOBOOT_STATE = IDS_STATE_FILE_NOT_LOADED;
constexpr int MSG_AUTOBOOT_CARTRIDGE = IDS_CARTRIDGE_NOT_ATTACHED;   // detail: the CART_Insert result
constexpr int MSG_AUTOBOOT_EXECUTABLE = IDS_EXECUTABLE_NOT_LOADED;
constexpr int MSG_AUTOBOOT_TAPE = IDS_INSERT_CASSETTE_FILE_OPERATION;

// Tries the kinds `mask` allows in the order tape, disk, CART, raw ROM,
// state, executable and leaves the first match in `mask`; false and 0 when
// none matches. Name tests look at the file's own name, in upper case; a
// path that is no readable regular file matches nothing.
bool RecogniseImage(const char *path, int &mask);

// Recognises and attaches the file; false only when it is not recognised.
// `restartStopped`: a machine that failed to start or halted is restarted
// for the new medium; `boot`: the machine is cold-started to boot it.
bool AutobootImage(const char *path, bool restartStopped, bool boot);

// Which of the kinds in `mask` are attached now (state last loaded, the
// cartridge, the executable last loaded, drive 1, the CAS tape; the last
// three never on the 5200). The path of the first one found, in that order,
// goes to `buffer` (cut to `size`) when one is given. True when any was found.
bool GetAttachedImage(int &mask, char *buffer = nullptr, std::size_t size = 0);

// Paths inside the program directory are remembered as "./" and the rest,
// so the installation can move; such paths are opened against it again.
std::string AUTOBOOT_PortablePath(const char *path);
std::string AUTOBOOT_ResolvePath(const char *path);

// What the front end does for the attach steps. Defaults: the cold start
// brings a halted core back and cold-starts it; warnings go to the log; the
// changed keys are written to the settings file.
struct AutobootHooks {
    void (*coldStart)();   // the Cold reset command
    void (*warning)(int message, const char *path, int detail);
    bool writeSettings;
};
extern AutobootHooks AUTOBOOT_hooks;
