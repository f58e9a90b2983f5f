// The controllers in the Atari's four joystick ports, driven by the host's
// keyboard, game controllers and mouse: once per frame the host state becomes
// the stick nibbles (PIA), triggers (GTIA) and pot values (POKEY); once per
// scanline the mouse-like devices step their quadrature signals.
#pragma once
#include <cstdint>
#include <span>

class StateIo;

constexpr int CONTROLLER_PORTS = 4;
constexpr uint8_t CONTROLLER_STICK_CENTRE = 0x0F;
// Stick nibble bits; a 0 bit means the direction is pushed.
constexpr uint8_t CONTROLLER_STICK_UP = 0x01;
constexpr uint8_t CONTROLLER_STICK_DOWN = 0x02;
constexpr uint8_t CONTROLLER_STICK_LEFT = 0x04;
constexpr uint8_t CONTROLLER_STICK_RIGHT = 0x08;
// The 5200 joystick's pot readings.
constexpr int CONTROLLER_POT_LOW = 6;
constexpr int CONTROLLER_POT_CENTRE = 114;
constexpr int CONTROLLER_POT_HIGH = 220;
// Key codes beyond POKEY's 0-255.
constexpr int CONTROLLER_KEY_NONE = -1;
constexpr int CONTROLLER_KEY_BREAK = -5;
constexpr int CONTROLLER_KEY_START = 0xFFE3;
constexpr int CONTROLLER_KEY_SELECT = 0xFFE2;
constexpr int CONTROLLER_KEY_OPTION = 0xFFE1;

// "inputMouseMode": the device the mouse drives.
enum ControllerMouseMode {
    CONTROLLER_MOUSE_OFF = 0,
    CONTROLLER_MOUSE_PAD = 1,
    CONTROLLER_MOUSE_TOUCH = 2,
    CONTROLLER_MOUSE_KOALA = 3,
    CONTROLLER_MOUSE_PEN = 4,
    CONTROLLER_MOUSE_GUN = 5,
    CONTROLLER_MOUSE_AMIGA = 6,
    CONTROLLER_MOUSE_ST = 7,
    CONTROLLER_MOUSE_TRAK = 8,
    CONTROLLER_MOUSE_JOY = 9,
    CONTROLLER_MOUSE_MODES
};

// Settings of the emulated devices (keys "inputMouseMode", "inputMousePort",
// "inputMouseSpeed", "inputMousePotMin", "inputMousePotMax",
// "inputMousePenXOffset", "inputMousePenYOffset", "inputMouseJoyInertia",
// "inputJoyBlockOpposite", "inputJoyMultiJoy"); the command line sets some.
extern int CONTROLLER_mouseMode;
extern int CONTROLLER_mousePort;     // 0-3
extern int CONTROLLER_mouseSpeed;    // 1-9
extern int CONTROLLER_mousePotMin;
extern int CONTROLLER_mousePotMax;
extern int CONTROLLER_mousePenXOffset;
extern int CONTROLLER_mousePenYOffset;
extern int CONTROLLER_mouseJoyInertia;
extern int CONTROLLER_joyBlockOpposite;
extern int CONTROLLER_joyMultiJoy;

// Deposited by the host half once per frame, before CONTROLLER_UpdateFrame.
extern int CONTROLLER_keyCode;       // 0-255, CONTROLLER_KEY_NONE or CONTROLLER_KEY_BREAK
extern bool CONTROLLER_keyShift;     // the SHIFT state as POKEY sees it
extern uint8_t CONTROLLER_hostStick[CONTROLLER_PORTS];
extern uint8_t CONTROLLER_hostTrigger[CONTROLLER_PORTS];   // 0 = pressed
extern int CONTROLLER_autofire[CONTROLLER_PORTS];          // 0 off, 1 fire dependent, 2 continuous
extern long CONTROLLER_displayedFrames;
// The captured mouse: this frame's motion in host pixels, buttons (bit 0
// left, bit 1 right).
extern bool CONTROLLER_mouseCaptured;
extern int CONTROLLER_mouseDX, CONTROLLER_mouseDY;
extern int CONTROLLER_mouseButtons;

int CONTROLLER_ParseOptions(int argc, char **argv);
// The lines "-help" adds to the log.
extern const std::span<const char *const> CONTROLLER_usage;
// Power-on: the devices at their rest positions, MultiJoy on stick 0,
// nothing presented to the ports.
void CONTROLLER_ColdReset();
// Everything the devices keep across frames, and the autofire phase.
void CONTROLLER_StateExtension(StateIo &io);
// PORTA written: the MultiJoy4 interface selects a stick (bits 0-1 of the
// output's high nibble).
void CONTROLLER_SelectMultiJoyStick(int value);
// Once per frame before the frame runs: keyboard into POKEY, sticks, triggers, pots.
void CONTROLLER_UpdateFrame();
// Once per scanline from POKEY's line step (mouse quadrature stepping).
void CONTROLLER_UpdateLine();
// After the frame was drawn, while the mouse is captured: the pen/gun marker.
void CONTROLLER_DrawPenMarker();
// The host's key code and SHIFT into POKEY's inputs (part of the frame update).
void CONTROLLER_UpdateKeyboard();
// The host's sticks and triggers into the PIA, GTIA and POKEY inputs (part
// of the frame update, without the mouse devices).
void CONTROLLER_UpdatePorts();
// The device position as mouse capture leaves it (paddles too when `paddles`).
void CONTROLLER_ResetPosition(bool paddles);
