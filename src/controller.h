// The controllers in the Atari's four joystick ports, driven by the host's
// keyboard, game controllers and mouse: once per frame the host state becomes
// the stick nibbles (PIA), triggers (GTIA) and pot values (POKEY); once per
// scanline the mouse-like devices step their quadrature signals.
#pragma once
#include <cstddef>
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

// Everything the machine reads from outside in one frame: filled by the
// host's devices, a script, a movie or the players of a network game, and
// applied by the frame step before the frame runs. Nothing else writes the
// machine's inputs, so a frame's input is one value that can be recorded,
// replayed and exchanged.
constexpr uint8_t FRAMEINPUT_KEY_DOWN = 0x01;        // `key` is held
constexpr uint8_t FRAMEINPUT_SHIFT = 0x02;           // SHIFT as POKEY sees it
constexpr uint8_t FRAMEINPUT_CTRL = 0x04;
constexpr uint8_t FRAMEINPUT_BREAK = 0x08;           // BREAK held
constexpr uint8_t FRAMEINPUT_MOUSE_CAPTURED = 0x10;  // the mouse drives the selected device
constexpr uint8_t FRAMEINPUT_FLAGS = 0x1F;
constexpr uint8_t FRAMEINPUT_CONSOLE_RELEASED = 0x07;

struct FrameInput {
    uint8_t stick[CONTROLLER_PORTS] = {0x0F, 0x0F, 0x0F, 0x0F};   // 0 bit = direction pushed
    uint8_t trigger[CONTROLLER_PORTS] = {1, 1, 1, 1};             // 0 = pressed
    // POKEY key code (6-bit key, +$40 SHIFT, +$80 CTRL); on the 5200 the keypad's.
    uint8_t key = 0;
    uint8_t flags = 0;                                // FRAMEINPUT_*
    uint8_t console = FRAMEINPUT_CONSOLE_RELEASED;    // bit 0 START, 1 SELECT, 2 OPTION; 0 = pressed
    uint8_t mouseButtons = 0;                         // bit 0 left, bit 1 right
    int16_t mouseDX = 0, mouseDY = 0;                 // this frame's motion, host pixels

    bool operator==(const FrameInput &) const = default;
};

// The serialised form, the same on every host: the fields in order, the
// motion as little-endian 16-bit numbers.
constexpr std::size_t FRAMEINPUT_BYTES = 16;
void CONTROLLER_EncodeInput(const FrameInput &input, uint8_t (&out)[FRAMEINPUT_BYTES]);
// False (and `out` untouched) when the bytes hold values no device gives.
bool CONTROLLER_DecodeInput(const uint8_t *bytes, FrameInput &out);

// The key code of the value as POKEY takes it (0-255, CONTROLLER_KEY_NONE
// or CONTROLLER_KEY_BREAK), and the reverse; `shift` is the SHIFT state.
int CONTROLLER_InputKeyCode(const FrameInput &input);
void CONTROLLER_SetInputKey(FrameInput &input, int code, bool shift);

int CONTROLLER_ParseOptions(int argc, char **argv);
// The lines "-help" adds to the log.
extern const std::span<const char *const> CONTROLLER_usage;
// Power-on: the devices at their rest positions, MultiJoy on stick 0,
// nothing presented to the ports.
void CONTROLLER_ColdReset();
// Everything the devices keep across frames, and the input applied last.
void CONTROLLER_StateExtension(StateIo &io);
// PORTA written: the MultiJoy4 interface selects a stick (bits 0-1 of the
// output's high nibble).
void CONTROLLER_SelectMultiJoyStick(int value);
// Once per frame before the frame runs: the frame's input into POKEY's
// keyboard, GTIA's console keys and triggers, the PIA's sticks, the pots and
// the mouse devices.
void CONTROLLER_UpdateFrame(const FrameInput &input);
// The input applied last (what the machine sees this frame).
const FrameInput &CONTROLLER_CurrentInput();
// Once per scanline from POKEY's line step (mouse quadrature stepping).
void CONTROLLER_UpdateLine();
// After the frame was drawn, while the mouse is captured: the pen/gun marker.
void CONTROLLER_DrawPenMarker();
// The device position as mouse capture leaves it (paddles too when `paddles`).
void CONTROLLER_ResetPosition(bool paddles);
