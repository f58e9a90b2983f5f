// The front end's settings under the short names the window, display, sound
// and loop use: references to the settings store's globals (and to the
// core's, for keys the core owns), with the store's writers.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "antic.h"
#include "atari.h"
#include "flags.h"
#include "pokey.h"
#include "settings.h"

namespace fe {

inline int &miscState = g_miscState;
inline int &screenState = g_screenState;
inline int &screenStretchMode = g_screenStretchMode;
inline int &screenScaling = g_screenScaling;
inline int &screenSmoothScaling = g_screenSmoothScaling;
inline int &screenArtifactMode = ANTIC_artif_mode;
inline int &screenStartXPos = g_screenStartXPos;
inline int &screenStartYPos = g_screenStartYPos;
inline int &soundState = g_soundState;
inline int &soundRate = g_soundRate;
inline int &soundVolume = g_soundVolume;
inline int &soundUpdate = g_soundUpdate;
inline int &soundLatency = g_soundLatency;
inline int &soundQuality = g_soundQuality;
inline bool &soundEnableStereo = POKEY_enableStereo;
inline int &miscSpeedPercent = g_miscSpeedPercent;
inline int &miscRefreshRate = Morvante_refreshRate;
inline int &miscRefreshDoubleWnd = g_miscRefreshDoubleWnd;
inline int &miscRefreshFullSpeed = g_miscRefreshFullSpeed;
inline int &miscDontShowFlags = g_miscDontShowFlags;
inline int &inputState = g_inputState;
inline char (&fileAutoboot)[SETTINGS_TEXT_MAX] = g_fileAutoboot;
inline char (&pathExe)[SETTINGS_TEXT_MAX] = g_pathExe;
inline char (&fileState)[SETTINGS_TEXT_MAX] = g_fileState;

// Copies `value` into a text setting, cut to its buffer.
inline void SetText(char (&key)[SETTINGS_TEXT_MAX], const std::string &value)
{
    std::snprintf(key, SETTINGS_TEXT_MAX, "%s", value.c_str());
}

} // namespace fe
