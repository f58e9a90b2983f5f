// Game controllers and joysticks (SDL2) and keysets in the Atari's four
// ports: "inputJoySticks" assigns each port a keyset (-4..-1), a device
// (0-7 in enumeration order) or nothing (127); once per frame the ports'
// sticks and triggers go to the controllers.
#pragma once
#include <cstdint>
#include <string>

struct FrameInput;

constexpr int JOYSTICK_DEVICES = 8;
constexpr int JOYSTICK_PORT_NONE = 127;
constexpr int JOYSTICK_NAME_MAX = 64;

// One reading of a device: axes after the dead zone (-1, 0, 1) and up to
// 32 buttons (bit n = button n; 0 is the fire button).
struct JoystickReading {
    int x = 0, y = 0;
    uint32_t buttons = 0;
};

void HostJoystick_Initialise(bool full);
void HostJoystick_AssignPort(int device, int port);
// Once per frame: the four ports' sticks and triggers into the frame's
// input, autofire applied.
void HostJoystick_ReadAll(FrameInput &input);
// The autofire rule: with mode 2, or mode 1 and fire held, the trigger
// follows bit 1 of the count of shown frames (two pressed, two released).
uint8_t HostJoystick_AutofireTrigger(int mode, uint8_t trigger, long shownFrames);
// A port's autofire mode (0 off, 1 fire dependent, 2 continuous).
int HostJoystick_Autofire(int port);
// While paused (timer 6969): the controllers are read so that their command
// buttons work, and with "inputState" INPUT_UNPAUSE_ON_KEY a moved stick or
// a pressed trigger ends the pause.
void HostJoystick_PollPaused();
// At exit: the devices are closed.
void HostJoystick_Shutdown();

int HostJoystick_PortAssignment(int port);
bool HostJoystick_KeysetsInUse();
int HostJoystick_DeviceCount();
std::string HostJoystick_DeviceName(int device);
// The stick nibble of a reading.
uint8_t HostJoystick_StickFromAxes(int x, int y);

// Where the joysticks meet the rest of the program. `read` polls device n
// (false: the device did not answer); `command` posts a menu command (pause,
// full speed, SIO patch); `reportError` shows string
// `operation`'s failure once. Defaults: SDL, nothing, the log.
struct JoystickHooks {
    bool (*read)(int device, JoystickReading &out) = nullptr;
    void (*command)(int id) = nullptr;
    void (*reportError)(int operation, const char *error) = nullptr;
};
extern JoystickHooks HostJoystick_hooks;
