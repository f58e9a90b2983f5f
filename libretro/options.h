// The core options: the desktop program's own settings, offered to the
// front end under the same names with the same choices.
#pragma once
#include <libretro.h>

// The machine as "sysMachineType" and the RAM size settings give it.
enum LrMachine { LRM_800XL, LRM_130XE, LRM_320_COMPY, LRM_320_RAMBO, LRM_576, LRM_1088,
                 LRM_800_48, LRM_800_16, LRM_800_52, LRM_5200 };

struct LrOptions {
    int machine = LRM_800XL;
    int osType = 1;            // 800: 0 OS-A, 1 OS-B
    bool builtInOs = false;    // the built-in OS even when ROM files are there
    int tvSystem = 312;
    bool basic = false;
    bool sioPatch = true;
    int artifact = 0;
    bool paletteFile = false;
    int soundQuality = 2;
    bool stereo = false;
    int soundRate = 44100;
    int port[4] = {0, 1, 2, 3};   // Atari port of each player
    bool multiJoy = false;
    int keyboardLayout = 1;
    bool paddles = false;
    bool cropped = false;
    int cartType = 0;          // for raw images of a size that fits more than one type
};

// Offers the options to the front end.
void LROPTIONS_Declare(retro_environment_t env);
// Reads every option; those the front end does not know keep their defaults.
LrOptions LROPTIONS_Read(retro_environment_t env);

// Whether going from one set to the other needs the machine rebuilt.
bool LROPTIONS_NeedsRestart(const LrOptions &a, const LrOptions &b);
