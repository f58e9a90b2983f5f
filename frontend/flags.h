// Bits of the settings flag words ("miscState", "screenState", "soundState",
// "inputState", "miscDontShowFlags", "kailleraState", "miscFileAssociations").
// Every module tests these bits by name; the numbers live only here.
#pragma once

// "miscState"
constexpr int MISC_FULL_SPEED = 1 << 0;
constexpr int MISC_RESTORE_ASSOCIATIONS = 1 << 1;
constexpr int MISC_EMULATION_RUNNING = 1 << 2;   // left set by a crash or lock-up
constexpr int MISC_NO_COLLISIONS = 1 << 3;
constexpr int MISC_EXTERNAL_PALETTE = 1 << 4;
constexpr int MISC_REUSE_WINDOW = 1 << 5;
constexpr int MISC_DOUBLE_WND_REFRESH = 1 << 6;
constexpr int MISC_PALETTE_ADJUST = 1 << 7;
constexpr int MISC_ALT_PRINT_COMMAND = 1 << 8;
constexpr int MISC_SHOW_DRIVE_LED = 1 << 9;
constexpr int MISC_STOP_WHEN_INACTIVE = 1 << 10;
constexpr int MISC_STATE_INDICATORS = 1 << 11;
constexpr int MISC_SKIPPED_NO_COLLISIONS = 1 << 12;
constexpr int MISC_HIGH_PRIORITY = 1 << 13;
constexpr int MISC_CONFIRM_EXIT = 1 << 14;
constexpr int MISC_REBOOT_CARTRIDGE = 1 << 15;
constexpr int MISC_REBOOT_VIDEO = 1 << 16;
constexpr int MISC_DRIVE_OFF_ON_DETACH = 1 << 17;
constexpr int MISC_VIDEO_WITH_SOUND = 1 << 18;
constexpr int MISC_TRAINER_LOCK = 1 << 19;
constexpr int MISC_NO_ATTRACT = 1 << 20;
constexpr int MISC_FULLSPEED_REFRESH = 1 << 21;
constexpr int MISC_CRASH_MONITOR = 1 << 22;
constexpr int MISC_CRASH_STOP = 1 << 23;         // 22 and 23 both clear: ask
constexpr int MISC_DISKS_READ_ONLY = 1 << 24;
constexpr int MISC_REBOOT_BASIC = 1 << 25;
constexpr int MISC_SHOW_SECTOR = 1 << 26;
constexpr int MISC_THREADED = 1 << 27;

// "screenState": bits 0-9 the full-screen mode, 13-14 the window size, 15-16
// which of the two is in use. Bits 17-19 are set by the display at run time.
constexpr int SCREEN_FULL_320x200 = 1 << 0;
constexpr int SCREEN_FULL_320x240 = 1 << 1;
constexpr int SCREEN_FULL_320x400 = 1 << 2;
constexpr int SCREEN_FULL_400x300 = 1 << 3;
constexpr int SCREEN_FULL_512x384 = 1 << 4;
constexpr int SCREEN_FULL_640x400 = 1 << 5;
constexpr int SCREEN_FULL_640x480 = 1 << 6;
constexpr int SCREEN_FULL_800x600 = 1 << 7;
constexpr int SCREEN_FULL_1024x768 = 1 << 8;
constexpr int SCREEN_FULL_720x480 = 1 << 9;
constexpr int SCREEN_FULL_MODES = 0x3FF;
constexpr int SCREEN_WINDOW_336x240 = 1 << 13;
constexpr int SCREEN_WINDOW_672x480 = 1 << 14;
constexpr int SCREEN_WINDOWED = 1 << 15;
constexpr int SCREEN_FULLSCREEN = 1 << 16;
constexpr int SCREEN_COMPACT_DIALOGS = 1 << 17;
constexpr int SCREEN_MODE_CLASS_B = 1 << 18;
constexpr int SCREEN_MODE_CLASS_C = 1 << 19;
constexpr int SCREEN_RUNTIME_BITS = SCREEN_COMPACT_DIALOGS | SCREEN_MODE_CLASS_B | SCREEN_MODE_CLASS_C;
constexpr int SCREEN_VSYNC = 1 << 20;
constexpr int SCREEN_GDI_WINDOW = 1 << 21;
constexpr int SCREEN_FLIPPING = 1 << 22;
constexpr int SCREEN_HIDE_CURSOR = 1 << 23;
constexpr int SCREEN_SYSTEM_COLORS = 1 << 24;
constexpr int SCREEN_SAFE_ACCESS = 1 << 25;
constexpr int SCREEN_MMX = 1 << 26;
constexpr int SCREEN_PPRO = 1 << 27;
constexpr int SCREEN_FX_HFLIP = 1 << 28;         // at most one of the three effects
constexpr int SCREEN_FX_VFLIP = 1 << 29;
constexpr int SCREEN_FX_NOTEARING = 1 << 30;
// The first start's display: the 336x240 window (640x480 for full screen),
// the pointer hidden in full screen, OpenGL with the swap on the screen's
// refresh. On Linux the GDI bit asks for software drawing, so it is off.
constexpr int SCREEN_DEFAULT_STATE =
    SCREEN_FULL_640x480 | SCREEN_WINDOW_336x240 | SCREEN_WINDOWED | SCREEN_VSYNC | SCREEN_HIDE_CURSOR;

// "soundState"
constexpr int SOUND_OUTPUT_TYPE = 0x03;          // the two-bit field below
constexpr int SOUND_WAVEOUT = 0x01;
constexpr int SOUND_DIRECTSOUND = 0x02;
constexpr int SOUND_PRIORITY = 1 << 2;           // never set at 22050 Hz
constexpr int SOUND_16BIT = 1 << 3;
constexpr int SOUND_MUTE = 1 << 4;

// "inputState"
constexpr int INPUT_NO_JOY_TOGGLES = 1 << 0;
constexpr int INPUT_CENTER_ON_RELEASE = 1 << 1;
constexpr int INPUT_UNPAUSE_ON_KEY = 1 << 2;
constexpr int INPUT_KEYSET_KEYS_TOO = 1 << 3;
constexpr int INPUT_KEY_TEMPLATE = 1 << 4;
constexpr int INPUT_WIN_TYPEMATIC = 1 << 5;
constexpr int INPUT_CAPTURE_MOUSE = 1 << 6;
constexpr int INPUT_CAPTURE_CTRLESC = 1 << 7;

// "miscDontShowFlags": one bit per warning with a "do not show again" box.
constexpr int DONTSHOW_WINDOW_672 = 1 << 0;
constexpr int DONTSHOW_SOUND_RECORD = 1 << 1;
constexpr int DONTSHOW_CLIPPED_MODE = 1 << 2;
constexpr int DONTSHOW_CRC_OSA = 1 << 3;
constexpr int DONTSHOW_CRC_OSB = 1 << 4;
constexpr int DONTSHOW_CRC_XLXE = 1 << 5;
constexpr int DONTSHOW_CRC_5200 = 1 << 6;
constexpr int DONTSHOW_CRC_BASIC = 1 << 7;
constexpr int DONTSHOW_VSYNC = 1 << 8;
constexpr int DONTSHOW_KEYSETS = 1 << 9;
constexpr int DONTSHOW_VIDEO_RECORD = 1 << 10;
constexpr int DONTSHOW_NOT_CAS = 1 << 11;
constexpr int DONTSHOW_STOP_VIDEO = 1 << 12;
constexpr int DONTSHOW_STOP_SOUND = 1 << 13;
constexpr int DONTSHOW_NO_WINSOCK = 1 << 16;
constexpr int DONTSHOW_WINSOCK_FUNCS = 1 << 17;
constexpr int DONTSHOW_NO_KAILLERA = 1 << 18;
constexpr int DONTSHOW_KAILLERA_FUNCS = 1 << 19;
constexpr int DONTSHOW_KAILLERA_VERSION = 1 << 20;

// "kailleraState"
constexpr int KAILLERA_SKIP_FRAMES = 1 << 0;
constexpr int KAILLERA_SYNCING = 1 << 1;         // in memory only, while a game starts

// "miscFileAssociations": one bit per registered extension.
constexpr int ASSOC_ATR = 1 << 0;
constexpr int ASSOC_XFD = 1 << 1;
constexpr int ASSOC_DCM = 1 << 2;
constexpr int ASSOC_ATZ = 1 << 3;
constexpr int ASSOC_XFZ = 1 << 4;
constexpr int ASSOC_XEX = 1 << 5;
constexpr int ASSOC_CAS = 1 << 6;
constexpr int ASSOC_ROM = 1 << 7;
constexpr int ASSOC_BIN = 1 << 8;
constexpr int ASSOC_CAR = 1 << 9;
constexpr int ASSOC_A8S = 1 << 10;

// User keysets: ten host virtual-key codes each, 0 = no key.
enum KeysetSlot {
    KEYSET_NORTHWEST, KEYSET_NORTH, KEYSET_NORTHEAST, KEYSET_EAST, KEYSET_SOUTHEAST,
    KEYSET_SOUTH, KEYSET_SOUTHWEST, KEYSET_WEST, KEYSET_CENTRE, KEYSET_FIRE,
    KEYSET_SLOTS
};
constexpr int KEYSET_A = -2;   // keyset numbers as ports store them
constexpr int KEYSET_B = -1;
