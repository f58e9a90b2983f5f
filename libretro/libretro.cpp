// The libretro entry points: the machine run by a libretro front end, one
// retro_run per television frame.
#include <libretro.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include <unistd.h>

#include "antic.h"
#include "artifact.h"
#include "atari.h"
#include "autoboot.h"
#include "binload.h"
#include "cartridge.h"
#include "cassette.h"
#include "content.h"
#include "controller.h"
#include "cpu.h"
#include "gtia.h"
#include "host.h"
#include "keyboard.h"
#include "keylayout.h"
#include "log.h"
#include "memory.h"
#include "options.h"
#include "palette.h"
#include "pia.h"
#include "pokey.h"
#include "romident.h"
#include "sio.h"
#include "sound.h"
#include "state.h"

namespace {

constexpr double PAL_CLOCK = 1773447.0;
constexpr double NTSC_CLOCK = 1789772.5;
// The visible area leaves out the 24 columns on either side that no
// playfield reaches.
constexpr int CROP_LEFT = 24;
constexpr int CROPPED_WIDTH = 336;
constexpr int PLAYERS = 4;
// A stick deflection below this reads as centred.
constexpr int ANALOG_DEAD_ZONE = 8000;

constexpr int LOADER_FRAMES_MAX = 600;

constexpr char STATE_MAGIC[4] = {'T', 'N', 'D', 'R'};
constexpr uint32_t STATE_FORMAT = 1;
// Room for the front end's own record after the snapshot, and for a snapshot
// that grows a little within a session.
constexpr std::size_t STATE_SLACK = 4096;

struct PlayerInput {
    bool autofire = false;
    bool autofireButton = false;   // the toggle button as last seen
};

// Keys as the keyboard callback reports them between two frames.
struct KeyboardState {
    int held[RETROK_LAST] = {};       // Atari code + 1 of each host key down, 0 for none
    unsigned lastKey = 0;             // the host key pressed last
    int pending = CONTROLLER_KEY_NONE;   // pressed since the last frame, so a short tap still counts
    bool shift[2] = {};
    uint8_t console = 0x07;
    bool reset = false;
};

// What links the core to its front end, set by the front end's calls
// before and between sessions.
struct CoreLocals {
    retro_environment_t env = nullptr;
    retro_video_refresh_t video = nullptr;
    retro_audio_sample_t audioSample = nullptr;
    retro_audio_sample_batch_t audioBatch = nullptr;
    retro_input_poll_t inputPoll = nullptr;
    retro_input_state_t inputState = nullptr;
    retro_log_printf_t log = nullptr;
    bool bitmasks = false;
    std::string systemDir;
    bool builtInOsNoticeShown = false;
    std::size_t logForwarded = 0;
    // The disk the front end last used with the next playlist, given before
    // the load.
    unsigned initialIndex = 0;
    std::string initialPath;
};
CoreLocals s;

// One session, from a load to its unload: a new one begins from this
// struct's defaults, so nothing of the last one carries over.
struct SessionLocals {
    LrOptions options;
    bool loaded = false;

    // Disk control: the images of the playlist (or the one content file).
    std::vector<std::string> images;
    unsigned imageIndex = 0;
    bool ejected = false;
    int contentKind = 0;

    std::vector<uint32_t> pixels = std::vector<uint32_t>(VIDEO_FRAME_WIDTH * VIDEO_FRAME_HEIGHT);
    // The screen buffer as last converted into `pixels`.
    std::vector<uint8_t> shown = std::vector<uint8_t>(VIDEO_FRAME_WIDTH * VIDEO_FRAME_HEIGHT);
    bool shownValid = false;
    int shownWidth = 0;
    std::vector<int16_t> samples;
    std::vector<int16_t> stereoSamples;
    double samplesDue = 0;
    std::size_t stateSize = 0;
    std::vector<uint8_t> snapshot;   // the core's snapshot before it goes into a state
    std::vector<uint8_t> sizing;     // a state taken to learn its size

    PlayerInput players[PLAYERS];
    KeyboardState keys;
    bool resetButton = false;
    uint32_t shownFrames = 0;   // frames handed to the front end: autofire's clock
    bool stopShown = false;
};
SessionLocals session;

void logTo(retro_log_level level, const char *format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (s.log)
        s.log(level, "[Tandivo] %s\n", text);
    else
        std::fprintf(stderr, "[Tandivo] %s\n", text);
}

// The core's own log entries since the last call, line by line.
void forwardLog()
{
    std::string text = Log_Snapshot();
    // The log empties itself when full: then all of it is new.
    std::size_t from = text.size() >= s.logForwarded ? s.logForwarded : 0;
    s.logForwarded = text.size();
    std::size_t pos = from;
    while (pos < text.size()) {
        std::size_t end = text.find("\r\n", pos);
        if (end == std::string::npos)
            end = text.size();
        if (end > pos)
            logTo(RETRO_LOG_INFO, "%s", text.substr(pos, end - pos).c_str());
        pos = end + 2;
    }
}

void showMessage(const char *text, unsigned frames)
{
    retro_message message = {text, frames};
    if (s.env)
        s.env(RETRO_ENVIRONMENT_SET_MESSAGE, &message);
    logTo(RETRO_LOG_INFO, "%s", text);
}

double framesPerSecond()
{
    return (Morvante_tvSystem == TV_PAL ? PAL_CLOCK : NTSC_CLOCK) / (114.0 * Morvante_tvSystem);
}

int frameWidth() { return session.options.cropped ? CROPPED_WIDTH : VIDEO_FRAME_WIDTH; }

void fillAvInfo(retro_system_av_info &info)
{
    const int width = frameWidth();
    info.geometry.base_width = static_cast<unsigned>(width);
    info.geometry.base_height = VIDEO_FRAME_HEIGHT;
    info.geometry.max_width = VIDEO_FRAME_WIDTH;
    info.geometry.max_height = VIDEO_FRAME_HEIGHT;
    // The visible 336 x 240 area fills a 4:3 television picture.
    info.geometry.aspect_ratio = static_cast<float>(4.0 / 3.0 * width / CROPPED_WIDTH);
    info.timing.fps = framesPerSecond();
    info.timing.sample_rate = session.options.soundRate;
}

// A raw cartridge of a size that fits more than one type: the option's type
// when it fits, otherwise the first type of that size, so the content starts.
int chooseCartType(int sizeKb)
{
    const bool is5200 = Morvante_machineType == MT_5200;
    std::vector<int> types = CART_TypesForSize(sizeKb, is5200);
    if (types.empty())
        return CART_NONE;
    if (std::find(types.begin(), types.end(), session.options.cartType) != types.end())
        return session.options.cartType;
    logTo(RETRO_LOG_INFO, "A raw %d KB cartridge fits several types; starting it as \"%s\" (core option \"%s\")",
          sizeKb, CART_types[types[0]].name, "Type of an ambiguous raw cartridge");
    return types[0];
}

void autobootWarning(int message, const char *path, int detail)
{
    logTo(RETRO_LOG_ERROR, "Cannot attach '%s' (message %d, %d)", path ? path : "", message, detail);
}

void setMachine(const LrOptions &o)
{
    struct MachineRow {
        MachineType type;
        int ramKb;
    };
    // Indexed by LrMachine.
    static constexpr MachineRow MACHINES[] = {
        {MT_XLXE, 64}, {MT_XLXE, 128}, {MT_XLXE, RAM_COMPY_SHOP_KB}, {MT_XLXE, RAM_RAMBO_KB}, {MT_XLXE, 576},
        {MT_XLXE, 1088}, {MT_OSB, 48}, {MT_OSB, 16}, {MT_OSB, 52}, {MT_5200, 16},
    };
    const MachineRow &m = MACHINES[std::clamp(o.machine, 0, static_cast<int>(std::size(MACHINES)) - 1)];
    Morvante_machineType = m.type == MT_OSB && o.osType == 0 ? MT_OSA : m.type;
    Morvante_ramSize = m.ramKb;
}

// The ROM paths from the system directory; false when the machine has
// nothing to run (a 5200 without its BIOS).
bool chooseRoms(const LrOptions &o)
{
    const LrRoms roms = LRCONTENT_FindRoms(s.systemDir);
    auto setPath = [](char *target, const std::string &path) {
        std::snprintf(target, MORVANTE_PATH_MAX, "%s", path.empty() ? "None" : path.c_str());
    };
    setPath(Morvante_romPathOSA, roms.path[ROM_OSA]);
    setPath(Morvante_romPathOSB, roms.path[ROM_OSB]);
    setPath(Morvante_romPathXLXE, roms.path[ROM_XLXE]);
    setPath(Morvante_romPath5200, roms.path[ROM_5200]);
    setPath(Morvante_romPathBASIC, roms.path[ROM_BASIC]);

    bool haveOs = false;
    switch (Morvante_machineType) {
    case MT_OSA: haveOs = !roms.path[ROM_OSA].empty(); break;
    case MT_OSB: haveOs = !roms.path[ROM_OSB].empty(); break;
    // The XL/XE machine reads BASIC together with its OS.
    case MT_XLXE: haveOs = !roms.path[ROM_XLXE].empty() && !roms.path[ROM_BASIC].empty(); break;
    case MT_5200:
        if (roms.path[ROM_5200].empty()) {
            showMessage("Tandivo: the 5200 needs its BIOS (atari5200.rom) in the system directory.", 600);
            return false;
        }
        Morvante_emuOsMode = 0;
        return true;
    }
    Morvante_emuOsMode = o.builtInOs || !haveOs ? 2 : 0;
    if (!haveOs && !o.builtInOs && !s.builtInOsNoticeShown) {
        s.builtInOsNoticeShown = true;
        showMessage("Tandivo: no Atari OS ROM in the system directory, running the built-in OS.", 480);
    }
    return true;
}

void applyVideoOptions()
{
    session.shownValid = false;   // the palette may change every colour
    ANTIC_artif_mode = session.options.artifact;
    ARTIFACT_Setup();
    PALETTE_Generate(PALETTE_black, PALETTE_white, PALETTE_shift);
    if (session.options.paletteFile) {
        std::string path = s.systemDir + "/tandivo.pal";
        if (!PALETTE_LoadFile(path.c_str())) {
            logTo(RETRO_LOG_WARN, "Cannot read the palette %s; using the generated one", path.c_str());
            PALETTE_Generate(PALETTE_black, PALETTE_white, PALETTE_shift);
        }
    }
}

// Paddles (and the 5200's analogue stick) are the controllers' pointer
// device, driven by the sticks of the first players.
bool pointerInUse() { return Morvante_machineType == MT_5200 || session.options.paddles; }

void applyInputOptions()
{
    CONTROLLER_joyMultiJoy = session.options.multiJoy ? 1 : 0;
    const bool is5200 = Morvante_machineType == MT_5200;
    CONTROLLER_mouseMode = is5200 ? CONTROLLER_MOUSE_JOY : session.options.paddles ? CONTROLLER_MOUSE_PAD : CONTROLLER_MOUSE_OFF;
    CONTROLLER_mousePort = session.options.port[0] & 3;
    CONTROLLER_mouseSpeed = 1;
    CONTROLLER_ResetPosition(true);
}

void releaseMedia()
{
    SIO_DetachAll();
    CASSETTE_Detach();
    CART_Remove();
    std::snprintf(CART_fileRomCurrent, sizeof CART_fileRomCurrent, "None");
    std::snprintf(CART_fileRomCartridge, sizeof CART_fileRomCartridge, "None");
    std::snprintf(CASSETTE_fileTape, sizeof CASSETTE_fileTape, "None");
    std::snprintf(Morvante_lastState, sizeof Morvante_lastState, "None");
    std::snprintf(Morvante_lastExecutable, sizeof Morvante_lastExecutable, "None");
    Morvante_bootTape = false;
}

// A cold start keeps what the hardware keeps: the beam runs on, the RAM under
// the ROMs and in the extended banks holds its values, the triggers and
// console keys show what was held last. A session starts from the machine a new process has
// instead, so that every start of the same content is the same (netplay,
// run-ahead, a state taken at the start).
void powerOn()
{
    std::memset(MEMORY_space, 0, sizeof MEMORY_space);
    // The RAM under the ROMs and the extended banks, which a start keeps.
    std::memset(MEMORY_underOs, 0, sizeof MEMORY_underOs);
    std::memset(MEMORY_underBasic, 0, sizeof MEMORY_underBasic);
    std::memset(MEMORY_underCart8000, 0, sizeof MEMORY_underCart8000);
    std::memset(MEMORY_underCartA000, 0, sizeof MEMORY_underCartA000);
    if (MEMORY_extRam)
        std::memset(MEMORY_extRam, 0, MEMORY_extRamSize);
    // A machine that crashed in the last session must not stay halted.
    g_emuState &= ~EMU_STOPPED;
    CPU_cimHit = CPU_brkHit = false;
    session.stopShown = false;
    ANTIC_PowerOn();
    // Nothing held, until the first frame presents its input.
    std::fill(std::begin(GTIA_TRIG), std::end(GTIA_TRIG), 1);
    std::fill(std::begin(GTIA_TRIG_latch), std::end(GTIA_TRIG_latch), 1);
    GTIA_consoleKeys = FRAMEINPUT_CONSOLE_RELEASED;
}

// Builds the machine the options describe, without content.
bool startMachine()
{
    releaseMedia();
    const LrOptions &o = session.options;
    setMachine(o);
    Morvante_tvSystem = o.tvSystem;
    Morvante_basicDisabled = !o.basic;
    Morvante_sioPatch = o.sioPatch;
    // Host devices and the network would reach outside the front end's sandbox.
    Morvante_hPatch = Morvante_pPatch = Morvante_rPatch = false;
    // Netplay and run-ahead need every start of the machine to be the same.
    POKEY_randomSeed = 0;
    POKEY_enableStereo = o.stereo;
    if (!chooseRoms(o))
        return false;
    applyVideoOptions();

    powerOn();
    char program[] = "tandivo_libretro";
    char *argv[] = {program, nullptr};
    bool ok = Morvante_Initialise(1, argv);
    forwardLog();
    if (!ok) {
        showMessage("Tandivo: the machine could not start (see the log).", 480);
        return false;
    }
    SOUND_quality = o.soundQuality;
    SOUND_Init(o.soundRate, o.stereo ? 2 : 1, SOUND_FLAG_16BIT | (o.stereo ? SOUND_FLAG_STEREO : 0), true);
    applyInputOptions();
    session.samplesDue = 0;
    session.shownFrames = 0;
    return true;
}

bool attached(int kind)
{
    int mask = kind == IMAGE_CART ? IMAGE_ROM : kind;
    return GetAttachedImage(mask) && mask;
}

bool hasExtension(const std::string &path, const char *ext)
{
    const std::size_t n = std::strlen(ext);
    return path.size() > n && strcasecmp(path.c_str() + path.size() - n, ext) == 0;
}

// A raw 5200 image (".a52"), which the desktop program's file names do not
// cover: inserted as a raw cartridge and started.
bool bootRaw5200(const std::string &path)
{
    int result = CART_Insert(path.c_str());
    if (result > 0) {
        CART_type = chooseCartType(result);
        if (CART_type == CART_NONE) {
            CART_Remove();
            result = CART_BAD_FORMAT;
        } else {
            CART_Start();
            result = 0;
        }
    }
    forwardLog();
    if (result < 0 && result != CART_BAD_CHECKSUM) {
        showMessage("Tandivo: the cartridge could not be inserted (see the log).", 300);
        return false;
    }
    session.contentKind = IMAGE_ROM;
    g_emuState &= ~EMU_STOPPED;
    ANTIC_wsync_halt = false;
    Morvante_ColdStart();
    return true;
}

// The executable loader keeps its file open and its escape in the machine
// until the last segment is in, which a state cannot carry; the front end
// only sees the machine once the program runs (or after a bound, for a
// loader that waits for the user).
void finishLoading()
{
    for (int frame = 0; frame < LOADER_FRAMES_MAX && BINLOAD_file && !(g_emuState & EMU_STOPPED); frame++)
        Morvante_Frame(FrameInput{}, false);
}

// Attaches and boots one content file as the autoboot command does.
bool bootImage(const std::string &path)
{
    int kind = IMAGE_ANY;
    if (!RecogniseImage(path.c_str(), kind) && hasExtension(path, ".a52"))
        return bootRaw5200(path);
    if (!kind) {
        showMessage("Tandivo: the content is not a recognised Atari image.", 300);
        logTo(RETRO_LOG_ERROR, "'%s' is not a recognised Atari image", path.c_str());
        return false;
    }
    session.contentKind = kind;
    bool ok = AutobootImage(path.c_str(), true, true) && attached(kind);
    if (ok && kind == IMAGE_EXECUTABLE)
        finishLoading();
    forwardLog();
    if (!ok) {
        showMessage("Tandivo: the content could not be attached (see the log).", 300);
        return false;
    }
    return true;
}

std::string absolutePath(const char *path)
{
    std::string p = path ? path : "";
    if (!p.empty() && p[0] != '/') {
        std::vector<char> cwd(4096);
        if (::getcwd(cwd.data(), cwd.size()))
            p = std::string(cwd.data()) + "/" + p;
    }
    return p;
}

bool bootContent()
{
    if (session.images.empty() || session.imageIndex >= session.images.size())
        return false;
    session.ejected = false;
    return bootImage(session.images[session.imageIndex]);
}

// The media out of the machine and the session's record back to its start;
// the front end names the next playlist's disk anew before each load.
void endSession()
{
    releaseMedia();
    session = SessionLocals{};
    s.initialIndex = 0;
    s.initialPath.clear();
}

bool restartWithContent()
{
    if (!startMachine() || !bootContent())
        return false;
    session.stateSize = 0;
    return true;
}

void checkOptions()
{
    bool updated = false;
    if (!s.env || !s.env(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &updated) || !updated)
        return;
    const LrOptions before = session.options;
    session.options = LROPTIONS_Read(s.env);
    if (LROPTIONS_NeedsRestart(before, session.options)) {
        restartWithContent();
        retro_system_av_info info;
        fillAvInfo(info);
        s.env(RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO, &info);
        return;
    }
    applyVideoOptions();
    applyInputOptions();
    if (before.cropped != session.options.cropped) {
        retro_system_av_info info;
        fillAvInfo(info);
        s.env(RETRO_ENVIRONMENT_SET_GEOMETRY, &info.geometry);
    }
}

// ---- Input -----------------------------------------------------------------

bool button(unsigned player, int16_t bits, unsigned id)
{
    if (s.bitmasks)
        return bits & (1 << id);
    return s.inputState(player, RETRO_DEVICE_JOYPAD, 0, id) != 0;
}

// The key the keyboard gives this frame.
int keyboardCode()
{
    KeyboardState &k = session.keys;
    int code = CONTROLLER_KEY_NONE;
    if (k.pending != CONTROLLER_KEY_NONE) {
        code = k.pending;
        k.pending = CONTROLLER_KEY_NONE;
    } else if (k.lastKey && k.held[k.lastKey]) {
        code = k.held[k.lastKey] - 1;
    }
    if (Morvante_machineType == MT_5200)
        return code == CONTROLLER_KEY_NONE ? code : KEYLAYOUT_Keypad5200(code);
    return code;
}

// The pointer device's motion that takes it to the sticks' positions:
// paddles on the analogue sticks, or the 5200 controller's pots.
void pointerInput(FrameInput &in, int16_t p1x, int16_t p1y, int16_t p2x, bool fire1, bool fire2)
{
    if (!pointerInUse())
        return;
    in.flags |= FRAMEINPUT_MOUSE_CAPTURED;
    const int port = CONTROLLER_mousePort & 3;
    if (Morvante_machineType == MT_5200) {
        // The 5200 stick's pots follow the analogue stick, or the d-pad when
        // the stick rests.
        int x = std::abs(p1x) < ANALOG_DEAD_ZONE ? 0 : p1x;
        int y = std::abs(p1y) < ANALOG_DEAD_ZONE ? 0 : p1y;
        const int range = CONTROLLER_POT_HIGH - CONTROLLER_POT_CENTRE;
        int tx = x * range / 32768, ty = y * range / 32768;
        const uint8_t stick = in.stick[port];
        if (!x && !(stick & CONTROLLER_STICK_LEFT))
            tx = -range;
        else if (!x && !(stick & CONTROLLER_STICK_RIGHT))
            tx = range;
        if (!y && !(stick & CONTROLLER_STICK_UP))
            ty = -range;
        else if (!y && !(stick & CONTROLLER_STICK_DOWN))
            ty = range;
        // The device adds twice the motion (in sixteenths) to the centre.
        in.mouseDX = static_cast<int16_t>(tx * 8);
        in.mouseDY = static_cast<int16_t>(ty * 8);
        return;
    }
    // Paddles: the pot falls as the knob turns right; the first two players'
    // sticks turn the pair of paddles on the first player's port.
    auto target = [](int16_t axis) { return (32767 - axis) * POKEY_POT_MAX / 65535; };
    const int currentA = POKEY_potInput[2 * port], currentB = POKEY_potInput[2 * port + 1];
    in.mouseDX = static_cast<int16_t>(-(target(p1x) - currentA) * 16);
    in.mouseDY = static_cast<int16_t>(-(target(p2x) - currentB) * 16);
    in.mouseButtons = static_cast<uint8_t>((fire1 ? 1 : 0) | (fire2 ? 2 : 0));
}

// Autofire with fire held: the trigger follows bit 1 of the count of shown
// frames, two pressed and two released.
uint8_t autofireTrigger(uint8_t trigger)
{
    return trigger == 0 ? static_cast<uint8_t>((session.shownFrames >> 1) & 1) : trigger;
}

// The frame's input from the pads, the sticks and the keyboard.
FrameInput readInput()
{
    s.inputPoll();
    const bool is5200 = Morvante_machineType == MT_5200;
    FrameInput in;
    bool autofire[CONTROLLER_PORTS] = {};
    bool fire[PLAYERS] = {};
    uint8_t console = FRAMEINPUT_CONSOLE_RELEASED;
    int padKey = CONTROLLER_KEY_NONE;
    bool topButton = false, reset = false;

    for (unsigned p = 0; p < PLAYERS; p++) {
        const int16_t bits = s.bitmasks ? s.inputState(p, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_MASK) : 0;
        const int port = session.options.port[p] & 3;
        uint8_t nibble = CONTROLLER_STICK_CENTRE;
        if (button(p, bits, RETRO_DEVICE_ID_JOYPAD_UP))
            nibble &= ~CONTROLLER_STICK_UP;
        if (button(p, bits, RETRO_DEVICE_ID_JOYPAD_DOWN))
            nibble &= ~CONTROLLER_STICK_DOWN;
        if (button(p, bits, RETRO_DEVICE_ID_JOYPAD_LEFT))
            nibble &= ~CONTROLLER_STICK_LEFT;
        if (button(p, bits, RETRO_DEVICE_ID_JOYPAD_RIGHT))
            nibble &= ~CONTROLLER_STICK_RIGHT;
        in.stick[port] &= nibble;
        fire[p] = button(p, bits, RETRO_DEVICE_ID_JOYPAD_B) || button(p, bits, RETRO_DEVICE_ID_JOYPAD_Y);
        if (fire[p])
            in.trigger[port] = 0;
        // The second button switches autofire; on the 5200 it is the
        // controller's top button and X switches autofire.
        const bool toggle = button(p, bits, is5200 ? RETRO_DEVICE_ID_JOYPAD_X : RETRO_DEVICE_ID_JOYPAD_A);
        PlayerInput &player = session.players[p];
        if (toggle && !player.autofireButton) {
            player.autofire = !player.autofire;
            char text[64];
            std::snprintf(text, sizeof text, "Player %u autofire %s", p + 1, player.autofire ? "on" : "off");
            showMessage(text, 120);
        }
        player.autofireButton = toggle;
        if (player.autofire)
            autofire[port] = true;
        if (is5200 && button(p, bits, RETRO_DEVICE_ID_JOYPAD_A))
            topButton = true;

        if (p != 0)
            continue;
        if (is5200) {
            if (button(p, bits, RETRO_DEVICE_ID_JOYPAD_START))
                padKey = LRKEY_5200_START;
            else if (button(p, bits, RETRO_DEVICE_ID_JOYPAD_SELECT))
                padKey = LRKEY_5200_PAUSE;
            else if (button(p, bits, RETRO_DEVICE_ID_JOYPAD_L2))
                padKey = LRKEY_5200_RESET;
            else if (button(p, bits, RETRO_DEVICE_ID_JOYPAD_L))
                padKey = LRKEY_5200_STAR;
            else if (button(p, bits, RETRO_DEVICE_ID_JOYPAD_R))
                padKey = LRKEY_5200_HASH;
            continue;
        }
        if (button(p, bits, RETRO_DEVICE_ID_JOYPAD_START))
            console &= ~0x01;
        if (button(p, bits, RETRO_DEVICE_ID_JOYPAD_SELECT))
            console &= ~0x02;
        if (button(p, bits, RETRO_DEVICE_ID_JOYPAD_X))
            console &= ~0x04;
        reset = button(p, bits, RETRO_DEVICE_ID_JOYPAD_L2);
    }

    // The RESET key is a warm start, once per press.
    if ((reset && !session.resetButton) || session.keys.reset)
        Morvante_WarmStart();
    session.resetButton = reset;
    session.keys.reset = false;

    const int16_t p1x = s.inputState(0, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_X);
    const int16_t p1y = s.inputState(0, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_Y);
    const int16_t p2x = s.inputState(1, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_X);
    pointerInput(in, p1x, p1y, p2x, fire[0], fire[1]);
    for (int i = 0; i < CONTROLLER_PORTS; i++)
        if (autofire[i])
            in.trigger[i] = autofireTrigger(in.trigger[i]);

    int key = keyboardCode();
    if (padKey != CONTROLLER_KEY_NONE)
        key = padKey;
    // On the 5200 POKEY's SHIFT line is the top button.
    CONTROLLER_SetInputKey(in, key, is5200 ? topButton : (session.keys.shift[0] || session.keys.shift[1]));
    in.console = static_cast<uint8_t>(console & session.keys.console);
    return in;
}

void RETRO_CALLCONV keyboardEvent(bool down, unsigned keycode, uint32_t, uint16_t modifiers)
{
    KeyboardState &k = session.keys;
    if (keycode >= RETROK_LAST)
        return;
    if (keycode == RETROK_LSHIFT || keycode == RETROK_RSHIFT) {
        k.shift[keycode == RETROK_RSHIFT] = down;
        return;
    }
    if (keycode == RETROK_F5) {
        // The RESET key, taken at the next frame like every other input.
        if (down)
            k.reset = true;
        return;
    }
    if (!down) {
        int code = k.held[keycode] - 1;
        if (code == CONTROLLER_KEY_START || code == CONTROLLER_KEY_SELECT || code == CONTROLLER_KEY_OPTION)
            k.console |= static_cast<uint8_t>(1 << (CONTROLLER_KEY_START - code));
        k.held[keycode] = 0;
        return;
    }
    if (k.held[keycode])
        return;   // the front end's auto-repeat
    int code = LRKEY_Translate(keycode, modifiers, session.options.keyboardLayout);
    if (code == CONTROLLER_KEY_NONE)
        return;
    k.held[keycode] = code + 1;
    if (code == CONTROLLER_KEY_START || code == CONTROLLER_KEY_SELECT || code == CONTROLLER_KEY_OPTION) {
        // START, SELECT and OPTION are bits 0, 1 and 2 of CONSOL, and not keys.
        k.console &= static_cast<uint8_t>(~(1 << (CONTROLLER_KEY_START - code)));
        if (Morvante_machineType != MT_5200 || code != CONTROLLER_KEY_START)
            return;
    }
    k.lastKey = keycode;
    k.pending = code;
}

// ---- Video and sound -------------------------------------------------------

static_assert(std::endian::native == std::endian::little, "the picture's bytes are taken eight to a word");

// Four pixels from their four bytes, the lookups written out: a plain loop
// over the palette becomes emulated vector gathers, several times slower.
inline void convertFour(uint32_t bytes, uint32_t *__restrict dst, const uint32_t *palette)
{
    dst[0] = palette[bytes & 0xFF];
    dst[1] = palette[(bytes >> 8) & 0xFF];
    dst[2] = palette[(bytes >> 16) & 0xFF];
    dst[3] = palette[bytes >> 24];
}

// The eight-pixel steps of a line (both widths are multiples of eight) that
// differ from the copy last converted go into the copy and through the
// palette; with `all`, every step.
void convertLine(const uint8_t *src, uint8_t *__restrict shown, uint32_t *__restrict dst, int width, bool all)
{
    const uint32_t *palette = PALETTE_table;
    for (int x = 0; x < width; x += 8) {
        uint64_t now, before;
        std::memcpy(&now, src + x, 8);
        std::memcpy(&before, shown + x, 8);
        if (now == before && !all)
            continue;
        std::memcpy(shown + x, &now, 8);
        convertFour(static_cast<uint32_t>(now), dst + x, palette);
        convertFour(static_cast<uint32_t>(now >> 32), dst + x + 4, palette);
    }
}

// Only what changed since the last frame goes through the palette: most of
// a picture stays as it was, and the conversion is the front end's largest
// cost. A line that stayed as it was is passed over whole.
void sendVideo()
{
    const int width = frameWidth();
    const int left = session.options.cropped ? CROP_LEFT : 0;
    if (VIDEO_frame) {
        if (session.shownWidth != width) {
            session.shownWidth = width;
            session.shownValid = false;
        }
        const bool all = !session.shownValid;
        for (int y = 0; y < VIDEO_FRAME_HEIGHT; y++) {
            const uint8_t *src = VIDEO_frame + y * VIDEO_FRAME_WIDTH + left;
            uint8_t *shown = session.shown.data() + y * VIDEO_FRAME_WIDTH;
            if (!all && std::memcmp(src, shown, static_cast<std::size_t>(width)) == 0)
                continue;
            convertLine(src, shown, session.pixels.data() + y * width, width, all);
        }
        session.shownValid = true;
    }
    s.video(session.pixels.data(), static_cast<unsigned>(width), VIDEO_FRAME_HEIGHT, static_cast<std::size_t>(width) * 4);
}

void sendAudio(bool silent)
{
    // A frame lasts 114 x lines machine cycles of the PAL or NTSC clock.
    const double clock = Morvante_tvSystem == TV_PAL ? PAL_CLOCK : NTSC_CLOCK;
    session.samplesDue += session.options.soundRate * (114.0 * Morvante_tvSystem) / clock;
    const int frames = static_cast<int>(session.samplesDue);
    session.samplesDue -= frames;
    if (frames <= 0)
        return;
    const bool stereo = session.options.stereo;
    session.stereoSamples.resize(static_cast<std::size_t>(frames) * 2);
    if (silent) {
        std::fill(session.stereoSamples.begin(), session.stereoSamples.end(), 0);
    } else {
        if (stereo) {
            SOUND_Fill(session.stereoSamples.data(), frames * 2);
        } else {
            session.samples.resize(static_cast<std::size_t>(frames));
            SOUND_Fill(session.samples.data(), frames);
            for (int i = 0; i < frames; i++)
                session.stereoSamples[2 * i] = session.stereoSamples[2 * i + 1] = session.samples[i];
        }
    }
    for (int done = 0; done < frames;)
        done += static_cast<int>(s.audioBatch(session.stereoSamples.data() + 2 * done, static_cast<std::size_t>(frames - done)));
}

// ---- Serialization ---------------------------------------------------------

uint8_t *putWord(uint8_t *out, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        *out++ = static_cast<uint8_t>(v >> (8 * i));
    return out;
}

uint32_t getWord(const uint8_t *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool RETRO_CALLCONV setEjectState(bool ejected);

// The front end's part of a state: what the snapshot cannot tell (the exact
// RAM size, autofire), after the snapshot itself.
struct FrontRecord {
    uint32_t machineType, ramSize, tvSystem;
    uint32_t imageIndex, ejected;
    uint32_t samplesDueBits[2];   // the double itself, so replays give the same sample counts
    uint32_t shownFrames;
    uint32_t autofire;
    // The executable loader reads its file as the machine asks; a state taken
    // while it loads must take the file back to where it was.
    uint32_t loaderOpen, loaderPending, loaderOffset;
};
constexpr std::size_t FRONT_RECORD_WORDS = sizeof(FrontRecord) / sizeof(uint32_t);

// Writes the state into `out` (of `capacity` bytes); its length, or 0 when
// it could not be taken or does not fit.
std::size_t writeState(uint8_t *out, std::size_t capacity)
{
    // The whole machine with its ROM images, so a load needs no file; the
    // buffer keeps its room from frame to frame.
    if (!STATE_SaveSnapshot(session.snapshot))
        return 0;
    const std::vector<uint8_t> &snapshot = session.snapshot;
    const std::size_t length = 12 + snapshot.size() + FRONT_RECORD_WORDS * 4;
    if (length > capacity)
        return 0;
    uint8_t *p = out;
    std::memcpy(p, STATE_MAGIC, sizeof STATE_MAGIC);
    p = putWord(p + 4, STATE_FORMAT);
    p = putWord(p, static_cast<uint32_t>(snapshot.size()));
    std::memcpy(p, snapshot.data(), snapshot.size());
    p += snapshot.size();
    uint32_t autofire = 0;
    for (int i = 0; i < PLAYERS; i++)
        autofire |= (session.players[i].autofire ? 1u : 0u) << i;
    uint32_t due[2];
    std::memcpy(due, &session.samplesDue, sizeof due);
    const FrontRecord record = {
        static_cast<uint32_t>(Morvante_machineType), static_cast<uint32_t>(Morvante_ramSize),
        static_cast<uint32_t>(Morvante_tvSystem), session.imageIndex, session.ejected ? 1u : 0u,
        {due[0], due[1]}, session.shownFrames, autofire,
        BINLOAD_file ? 1u : 0u, BINLOAD_pending ? 1u : 0u,
        BINLOAD_file ? static_cast<uint32_t>(std::ftell(BINLOAD_file)) : 0u,
    };
    const uint32_t *words = reinterpret_cast<const uint32_t *>(&record);
    for (std::size_t i = 0; i < FRONT_RECORD_WORDS; i++)
        p = putWord(p, words[i]);
    return length;
}

// The state into a buffer that keeps its room from call to call.
bool buildState(std::vector<uint8_t> &out)
{
    if (out.size() < session.stateSize)
        out.resize(session.stateSize);
    std::size_t length = writeState(out.data(), out.size());
    if (!length) {
        out.resize(std::size_t(1) << 22);
        length = writeState(out.data(), out.size());
    }
    out.resize(length);
    return length != 0;
}

void restoreLoader(const FrontRecord &record)
{
    BINLOAD_pending = record.loaderPending != 0;
    if (!record.loaderOpen) {
        BINLOAD_CloseFile();
        return;
    }
    // Taken while loading: the executable of this session, at the offset it had.
    if (!BINLOAD_file && !session.images.empty())
        BINLOAD_file = std::fopen(session.images[session.imageIndex < session.images.size() ? session.imageIndex : 0].c_str(), "rb");
    if (BINLOAD_file)
        std::fseek(BINLOAD_file, static_cast<long>(record.loaderOffset), SEEK_SET);
}

bool applyState(const uint8_t *data, std::size_t size)
{
    if (size < 12 || std::memcmp(data, STATE_MAGIC, 4) != 0 || getWord(data + 4) != STATE_FORMAT) {
        logTo(RETRO_LOG_ERROR, "Not a Tandivo state");
        return false;
    }
    const std::size_t length = getWord(data + 8);
    if (length > size - 12 || size - 12 - length < FRONT_RECORD_WORDS * 4) {
        logTo(RETRO_LOG_ERROR, "The state is cut short");
        return false;
    }
    // A snapshot that fails part-way leaves the machine as it was.
    if (!STATE_LoadSnapshot(data + 12, length))
        return false;
    FrontRecord record;
    uint32_t *words = reinterpret_cast<uint32_t *>(&record);
    const uint8_t *p = data + 12 + length;
    for (std::size_t i = 0; i < FRONT_RECORD_WORDS; i++)
        words[i] = getWord(p + 4 * i);
    // The snapshot cannot tell 52 KB from 48 KB; the record can.
    if (Morvante_machineType == MT_OSA || Morvante_machineType == MT_OSB)
        if (Morvante_ramSize == 48 && record.ramSize == 52)
            Morvante_ramSize = 52;
    // The drive gets the disk the state was taken with.
    const bool ejected = record.ejected != 0;
    if (record.imageIndex < session.images.size() && (record.imageIndex != session.imageIndex || ejected != session.ejected)) {
        setEjectState(true);
        session.imageIndex = record.imageIndex;
        if (!ejected)
            setEjectState(false);
    }
    double due;
    std::memcpy(&due, record.samplesDueBits, sizeof due);
    session.samplesDue = std::isfinite(due) ? std::clamp(due, 0.0, 1.0) : 0.0;
    session.shownFrames = record.shownFrames;
    for (int i = 0; i < PLAYERS; i++)
        session.players[i].autofire = (record.autofire >> i) & 1;
    restoreLoader(record);
    return true;
}

// ---- Disk control ----------------------------------------------------------

bool insertImage(unsigned index)
{
    if (index >= session.images.size() || session.images[index].empty())
        return true;   // no disk in the drive
    const std::string &path = session.images[index];
    int kind = IMAGE_DISK | IMAGE_TAPE;
    if (!RecogniseImage(path.c_str(), kind)) {
        logTo(RETRO_LOG_ERROR, "'%s' is neither a disk nor a tape image", path.c_str());
        return false;
    }
    bool ok = kind == IMAGE_TAPE ? CASSETTE_Attach(path.c_str()) : SIO_AttachImage(1, path.c_str(), false);
    forwardLog();
    if (!ok)
        logTo(RETRO_LOG_ERROR, "Cannot attach '%s'", path.c_str());
    return ok;
}

bool RETRO_CALLCONV setEjectState(bool ejected)
{
    if (ejected == session.ejected)
        return true;
    if (ejected) {
        SIO_DetachImage(1);
        CASSETTE_Detach();
        session.ejected = true;
        return true;
    }
    if (!insertImage(session.imageIndex))
        return false;
    session.ejected = false;
    return true;
}

bool RETRO_CALLCONV getEjectState() { return session.ejected; }
unsigned RETRO_CALLCONV getImageIndex() { return session.imageIndex; }
unsigned RETRO_CALLCONV getNumImages() { return static_cast<unsigned>(session.images.size()); }

bool RETRO_CALLCONV setImageIndex(unsigned index)
{
    // The interface swaps only with the drive open; an index past the end means no disk.
    if (!session.ejected || index > session.images.size())
        return false;
    session.imageIndex = index;
    return true;
}

bool RETRO_CALLCONV replaceImageIndex(unsigned index, const retro_game_info *info)
{
    if (index >= session.images.size())
        return false;
    if (!info || !info->path) {
        session.images.erase(session.images.begin() + index);
        if (session.imageIndex > index || session.imageIndex >= session.images.size())
            session.imageIndex = session.imageIndex ? session.imageIndex - 1 : 0;
        return true;
    }
    session.images[index] = absolutePath(info->path);
    return true;
}

bool RETRO_CALLCONV addImageIndex()
{
    session.images.emplace_back();
    return true;
}

bool RETRO_CALLCONV setInitialImage(unsigned index, const char *path)
{
    s.initialIndex = index;
    s.initialPath = path ? path : "";
    return true;
}

bool RETRO_CALLCONV getImagePath(unsigned index, char *path, std::size_t len)
{
    if (index >= session.images.size() || session.images[index].empty() || !len)
        return false;
    std::snprintf(path, len, "%s", session.images[index].c_str());
    return true;
}

bool RETRO_CALLCONV getImageLabel(unsigned index, char *label, std::size_t len)
{
    if (index >= session.images.size() || session.images[index].empty() || !len)
        return false;
    std::snprintf(label, len, "%s", LRCONTENT_BaseName(session.images[index]).c_str());
    return true;
}

const retro_disk_control_ext_callback DISK_CONTROL_EXT = {
    setEjectState, getEjectState, getImageIndex, setImageIndex, getNumImages,
    replaceImageIndex, addImageIndex, setInitialImage, getImagePath, getImageLabel,
};
const retro_disk_control_callback DISK_CONTROL = {
    setEjectState, getEjectState, getImageIndex, setImageIndex, getNumImages, replaceImageIndex, addImageIndex,
};

constexpr retro_input_descriptor INPUT_DESCRIPTORS[] = {
#define PLAYER_PAD(n)                                                                       \
    {n, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_UP, "Up"},                          \
        {n, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_DOWN, "Down"},                  \
        {n, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_LEFT, "Left"},                  \
        {n, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_RIGHT, "Right"},                \
        {n, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_B, "Fire"},                     \
        {n, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_Y, "Fire"},                     \
        {n, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_A, "Autofire on/off (5200: top button)"}
    PLAYER_PAD(0), PLAYER_PAD(1), PLAYER_PAD(2), PLAYER_PAD(3),
#undef PLAYER_PAD
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_START, "START (5200: Start)"},
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_SELECT, "SELECT (5200: Pause)"},
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_X, "OPTION (5200: autofire on/off)"},
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_L2, "RESET (5200: Reset)"},
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_L, "5200: *"},
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_R, "5200: #"},
    {0, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_X, "Paddle A / 5200 stick X"},
    {0, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_Y, "5200 stick Y"},
    {1, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_X, "Paddle B"},
    {0, 0, 0, 0, nullptr},
};

} // namespace

// ---- Entry points ----------------------------------------------------------

RETRO_API unsigned retro_api_version() { return RETRO_API_VERSION; }

RETRO_API void retro_set_environment(retro_environment_t env)
{
    s.env = env;
    retro_log_callback logging;
    if (env(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &logging))
        s.log = logging.log;
    LROPTIONS_Declare(env);
    unsigned version = 0;
    if (env(RETRO_ENVIRONMENT_GET_DISK_CONTROL_INTERFACE_VERSION, &version) && version >= 1)
        env(RETRO_ENVIRONMENT_SET_DISK_CONTROL_EXT_INTERFACE, const_cast<retro_disk_control_ext_callback *>(&DISK_CONTROL_EXT));
    else
        env(RETRO_ENVIRONMENT_SET_DISK_CONTROL_INTERFACE, const_cast<retro_disk_control_callback *>(&DISK_CONTROL));
    retro_keyboard_callback keyboard = {keyboardEvent};
    env(RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK, &keyboard);
}

RETRO_API void retro_set_video_refresh(retro_video_refresh_t cb) { s.video = cb; }
RETRO_API void retro_set_audio_sample(retro_audio_sample_t cb) { s.audioSample = cb; }
RETRO_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb) { s.audioBatch = cb; }
RETRO_API void retro_set_input_poll(retro_input_poll_t cb) { s.inputPoll = cb; }
RETRO_API void retro_set_input_state(retro_input_state_t cb) { s.inputState = cb; }

RETRO_API void retro_init()
{
    Host_AskCartType = chooseCartType;
    AUTOBOOT_hooks.writeSettings = false;
    AUTOBOOT_hooks.warning = autobootWarning;
    // The core has no monitor to show the instruction history.
    CPU_historyOn = false;
    s.builtInOsNoticeShown = false;
    s.bitmasks = s.env && s.env(RETRO_ENVIRONMENT_GET_INPUT_BITMASKS, nullptr);
    const char *dir = nullptr;
    s.systemDir = s.env && s.env(RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY, &dir) && dir ? dir : "";
}

RETRO_API void retro_deinit() { endSession(); }

RETRO_API void retro_get_system_info(retro_system_info *info)
{
    std::memset(info, 0, sizeof *info);
    info->library_name = "Tandivo";
    info->library_version = "0.1";
    info->valid_extensions = "xex|com|exe|atr|xfd|dcm|atz|xfz|gz|car|cart|rom|bin|a52|cas|a8s|m3u";
    // Images are opened, written back and decompressed by path.
    info->need_fullpath = true;
    info->block_extract = false;
}

RETRO_API void retro_get_system_av_info(retro_system_av_info *info)
{
    std::memset(info, 0, sizeof *info);
    fillAvInfo(*info);
}

RETRO_API void retro_set_controller_port_device(unsigned, unsigned) {}

RETRO_API void retro_reset()
{
    if (!session.loaded)
        return;
    // A disk boots again from a cold start; an executable, cartridge, tape or
    // state needs attaching again.
    if (session.contentKind == IMAGE_DISK) {
        g_emuState &= ~EMU_STOPPED;
        ANTIC_wsync_halt = false;
        Morvante_ColdStart();
    } else if (!session.images.empty()) {
        bootImage(session.images[session.imageIndex < session.images.size() ? session.imageIndex : 0]);
    }
}

RETRO_API void retro_run()
{
    checkOptions();
    const FrameInput input = readInput();
    const bool running = !(g_emuState & (EMU_STOPPED | EMU_ROMERROR));
    if (running)
        Morvante_Frame(input, true);
    // Said once per stop, also of a machine that stopped while its content loaded.
    const bool stopped = g_emuState & EMU_STOPPED;
    if (stopped && !session.stopShown) {
        forwardLog();
        showMessage("Tandivo: the machine stopped (crash or breakpoint); reset to restart it.", 300);
    }
    session.stopShown = stopped;
    session.shownFrames++;
    sendVideo();
    sendAudio(!running);
}

RETRO_API std::size_t retro_serialize_size()
{
    if (!session.loaded)
        return 0;
    if (!session.stateSize && buildState(session.sizing))
        session.stateSize = (session.sizing.size() + STATE_SLACK + 4095) / 4096 * 4096;
    return session.stateSize;
}

RETRO_API bool retro_serialize(void *data, std::size_t size)
{
    if (!session.loaded || !data)
        return false;
    const std::size_t length = writeState(static_cast<uint8_t *>(data), size);
    if (!length)
        return false;
    std::memset(static_cast<uint8_t *>(data) + length, 0, size - length);
    return true;
}

RETRO_API bool retro_unserialize(const void *data, std::size_t size)
{
    if (!session.loaded || !data)
        return false;
    if (applyState(static_cast<const uint8_t *>(data), size))
        return true;
    forwardLog();
    return false;
}

RETRO_API void retro_cheat_reset() {}
RETRO_API void retro_cheat_set(unsigned, bool, const char *) {}

RETRO_API bool retro_load_game(const retro_game_info *game)
{
    if (!game || !game->path) {
        logTo(RETRO_LOG_ERROR, "Tandivo needs content to start");
        return false;
    }
    retro_pixel_format format = RETRO_PIXEL_FORMAT_XRGB8888;
    if (!s.env(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format)) {
        logTo(RETRO_LOG_ERROR, "The front end cannot show XRGB8888 pictures");
        return false;
    }
    s.env(RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS, const_cast<retro_input_descriptor *>(INPUT_DESCRIPTORS));
    session = SessionLocals{};
    session.options = LROPTIONS_Read(s.env);

    const std::string path = absolutePath(game->path);
    if (LRCONTENT_IsM3u(path)) {
        bool ok = LRCONTENT_ReadM3u(path, session.images);
        forwardLog();
        if (!ok) {
            showMessage("Tandivo: the playlist could not be read or is empty.", 300);
            endSession();
            return false;
        }
        // The front end remembers the disk last used with this playlist.
        if (s.initialIndex < session.images.size() && session.images[s.initialIndex] == s.initialPath)
            session.imageIndex = s.initialIndex;
    } else {
        session.images.push_back(path);
    }
    if (!restartWithContent()) {
        endSession();
        return false;
    }
    // Achievements and cheats find the machine's memory where its CPU sees
    // it, as retro_get_memory_data gives it.
    static retro_memory_descriptor addressSpace = {};
    addressSpace.flags = RETRO_MEMDESC_SYSTEM_RAM;
    addressSpace.ptr = MEMORY_space;
    addressSpace.len = sizeof MEMORY_space;
    retro_memory_map map = {&addressSpace, 1};
    s.env(RETRO_ENVIRONMENT_SET_MEMORY_MAPS, &map);
    session.loaded = true;
    return true;
}

RETRO_API bool retro_load_game_special(unsigned, const retro_game_info *, std::size_t) { return false; }

RETRO_API void retro_unload_game() { endSession(); }

RETRO_API unsigned retro_get_region()
{
    return Morvante_tvSystem == TV_PAL ? RETRO_REGION_PAL : RETRO_REGION_NTSC;
}

RETRO_API void *retro_get_memory_data(unsigned id)
{
    return id == RETRO_MEMORY_SYSTEM_RAM && session.loaded ? MEMORY_space : nullptr;
}

RETRO_API std::size_t retro_get_memory_size(unsigned id)
{
    return id == RETRO_MEMORY_SYSTEM_RAM && session.loaded ? sizeof MEMORY_space : 0;
}
