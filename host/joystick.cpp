/*
 * Fills the stick and trigger bytes of a frame from SDL game controllers, plain joysticks or
 * keyboard keysets. HostJoystick_Initialise starts SDL and binds the ports from the packed option;
 * after that HostJoystick_ReadAll polls through readPorts and lays autofire over the result, while
 * HostJoystick_PollPaused polls the same way only to end a pause. The state they share is in s,
 * where a port holds a slot number and not a device handle. With the read hook set SDL is not
 * started, and readings come from the hook. HostJoystick_Shutdown closes the devices and lets a
 * later full initialisation start again.
 */
#include "joystick.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <set>

#include "atari.h"
#include "commandids.h"
#include "controller.h"
#include "emuloop.h"
#include "flags.h"
#include "keyboard.h"
#include "log.h"
#include "options.h"
#include "stringids.h"
#include "stringtable.h"

// The hooks used here are tested before each call: without read SDL is polled, without reportError
// the failure goes to the log, and without command a command button does nothing.
JoystickHooks HostJoystick_hooks;

namespace {

// String numbers of the failing operations.
constexpr int ERR_CREATE_SUBSYSTEM = IDS_STARTING_GAME_CONTROLLER_SUBSYSTEM;
constexpr int ERR_OPEN_DEVICE = IDS_OPENING_GAME_CONTROLLER;
constexpr int ERR_ENUMERATE = IDS_ENUMERATING_GAME_CONTROLLERS;
constexpr int ERR_READ = IDS_READING_GAME_CONTROLLER;
constexpr int ERR_TEXT = IDS_WHILE_GAME_CONTROLLER_LAYER;
constexpr int ERR_CAPTION = IDS_TANDIVO_GAME_CONTROLLER_ERROR;

// Indexed by button number minus one: button 1 sends ID_PAUSE, button 3 ID_SIO_PATCH.
// COMMAND_BUTTON_MASK must name the same buttons, or one press would both fire and send a command.
constexpr int COMMAND_BUTTONS[3] = {ID_PAUSE, ID_FULL_SPEED, ID_SIO_PATCH};
constexpr uint32_t COMMAND_BUTTON_MASK = 0x0E;   // buttons 1-3
// Half the axis range, as the dead zone.
constexpr int DEAD_ZONE = 16384;
// Counted in calls of readPorts, which also runs from the paused poll.
constexpr int RESCAN_FRAMES = 50;

// Axis signs to stick, by (x + 1) + 3 * (y + 1).
constexpr uint8_t AXIS_STICK[9] = {
    0x0A, 0x0E, 0x06,   // up-left, up, up-right
    0x0B, 0x0F, 0x07,   // left, centre, right
    0x09, 0x0D, 0x05,   // down-left, down, down-right
};

// A non-null joystick marks the slot as used, for both kinds of device. There is no destructor, so
// overwriting an open Device loses its handles; closeDevice releases them first.
struct Device {
    SDL_GameController *controller = nullptr;
    SDL_Joystick *joystick = nullptr;   // the controller's, or a plain joystick
    SDL_JoystickID id = -1;
    char name[JOYSTICK_NAME_MAX + 1] = "";
};

struct JoystickLocals {
    bool sdlStarted = false;
    bool created = false;
    Device device[JOYSTICK_DEVICES];
    // 0 and up is a slot in device, a negative number a keyset, and JOYSTICK_PORT_NONE nothing.
    int port[CONTROLLER_PORTS] = {JOYSTICK_PORT_NONE, JOYSTICK_PORT_NONE, JOYSTICK_PORT_NONE, JOYSTICK_PORT_NONE};
    std::atomic<bool> keysetsInUse{false};
    // The buttons of each device at its last reading, so that a command is sent once per press and
    // not on every frame it is held.
    uint32_t lastButtons[JOYSTICK_DEVICES] = {};
    long frameBase = 0;
    int autofire[CONTROLLER_PORTS] = {};
    int rescanCountdown = RESCAN_FRAMES;
    // Operations already reported. Nothing here empties it, so a device that fails at each rescan
    // gives one message, not one every 50 polls.
    std::set<int> reported;
};
JoystickLocals s;

void report(int operation, const char *error)
{
    if (!s.reported.insert(operation).second)
        return;
    if (HostJoystick_hooks.reportError) {
        HostJoystick_hooks.reportError(operation, error);
        return;
    }
    const char *op = STRINGS_Get(operation);
    Log_Print("%s: %s", STRINGS_Get(ERR_CAPTION) ? STRINGS_Get(ERR_CAPTION) : "Tandivo",
              STRINGS_Format(ERR_TEXT, op ? op : "?", error).c_str());
}

bool opened(SDL_JoystickID id)
{
    // Compares instance ids, since SDL's device index can shift when something is plugged in or
    // removed.
    for (const Device &d : s.device)
        if (d.joystick && d.id == id)
            return true;
    return false;
}

bool anyOpen()
{
    for (const Device &d : s.device)
        if (d.joystick)
            return true;
    return false;
}

void closeDevice(Device &d)
{
    // The joystick of a game controller belongs to the controller and goes with it, so only one of
    // the two closes may run.
    if (d.controller)
        SDL_GameControllerClose(d.controller);
    else if (d.joystick)
        SDL_JoystickClose(d.joystick);
    d = Device{};
}

// Opens every attached device not yet open into the free slots, in
// enumeration order; a device that fails to open ends the enumeration.
void enumerate()
{
    const int count = SDL_NumJoysticks();
    if (count < 0) {
        report(ERR_ENUMERATE, SDL_GetError());
        return;
    }
    for (int i = 0; i < count; i++) {
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        if (id < 0 || opened(id))
            continue;
        Device *slot = nullptr;
        for (Device &d : s.device)
            if (!d.joystick) {
                slot = &d;
                break;
            }
        if (!slot)
            return;   // eight slots exist; further devices are not used
        // Filled in a local first, so that a failed open leaves the slot free.
        Device d;
        if (SDL_IsGameController(i)) {
            d.controller = SDL_GameControllerOpen(i);
            d.joystick = d.controller ? SDL_GameControllerGetJoystick(d.controller) : nullptr;
        } else {
            d.joystick = SDL_JoystickOpen(i);
        }
        if (!d.joystick) {
            report(ERR_OPEN_DEVICE, SDL_GetError());
            return;
        }
        d.id = SDL_JoystickInstanceID(d.joystick);
        const char *name = d.controller ? SDL_GameControllerName(d.controller) : SDL_JoystickName(d.joystick);
        std::snprintf(d.name, sizeof d.name, "%s", name ? name : "");
        *slot = d;
    }
}

// Strictly beyond the dead zone: 16384 still gives 0, 16385 gives 1 and -16385 gives -1.
int sign(int value) { return value > DEAD_ZONE ? 1 : value < -DEAD_ZONE ? -1 : 0; }

bool readSdl(int index, JoystickReading &out)
{
    Device &d = s.device[index];
    if (!d.joystick)
        return false;
    // An unplugged device frees its slot, but the port keeps the slot number. A device that a
    // later rescan puts in that slot therefore works on the same port again.
    if (!SDL_JoystickGetAttached(d.joystick)) {
        closeDevice(d);
        return false;
    }
    out = JoystickReading{};
    if (d.controller) {
        SDL_GameController *c = d.controller;
        out.x = sign(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX));
        out.y = sign(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
        // The d-pad is read after the analogue stick and overrides it axis by axis; if opposite
        // directions are both down, right and down win.
        if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_LEFT))
            out.x = -1;
        if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_RIGHT))
            out.x = 1;
        if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_UP))
            out.y = -1;
        if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_DOWN))
            out.y = 1;
        // Button n is SDL's button n (south, east, west, north, ...); the
        // d-pad is the stick, not a button.
        for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX && b < 32; b++) {
            if (b >= SDL_CONTROLLER_BUTTON_DPAD_UP && b <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT)
                continue;
            if (SDL_GameControllerGetButton(c, static_cast<SDL_GameControllerButton>(b)))
                out.buttons |= 1u << b;
        }
        return true;
    }
    SDL_Joystick *j = d.joystick;
    if (SDL_JoystickNumAxes(j) >= 2) {
        out.x = sign(SDL_JoystickGetAxis(j, 0));
        out.y = sign(SDL_JoystickGetAxis(j, 1));
    }
    if (SDL_JoystickNumHats(j) > 0) {
        const Uint8 hat = SDL_JoystickGetHat(j, 0);
        if (hat & SDL_HAT_LEFT)
            out.x = -1;
        if (hat & SDL_HAT_RIGHT)
            out.x = 1;
        if (hat & SDL_HAT_UP)
            out.y = -1;
        if (hat & SDL_HAT_DOWN)
            out.y = 1;
    }
    const int buttons = SDL_JoystickNumButtons(j);
    // Stops at 32 because the reading keeps one bit per button; a larger shift would be undefined.
    for (int b = 0; b < buttons && b < 32; b++)
        if (SDL_JoystickGetButton(j, b))
            out.buttons |= 1u << b;
    return true;
}

bool deviceExists(int device)
{
    // Must be tested before readDevice, since readSdl indexes the slots without a range check.
    // With the read hook every slot in range counts as present.
    return device >= 0 && device < JOYSTICK_DEVICES && (HostJoystick_hooks.read || s.device[device].joystick);
}

bool readDevice(int device, JoystickReading &out)
{
    return HostJoystick_hooks.read ? HostJoystick_hooks.read(device, out) : readSdl(device, out);
}

void startSdl()
{
    if (s.created)
        return;
    // Set before anything can fail, so a failed start is not tried again until
    // HostJoystick_Shutdown clears it.
    s.created = true;
    for (Device &d : s.device)
        d = Device{};
    if (HostJoystick_hooks.read)
        return;
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
        report(ERR_CREATE_SUBSYSTEM, SDL_GetError());
        return;
    }
    s.sdlStarted = true;
    enumerate();
}

} // namespace

uint8_t HostJoystick_StickFromAxes(int x, int y)
{
    // Reduces the axes to their signs, which keeps the index within 0 to 8. For example x = -1, y
    // = 1 gives 0 + 3 * 2 = 6, which is 0x09, down-left. A direction is a cleared bit: up bit 0,
    // down bit 1, left bit 2, right bit 3.
    x = x < 0 ? -1 : x > 0 ? 1 : 0;
    y = y < 0 ? -1 : y > 0 ? 1 : 0;
    return AXIS_STICK[(x + 1) + 3 * (y + 1)];
}

int HostJoystick_PortAssignment(int port) { return port >= 0 && port < CONTROLLER_PORTS ? s.port[port] : JOYSTICK_PORT_NONE; }

bool HostJoystick_KeysetsInUse() { return s.keysetsInUse; }

int HostJoystick_DeviceCount()
{
    // Counts open SDL slots, so it gives 0 while the read hook supplies the devices.
    int n = 0;
    for (const Device &d : s.device)
        n += d.joystick != nullptr;
    return n;
}

std::string HostJoystick_DeviceName(int device)
{
    return device >= 0 && device < JOYSTICK_DEVICES ? s.device[device].name : "";
}

void HostJoystick_AssignPort(int device, int port)
{
    if (port < 0 || port >= CONTROLLER_PORTS)
        return;
    // A device is bound to one port at most.
    if (device >= 0 && device < JOYSTICK_DEVICES)
        for (int &p : s.port)
            if (p == device)
                p = JOYSTICK_PORT_NONE;
    // Numbers outside the keysets and slots become JOYSTICK_PORT_NONE. The slot need not hold a
    // device yet. Unlike a device, a keyset may be given to several ports here.
    s.port[port] = (device >= -KEYSET_COUNT && device < JOYSTICK_DEVICES) ? device : JOYSTICK_PORT_NONE;
    // Worked out in a local and stored once, so a reader on another thread does not see a passing
    // false.
    bool keysets = false;
    for (int p : s.port)
        keysets = keysets || p < 0;
    s.keysetsInUse = keysets;
}

void HostJoystick_Initialise(bool full)
{
    // This part also runs when full is false, so autofire changes take effect without touching
    // ports or devices. Sticks 0x05 with mode 1, for example, gives ports 0 and 2 mode 1 and the
    // others 0.
    for (int i = 0; i < CONTROLLER_PORTS; i++)
        s.autofire[i] = (HOST_options.inputJoyAutofireSticks >> i) & 1 ? HOST_options.inputJoyAutofireMode : 0;
    s.frameBase = g_framesShown;
    if (!full)
        return;
    for (uint32_t &b : s.lastButtons)
        b = 0;
    HostKeyboard_ResetKeysets();
    startSdl();
    // A port that repeats an earlier port's byte gets nothing.
    int assigned[CONTROLLER_PORTS];
    for (int i = 0; i < CONTROLLER_PORTS; i++) {
        // One signed byte per port, the lowest for port 0: 0xFF becomes -1, a keyset, and 0x02
        // becomes slot 2.
        int value = static_cast<int8_t>(static_cast<uint32_t>(HOST_options.inputJoySticks) >> (8 * i));
        // Compares with the raw bytes, so the first port to name a device keeps it: bytes 0, 0, 1,
        // 1 leave ports 1 and 3 empty. Without this, HostJoystick_AssignPort would move the device
        // to the last port.
        for (int j = 0; j < i; j++)
            if (static_cast<int8_t>(static_cast<uint32_t>(HOST_options.inputJoySticks) >> (8 * j)) == value)
                value = JOYSTICK_PORT_NONE;
        assigned[i] = value;
    }
    for (int i = 0; i < CONTROLLER_PORTS; i++)
        HostJoystick_AssignPort(assigned[i], i);
}

uint8_t HostJoystick_AutofireTrigger(int mode, uint8_t trigger, long shownFrames)
{
    // A trigger of 0 is pressed. Mode 2 fires unasked, mode 1 only while the trigger is held.
    // Shown frames 0 and 1 give 0, frames 2 and 3 give 1, so one shot takes four shown frames.
    if (mode == 2 || (mode == 1 && trigger == 0))
        return static_cast<uint8_t>((shownFrames >> 1) & 1);
    return trigger;
}

int HostJoystick_Autofire(int port) { return port >= 0 && port < CONTROLLER_PORTS ? s.autofire[port] : 0; }

namespace {

// The ports as the devices hold them, before autofire.
void readPorts(FrameInput &input)
{
    uint8_t *stick = input.stick, *trigger = input.trigger;
    if (s.sdlStarted) {
        // With no device open only the rescan needs SDL's list brought up
        // to date: updating it every frame costs more than all the ports.
        const bool rescan = --s.rescanCountdown <= 0;
        if (rescan || anyOpen())
            SDL_JoystickUpdate();
        if (rescan) {
            s.rescanCountdown = RESCAN_FRAMES;
            enumerate();   // controllers plugged in since
        }
    }
    const bool is5200 = Morvante_machineType == MT_5200;
    const bool noToggles = HOST_options.inputState & INPUT_NO_JOY_TOGGLES;
    uint8_t trigger5200[CONTROLLER_PORTS] = {1, 1, 1, 1};
    // A negative option gives an empty mask, which matches no button and so turns the rewind
    // button off.
    const uint32_t rewindButton = HOST_options.inputJoyRewindButton >= 0 ? 1u << HOST_options.inputJoyRewindButton : 0;
    bool rewindHeld = false;
    for (int i = 0; i < CONTROLLER_PORTS; i++) {
        const int a = s.port[i];
        if (a < 0) {
            stick[i] = static_cast<uint8_t>(HostKeyboard_KeysetStick(a));
            trigger[i] = static_cast<uint8_t>(HostKeyboard_KeysetTrigger(a));
            continue;
        }
        JoystickReading r;
        // The order matters: JOYSTICK_PORT_NONE is caught by the range check before it can be used
        // as an index.
        if (!deviceExists(a) || !readDevice(a, r)) {
            // Nothing there, or a device that went away: the port is centred.
            stick[i] = CONTROLLER_STICK_CENTRE;
            trigger[i] = 1;
            // Forgets the buttons of a lost device, so one held when it returns counts as a new
            // press. The test keeps JOYSTICK_PORT_NONE from indexing the array.
            if (a < JOYSTICK_DEVICES)
                s.lastButtons[a] = 0;
            continue;
        }
        stick[i] = HostJoystick_StickFromAxes(r.x, r.y);
        // The rewind button is held for rewinding, not for the Atari.
        rewindHeld = rewindHeld || (r.buttons & rewindButton);
        // Done before the buttons are used below, so the rewind button neither fires nor sends a
        // command, even if it is one of buttons 1-3.
        r.buttons &= ~rewindButton;
        // On the 5200 button b of any device pulls trigger b, whatever port the device is on. The
        // triggers are therefore gathered in trigger5200 and copied out after the loop.
        if (is5200) {
            for (int b = 0; b < CONTROLLER_PORTS; b++)
                if (r.buttons & (1u << b))
                    trigger5200[b] = 0;
            continue;
        }
        if (!noToggles) {
            // Down now but not at the last reading: last 0x01 and now 0x05 gives 0x04, button 2,
            // which sends ID_FULL_SPEED.
            const uint32_t pressed = r.buttons & ~s.lastButtons[a];
            for (int b = 1; b <= 3; b++)
                if ((pressed & (1u << b)) && HostJoystick_hooks.command)
                    HostJoystick_hooks.command(COMMAND_BUTTONS[b - 1]);
        }
        // Stored after the comparison above, and also when the toggles are off, so that turning
        // them on does not send a command for a button already held.
        s.lastButtons[a] = r.buttons;
        // With the toggles on, buttons 1-3 do not fire: 0x02 leaves the trigger at 1, while 0x03
        // still has button 0 and gives 0.
        const uint32_t fire = noToggles ? r.buttons : r.buttons & ~COMMAND_BUTTON_MASK;
        trigger[i] = fire ? 0 : 1;
    }
    if (is5200)
        for (int i = 0; i < CONTROLLER_PORTS; i++)
            trigger[i] = trigger5200[i];
    // Called on every poll, with false too, so that releasing the button or unplugging the pad
    // ends its hold on rewind.
    EMU_SetRewindHeld(EMU_REWIND_PAD, rewindHeld);
}

} // namespace

void HostJoystick_ReadAll(FrameInput &input)
{
    readPorts(input);
    uint8_t *trigger = input.trigger;
    // Counts frames shown, not frames run, so autofire changes in step with the picture when
    // frames are skipped.
    const long shown = g_framesShown - s.frameBase;
    for (int i = 0; i < CONTROLLER_PORTS; i++)
        trigger[i] = HostJoystick_AutofireTrigger(s.autofire[i], trigger[i], shown);
}

void HostJoystick_PollPaused()
{
    FrameInput input;
    // Runs before the pause test because rescans, command buttons and the rewind button are
    // handled inside it; a command button can thus act during a pause even if INPUT_UNPAUSE_ON_KEY
    // is off.
    readPorts(input);
    if (!(g_emuState & EMU_PAUSED) || !(HOST_options.inputState & INPUT_UNPAUSE_ON_KEY))
        return;
    for (int i = 0; i < CONTROLLER_PORTS; i++) {
        // Keyset ports are the keyboard's, which ends a pause itself.
        if (s.port[i] < 0)
            continue;
        // Looks at the triggers before autofire. With mode 2 laid over them, a trigger would read
        // as pressed with nothing held, and the pause would end by itself.
        if (input.stick[i] != CONTROLLER_STICK_CENTRE || input.trigger[i] == 0) {
            EMU_SetPaused(false);
            return;
        }
    }
}

void HostJoystick_Shutdown()
{
    // Devices are closed while the SDL subsystem is still up. Port bindings and autofire modes
    // stay in s until the next initialisation.
    for (Device &d : s.device)
        closeDevice(d);
    if (s.sdlStarted)
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    s.sdlStarted = false;
    s.created = false;
}
