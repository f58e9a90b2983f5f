// Game controllers and joysticks (SDL2) and keysets in the Atari's four
// ports: "inputJoySticks" assigns each port a keyset (-4..-1), a device
// (0-7 in enumeration order) or nothing (127); once per frame the ports'
// sticks and triggers go to the controllers.
#pragma once
#include <cstdint>
#include <string>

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
void HostJoystick_ReadAll();
// At exit: the devices are closed.
void HostJoystick_Shutdown();

int HostJoystick_PortAssignment(int port);
bool HostJoystick_KeysetsInUse();
int HostJoystick_DeviceCount();
std::string HostJoystick_DeviceName(int device);
// The stick nibble of a reading.
uint8_t HostJoystick_StickFromAxes(int x, int y);

// Where the joysticks meet the rest of the program. `read` polls device n
// (false: the device did not answer); `command` posts a menu command (pause
// 32828, full speed 32827, SIO patch 32829); `reportError` shows string
// `operation`'s failure once. Defaults: SDL, nothing, the log.
struct JoystickHooks {
    bool (*read)(int device, JoystickReading &out) = nullptr;
    void (*command)(int id) = nullptr;
    void (*reportError)(int operation, const char *error) = nullptr;
};
extern JoystickHooks HostJoystick_hooks;
