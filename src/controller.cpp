/*
 * Turns each frame's FrameInput, plus any captured mouse motion, into the stick, trigger, pot,
 * light pen, keyboard and console values that the PIA, GTIA, POKEY and ANTIC variables hold.
 * CONTROLLER_UpdateFrame rebuilds the port values from the input, lets the selected mouse device
 * change them, then publishes the result. CONTROLLER_UpdateLine follows within the frame and
 * spreads the remaining motion of the quadrature devices over the scanlines. The working state
 * sits in one struct, `s`, which cold reset replaces and the state extension saves and loads; the
 * CONTROLLER_ settings lie outside it and survive both.
 */
#include "controller.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "antic.h"
#include "atari.h"
#include "gtia.h"
#include "log.h"
#include "pia.h"
#include "pokey.h"
#include "state.h"

int CONTROLLER_mouseMode = CONTROLLER_MOUSE_OFF;
int CONTROLLER_mousePort = 0;
int CONTROLLER_mouseSpeed = 3;
// Pot limits in whole pot steps, used by the pad, touch and Koala modes only. A maximum below the
// minimum is raised to the minimum in potDevice.
int CONTROLLER_mousePotMin = 0;
int CONTROLLER_mousePotMax = 228;
int CONTROLLER_mousePenXOffset = 0;
int CONTROLLER_mousePenYOffset = 0;
// Whole steps of unspent motion the mouse joystick may store per axis before it is halved. As one
// step is spent per frame, 10 lets the stick stay pushed for about 10 frames after the mouse
// stops.
int CONTROLLER_mouseJoyInertia = 10;
int CONTROLLER_joyBlockOpposite = 1;
// Has no effect on the 5200; test multiJoyActive() rather than this variable.
int CONTROLLER_joyMultiJoy = 0;

namespace {

// More scanlines than a frame has. UpdateFrame reloads it every frame, so a frame without motion
// never reaches a step in UpdateLine.
constexpr int NO_STEP_COUNTDOWN = 10000;
constexpr int MOUSE_LEFT = 0x01;
constexpr int MOUSE_RIGHT = 0x02;
constexpr int UNIT = 16;                   // positions are kept in 1/16 steps
constexpr int POT_RESET = 114 * UNIT;
// In 1/16 units: 2672 / 16 = 167 and 1904 / 16 = 119 are the last pen columns and rows.
constexpr int PEN_MAX_X = 2672, PEN_MAX_Y = 1904;
constexpr int PEN_RESET_X = 1344, PEN_RESET_Y = 960;
// Added to the whole-unit position to get the ANTIC pen values: the reset position 1344, 960 is
// 84, 60 and gives 128, 64.
constexpr int PEN_OFFSET_X = 44, PEN_OFFSET_Y = 4;
constexpr int FAST_STEP_PERIOD = 5;        // scanlines between steps of a fast move
constexpr int FAST_STEP_LIMIT = 50;        // steps per frame beyond which the period stays fixed
constexpr uint8_t SKSTAT_TOP_BUTTON = 0x08;
// Stick nibbles of the step's moves.
constexpr uint8_t STEP_LEFT = 11, STEP_RIGHT = 7, STEP_UP = 14, STEP_DOWN = 13;

// The quadrature phases of the two mice, by (X mod 4) + 4 * (Y mod 4).
constexpr uint8_t AMIGA_PHASES[16] = {
    0, 2, 10, 8,
    1, 3, 11, 9,
    5, 7, 15, 13,
    4, 6, 14, 12,
};
// In both tables one step along either axis, wrap included, changes exactly one bit. Here X drives
// bits 0 and 1 and Y bits 2 and 3; in the Amiga table X drives bits 1 and 3 and Y bits 0 and 2.
constexpr uint8_t ST_PHASES[16] = {
    0, 2, 3, 1,
    8, 10, 11, 9,
    12, 14, 15, 13,
    4, 6, 7, 5,
};

struct MouseWord {
    const char *word;
    int mode;
};
// "-mouse" words, in device order.
constexpr MouseWord MOUSE_WORDS[] = {
    {"off", CONTROLLER_MOUSE_OFF},     {"pad", CONTROLLER_MOUSE_PAD},     {"touch", CONTROLLER_MOUSE_TOUCH},
    {"koala", CONTROLLER_MOUSE_KOALA}, {"pen", CONTROLLER_MOUSE_PEN},     {"gun", CONTROLLER_MOUSE_GUN},
    {"amiga", CONTROLLER_MOUSE_AMIGA}, {"st", CONTROLLER_MOUSE_ST},       {"trak", CONTROLLER_MOUSE_TRAK},
    {"joy", CONTROLLER_MOUSE_JOY},
};

constexpr const char *HELP[] = {
    "\t-mouse off       Do not use mouse",
    "\t-mouse pad       Emulate paddles",
    "\t-mouse touch     Emulate Atari Touch Tablet",
    "\t-mouse koala     Emulate Koala Pad",
    "\t-mouse pen       Emulate Light Pen",
    "\t-mouse gun       Emulate Light Gun",
    "\t-mouse amiga     Emulate Amiga mouse",
    "\t-mouse st        Emulate Atari ST mouse",
    "\t-mouse trak      Emulate Atari Trak-Ball",
    "\t-mouse joy       Emulate joystick using mouse",
    "\t-mouseport <n>   Set mouse port 1-4 (default 1)",
    "\t-mousespeed <n>  Set mouse speed 1-9 (default 3)",
    "\t-multijoy        Emulate MultiJoy4 interface",
};

// Whatever changes at run time. x and y mean different things by mode: 1/16 units for pots and
// pen, but single quadrature phases for the devices that go through step().
struct ControllerLocals {
    int x = POT_RESET, y = POT_RESET;   // pointer position, 1/16 units
    int ax = 0, ay = 0;                 // motion still to step
    // Bresenham remainder of step(). Starting from 0 it is never negative between calls, so an
    // axis with no motion left is never moved by it.
    int error = 0;
    int stepPeriod = NO_STEP_COUNTDOWN;
    int stepCountdown = NO_STEP_COUNTDOWN;
    // Not updated when step() finds nothing to move, so a trak-ball at rest goes on showing its
    // last direction.
    int lastStep = CONTROLLER_STICK_CENTRE;
    int lastButtons = 0;
    bool markerVisible = false;
    // Last state per port in which opposite directions were not both held; blockOpposite compares
    // against it to find the newer direction.
    uint8_t rememberedStick[CONTROLLER_PORTS] = {0x0F, 0x0F, 0x0F, 0x0F};
    int multiJoyStick = 0;
    // The values presented to the machine this frame.
    uint8_t stick[CONTROLLER_PORTS] = {0x0F, 0x0F, 0x0F, 0x0F};
    // Active low: 0 is pressed.
    uint8_t trigger[CONTROLLER_PORTS] = {1, 1, 1, 1};
    uint8_t pot[POKEY_POT_LINES] = {228, 228, 228, 228, 228, 228, 228, 228};
    // The frame's input as applied last.
    FrameInput input;
};
ControllerLocals s;

bool is5200() { return Morvante_machineType == MT_5200; }
bool multiJoyActive() { return CONTROLLER_joyMultiJoy && !is5200(); }
// The mask keeps the result a valid index into the four ports whatever the setting holds.
int port() { return CONTROLLER_mousePort & 3; }

// A move of one unit towards 0 that does not overshoot.
int towardsZero(int value) { return value < 0 ? std::min(value + UNIT, 0) : std::max(value - UNIT, 0); }

// One move of the dominant axis, with the other axis following by Bresenham's
// error term; the result is the move as a stick nibble.
int step()
{
    // Both magnitudes are taken before the move and drive the error term. With ax = 32, ay = 16
    // and error 0, the first call moves X and Y (error -16, then 16) and leaves 16 and 0; the
    // second moves X alone. Position changes by 1 while up to 16 units of motion are used up.
    const int ax = std::abs(s.ax), ay = std::abs(s.ay);
    int result;
    if (ax >= ay) {
        if (s.ax == 0)
            return CONTROLLER_STICK_CENTRE;
        s.x += s.ax < 0 ? -1 : 1;
        result = s.ax < 0 ? STEP_LEFT : STEP_RIGHT;
        s.ax = towardsZero(s.ax);
        s.error -= ay;
        if (s.error < 0) {
            s.error += ax;
            s.y += s.ay < 0 ? -1 : 1;
            // Nibbles are active low, so AND joins two directions: left 11 and up 14 give 10, both
            // bits clear.
            result &= s.ay < 0 ? STEP_UP : STEP_DOWN;
            s.ay = towardsZero(s.ay);
        }
    } else {
        s.y += s.ay < 0 ? -1 : 1;
        result = s.ay < 0 ? STEP_UP : STEP_DOWN;
        s.ay = towardsZero(s.ay);
        s.error -= ax;
        if (s.error < 0) {
            s.error += ay;
            s.x += s.ax < 0 ? -1 : 1;
            result &= s.ax < 0 ? STEP_LEFT : STEP_RIGHT;
            s.ax = towardsZero(s.ax);
        }
    }
    s.lastStep = result;
    return result;
}

// The nibble a quadrature device shows for the current position.
uint8_t quadratureStick()
{
    // Masking also wraps negative positions the right way: -1 & 3 is 3. With x = 5 and y = 2 the
    // phase is 1 + 8 = 9, which reads 7 from the Amiga table and 14 from the ST table.
    const int phase = (s.x & 3) + 4 * (s.y & 3);
    switch (CONTROLLER_mouseMode) {
    case CONTROLLER_MOUSE_AMIGA: return AMIGA_PHASES[phase];
    case CONTROLLER_MOUSE_ST: return ST_PHASES[phase];
    // Example: last step left (11), x odd and y even give 0 | 2 | 4 | 0 = 6. The clock bits toggle
    // with every step of their axis.
    default:
        // The trak-ball gives direction and a clock bit per axis.
        return static_cast<uint8_t>(((s.lastStep >> 2) & 1) | (s.x & 1) << 1 | (s.lastStep & 1) << 2 | (s.y & 1) << 3);
    }
}

bool quadratureDevice()
{
    return CONTROLLER_mouseMode == CONTROLLER_MOUSE_AMIGA || CONTROLLER_mouseMode == CONTROLLER_MOUSE_ST ||
           CONTROLLER_mouseMode == CONTROLLER_MOUSE_TRAK;
}

void publishSticks()
{
    // With MultiJoy only the selected stick is visible, on the low half of port A; the high half
    // and port B read as ones.
    if (multiJoyActive()) {
        PIA_portaInput = static_cast<uint8_t>(s.stick[s.multiJoyStick] | 0xF0);
        PIA_portbInput = 0xFF;
        return;
    }
    PIA_portaInput = static_cast<uint8_t>(s.stick[1] << 4 | s.stick[0]);
    PIA_portbInput = static_cast<uint8_t>(s.stick[3] << 4 | s.stick[2]);
}

void publish()
{
    // Runs after the mouse device has changed s.stick, s.trigger and s.pot. Between frames only
    // the stick lines are refreshed, plus trigger 0 when a MultiJoy stick is selected.
    publishSticks();
    // On the XL/XE TRIG3 tells whether a cartridge is mapped at $A000; the
    // memory map keeps it whenever it maps or unmaps one.
    const bool xl = Morvante_machineType == MT_XLXE;
    if (multiJoyActive()) {
        GTIA_TRIG[0] = s.trigger[s.multiJoyStick];
        GTIA_TRIG[1] = 1;
        GTIA_TRIG[2] = 1;
        if (!xl)
            GTIA_TRIG[3] = 1;
    } else {
        GTIA_TRIG[0] = s.trigger[0];
        GTIA_TRIG[1] = s.trigger[1];
        GTIA_TRIG[2] = xl ? 1 : s.trigger[2];
        if (!xl)
            GTIA_TRIG[3] = s.trigger[3];
    }
    std::memcpy(POKEY_potInput, s.pot, sizeof s.pot);
}

// Of two opposite directions held together the newer wins: the one that was
// not active in the remembered state.
uint8_t blockOpposite(int i, uint8_t stick)
{
    // Bits are active low, so a zero under `both` means both directions are held. If `first` was
    // held before, its bit is clear in the remembered state and gets released here, and `second`
    // wins. The remembered state stays unchanged meanwhile, so the decision holds frame after
    // frame. When both go down in the same frame from rest, `first` wins: left or up.
    auto axis = [&](uint8_t first, uint8_t second) {
        const uint8_t both = first | second;
        if ((stick & both) == 0)
            stick |= (s.rememberedStick[i] & first) ? second : first;
        else
            s.rememberedStick[i] = static_cast<uint8_t>((s.rememberedStick[i] & ~both) | (stick & both));
    };
    axis(CONTROLLER_STICK_LEFT, CONTROLLER_STICK_RIGHT);
    axis(CONTROLLER_STICK_UP, CONTROLLER_STICK_DOWN);
    return stick;
}

void takePorts()
{
    for (int i = 0; i < CONTROLLER_PORTS; i++) {
        uint8_t stick = s.input.stick[i] & 0x0F;
        if (CONTROLLER_joyBlockOpposite)
            stick = blockOpposite(i, stick);
        else
            s.rememberedStick[i] = stick;
        s.stick[i] = stick;

        s.trigger[i] = s.input.trigger[i] ? 1 : 0;
    }
    for (int i = 0; i < CONTROLLER_PORTS; i++) {
        if (!is5200()) {
            // On the computers the pots rest at the maximum; a pot device or a quadrature device's
            // right button overwrites them afterwards.
            s.pot[2 * i] = s.pot[2 * i + 1] = POKEY_POT_MAX;
            continue;
        }
        const uint8_t stick = s.stick[i];
        // The 5200 stick is analogue, so the digital directions become low, centre or high pots.
        // Should both opposites be held with blocking off, left and up win.
        s.pot[2 * i] = !(stick & CONTROLLER_STICK_LEFT)    ? CONTROLLER_POT_LOW
                       : !(stick & CONTROLLER_STICK_RIGHT) ? CONTROLLER_POT_HIGH
                                                           : CONTROLLER_POT_CENTRE;
        s.pot[2 * i + 1] = !(stick & CONTROLLER_STICK_UP)     ? CONTROLLER_POT_LOW
                           : !(stick & CONTROLLER_STICK_DOWN) ? CONTROLLER_POT_HIGH
                                                              : CONTROLLER_POT_CENTRE;
    }
}

uint8_t potFromPosition(int value) { return static_cast<uint8_t>(std::clamp(value / UNIT, 0, 255)); }

// Paddles, touch tablet and Koala pad: the position is the pot pair.
void potDevice(int p, int dx, int dy, int buttons)
{
    // std::clamp needs lo <= hi, which the max() guarantees. Keeping the position in 1/16 units
    // preserves slow motion: from 1824 (pot 114) a move of 15 gives 1839, still 114, and a second
    // one 1854, which is 115.
    const int lo = UNIT * CONTROLLER_mousePotMin, hi = UNIT * std::max(CONTROLLER_mousePotMin, CONTROLLER_mousePotMax);
    s.x = std::clamp(s.x + dx, lo, hi);
    s.y = std::clamp(s.y + dy, lo, hi);
    s.pot[2 * p] = potFromPosition(s.x);
    s.pot[2 * p + 1] = potFromPosition(s.y);
    if (is5200()) {
        if (buttons & MOUSE_LEFT)
            s.trigger[p] = 0;
        if (buttons & MOUSE_RIGHT)
            POKEY_SKSTAT &= static_cast<uint8_t>(~SKSTAT_TOP_BUTTON);
    } else {
        // The paddle triggers are the stick's left and right lines.
        if (buttons & MOUSE_LEFT)
            s.stick[p] &= static_cast<uint8_t>(~CONTROLLER_STICK_LEFT);
        if (buttons & MOUSE_RIGHT)
            s.stick[p] &= static_cast<uint8_t>(~CONTROLLER_STICK_RIGHT);
    }
}

void penDevice(int p, int dx, int dy, int buttons)
{
    s.x = std::clamp(s.x + dx, 0, PEN_MAX_X);
    s.y = std::clamp(s.y + dy, 0, PEN_MAX_Y);
    // Set anew each frame while the pen or gun is in use; UpdateFrame zeroes it otherwise.
    ANTIC_pen_mode = CONTROLLER_mouseMode;
    ANTIC_pen_port = p;
    ANTIC_pen_x = (s.x / UNIT + CONTROLLER_mousePenXOffset + PEN_OFFSET_X) & 0xFF;
    ANTIC_pen_y = (s.y / UNIT + CONTROLLER_mousePenYOffset + PEN_OFFSET_Y) & 0xFF;
    // The pen's switch is pressed with the button; the gun's trigger line is
    // low while the trigger is up.
    const bool left = buttons & MOUSE_LEFT;
    if (CONTROLLER_mouseMode == CONTROLLER_MOUSE_PEN ? left : !left)
        s.stick[p] &= static_cast<uint8_t>(~CONTROLLER_STICK_UP);
    // Acts on the press only, so holding the button does not make the marker flicker. This relies
    // on UpdateFrame storing lastButtons after the device has run.
    if ((buttons & MOUSE_RIGHT) && !(s.lastButtons & MOUSE_RIGHT))
        s.markerVisible = !s.markerVisible;
}

void quadratureFrame(int p, int dx, int dy, int buttons)
{
    // Adds to what earlier frames left over, so a fast move finishes over several frames instead
    // of being cut off.
    s.ax += dx >> 1;
    s.ay += dy >> 1;
    const int d = std::max(std::abs(s.ax), std::abs(s.ay));
    if (d > 0) {
        // Steps needed, rounded up: d = 64 gives 4, d = 65 gives 5. Dividing the frame's lines by
        // n spreads them evenly; with 262 lines, 4 steps come 65 lines apart. The first step is
        // taken at once and the others by UpdateLine.
        const int n = (d + UNIT - 1) / UNIT;
        s.stepPeriod = n > FAST_STEP_LIMIT ? FAST_STEP_PERIOD : Morvante_tvSystem / n;
        s.stepCountdown = s.stepPeriod;
        step();
    }
    s.stick[p] = quadratureStick();
    if (buttons & MOUSE_LEFT)
        s.trigger[p] = 0;
    if (buttons & MOUSE_RIGHT)
        s.pot[2 * p] = 1;
}

void joystickDevice(int p, int dx, int dy, int buttons)
{
    if (is5200()) {
        // The deflection follows this frame's motion alone and nothing is accumulated: dx = 32
        // gives centre + 4, and a still mouse gives the centre.
        s.pot[2 * p] = static_cast<uint8_t>(
            std::clamp(CONTROLLER_POT_CENTRE + 2 * dx / UNIT, CONTROLLER_POT_LOW, CONTROLLER_POT_HIGH));
        s.pot[2 * p + 1] = static_cast<uint8_t>(
            std::clamp(CONTROLLER_POT_CENTRE + 2 * dy / UNIT, CONTROLLER_POT_LOW, CONTROLLER_POT_HIGH));
        if (buttons & MOUSE_LEFT)
            s.trigger[p] = 0;
        if (buttons & MOUSE_RIGHT)
            POKEY_SKSTAT &= static_cast<uint8_t>(~SKSTAT_TOP_BUTTON);
        return;
    }
    s.ax += dx;
    s.ay += dy;
    const int limit = UNIT * CONTROLLER_mouseJoyInertia;
    // Halving both axes together keeps the direction of the move. With inertia 10 the limit is
    // 160: an X backlog of 200 becomes 100, and step() then takes 16 of it.
    if (s.ax < -limit || s.ax > limit || s.ay < -limit || s.ay > limit) {
        s.ax >>= 1;
        s.ay >>= 1;
    }
    // AND lets the real stick and the mouse push together; with no motion left step() returns the
    // centre, leaving the real stick's directions as they are.
    s.stick[p] &= static_cast<uint8_t>(step());
    if (buttons & MOUSE_LEFT)
        s.trigger[p] = 0;
}

void mouseFrame()
{
    const int p = port(), speed = CONTROLLER_mouseSpeed;
    // Motion is scaled by the speed before it reaches a device: at speed 3, 10 counts become 30
    // units, just under 2 pot steps.
    const int dx = speed * s.input.mouseDX, dy = speed * s.input.mouseDY;
    const int buttons = s.input.mouseButtons;
    const int sign = is5200() ? 1 : -1;   // a paddle turned right lowers its pot on the computers
    switch (CONTROLLER_mouseMode) {
    case CONTROLLER_MOUSE_PAD: potDevice(p, sign * dx, sign * dy, buttons); break;
    case CONTROLLER_MOUSE_TOUCH: potDevice(p, dx, sign * dy, buttons); break;
    case CONTROLLER_MOUSE_KOALA: potDevice(p, dx, dy, buttons); break;
    case CONTROLLER_MOUSE_PEN:
    case CONTROLLER_MOUSE_GUN: penDevice(p, dx, dy, buttons); break;
    case CONTROLLER_MOUSE_AMIGA:
    case CONTROLLER_MOUSE_ST:
    case CONTROLLER_MOUSE_TRAK: quadratureFrame(p, dx, dy, buttons); break;
    case CONTROLLER_MOUSE_JOY: joystickDevice(p, dx, dy, buttons); break;
    default: break;
    }
}

bool mouseCaptured() { return s.input.flags & FRAMEINPUT_MOUSE_CAPTURED; }

bool penActive()
{
    return mouseCaptured() &&
           (CONTROLLER_mouseMode == CONTROLLER_MOUSE_PEN || CONTROLLER_mouseMode == CONTROLLER_MOUSE_GUN);
}

// XORs the two-pixel cell at column `x` of screen line `line` with $0F.
void markCell(int x, int line)
{
    // A cell is two pixels wide, hence the check of x + 1. Marker parts beyond the frame are
    // dropped here, so callers need not clip.
    if (!VIDEO_frame || x < 0 || x + 1 >= VIDEO_FRAME_WIDTH || line < 0 || line >= VIDEO_FRAME_HEIGHT)
        return;
    uint8_t *p = VIDEO_frame + line * VIDEO_FRAME_WIDTH + x;
    p[0] ^= 0x0F;
    p[1] ^= 0x0F;
}

} // namespace

const std::span<const char *const> CONTROLLER_usage(HELP);

int CONTROLLER_ParseOptions(int argc, char **argv)
{
    // Arguments not taken are moved down over the taken ones: "prog -mouse pad game" becomes "prog
    // game" and returns 2. `kept` never passes `i`, so no unread argument is overwritten. An
    // option that lacks its value stays in argv.
    int kept = argc > 0 ? 1 : 0;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (std::strcmp(a, "-mouse") == 0 && value) {
            i++;
            for (const MouseWord &w : MOUSE_WORDS)
                if (std::strcmp(value, w.word) == 0)
                    CONTROLLER_mouseMode = w.mode;
        } else if (std::strcmp(a, "-mouseport") == 0 && value) {
            i++;
            if (value[0] >= '1' && value[0] <= '4') {
                CONTROLLER_mousePort = value[0] - '1';
            } else {
                Log_Print("Invalid mouse port, using 1");
                CONTROLLER_mousePort = 0;
            }
        } else if (std::strcmp(a, "-mousespeed") == 0 && value) {
            i++;
            if (value[0] >= '1' && value[0] <= '9') {
                CONTROLLER_mouseSpeed = value[0] - '0';
            } else {
                Log_Print("Invalid mouse speed, using 3");
                CONTROLLER_mouseSpeed = 3;
            }
        } else if (std::strcmp(a, "-multijoy") == 0) {
            CONTROLLER_joyMultiJoy = 1;
        } else {
            // "-help" is kept in argv after printing, so later parsers can see it too.
            if (std::strcmp(a, "-help") == 0)
                for (const char *line : HELP)
                    Log_Print("%s", line);
            argv[kept++] = argv[i];
        }
    }
    // The mode may have changed, and the pen and gun rest at another position than the pots.
    CONTROLLER_ResetPosition(true);
    return kept;
}

// `paddles` false leaves paddle positions alone, so a change of capture does not make the pots
// jump. The quadrature modes and the mouse joystick drop only pending motion; x and y stay, as
// changing them could shift the phase the machine sees.
void CONTROLLER_ResetPosition(bool paddles)
{
    switch (CONTROLLER_mouseMode) {
    case CONTROLLER_MOUSE_PAD:
        if (!paddles)
            break;
        [[fallthrough]];
    case CONTROLLER_MOUSE_TOUCH:
    case CONTROLLER_MOUSE_KOALA:
        s.x = s.y = POT_RESET;
        break;
    case CONTROLLER_MOUSE_PEN:
    case CONTROLLER_MOUSE_GUN:
        s.x = PEN_RESET_X;
        s.y = PEN_RESET_Y;
        break;
    case CONTROLLER_MOUSE_AMIGA:
    case CONTROLLER_MOUSE_ST:
    case CONTROLLER_MOUSE_TRAK:
    case CONTROLLER_MOUSE_JOY:
        s.ax = s.ay = 0;
        break;
    default: break;
    }
    s.lastButtons = 0;
}

void CONTROLLER_SelectMultiJoyStick(int value)
{
    // Remembered even while MultiJoy is off. When it is on, port A and trigger 0 change at once,
    // so a program can scan the sticks within one frame from the values of the last update.
    s.multiJoyStick = value & 3;
    if (multiJoyActive()) {
        PIA_portaInput = static_cast<uint8_t>(s.stick[s.multiJoyStick] | 0xF0);
        GTIA_TRIG[0] = s.trigger[s.multiJoyStick];
    }
}

void CONTROLLER_EncodeInput(const FrameInput &in, uint8_t (&out)[FRAMEINPUT_BYTES])
{
    // The byte order is shared with CONTROLLER_DecodeInput and must change in both: sticks,
    // triggers, key, flags, console, buttons, then DX and DY low byte first. A DX of -2 is stored
    // as $FE $FF.
    uint8_t *p = out;
    for (uint8_t v : in.stick)
        *p++ = v;
    for (uint8_t v : in.trigger)
        *p++ = v;
    *p++ = in.key;
    *p++ = in.flags;
    *p++ = in.console;
    *p++ = in.mouseButtons;
    for (int16_t v : {in.mouseDX, in.mouseDY}) {
        *p++ = static_cast<uint8_t>(v & 0xFF);
        *p++ = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
    }
}

bool CONTROLLER_DecodeInput(const uint8_t *p, FrameInput &out)
{
    // Decoded into a local, so `out` keeps its old value when a field is out of range. The caller
    // must supply FRAMEINPUT_BYTES readable bytes.
    FrameInput in;
    for (uint8_t &v : in.stick)
        v = *p++;
    for (uint8_t &v : in.trigger)
        v = *p++;
    in.key = *p++;
    in.flags = *p++;
    in.console = *p++;
    in.mouseButtons = *p++;
    in.mouseDX = static_cast<int16_t>(p[0] | p[1] << 8);
    in.mouseDY = static_cast<int16_t>(p[2] | p[3] << 8);
    for (int i = 0; i < CONTROLLER_PORTS; i++)
        if (in.stick[i] > 0x0F || in.trigger[i] > 1)
            return false;
    if ((in.flags & ~FRAMEINPUT_FLAGS) || in.console > FRAMEINPUT_CONSOLE_RELEASED || in.mouseButtons > 3)
        return false;
    out = in;
    return true;
}

int CONTROLLER_InputKeyCode(const FrameInput &in)
{
    // Break takes precedence over a key held at the same time.
    if (in.flags & FRAMEINPUT_BREAK)
        return CONTROLLER_KEY_BREAK;
    return (in.flags & FRAMEINPUT_KEY_DOWN) ? in.key : CONTROLLER_KEY_NONE;
}

void CONTROLLER_SetInputKey(FrameInput &in, int code, bool shift)
{
    // Only the keyboard flags are cleared; others, such as the mouse capture, stay. A code outside
    // 0 to $FF that is not Break means no key.
    in.flags &= static_cast<uint8_t>(~(FRAMEINPUT_KEY_DOWN | FRAMEINPUT_SHIFT | FRAMEINPUT_CTRL | FRAMEINPUT_BREAK));
    in.key = 0;
    if (code == CONTROLLER_KEY_BREAK) {
        in.flags |= FRAMEINPUT_BREAK;
    } else if (code >= 0 && code <= 0xFF) {
        in.key = static_cast<uint8_t>(code);
        in.flags |= FRAMEINPUT_KEY_DOWN;
        // Bit 7 of a key code also marks Control: $85 is stored whole and sets both the key-down
        // and Control flags.
        if (code & 0x80)
            in.flags |= FRAMEINPUT_CTRL;
    }
    if (shift)
        in.flags |= FRAMEINPUT_SHIFT;
}

const FrameInput &CONTROLLER_CurrentInput() { return s.input; }

void CONTROLLER_UpdateFrame(const FrameInput &input)
{
    // Must be read before s.input is replaced, as mouseCaptured() looks at s.input.
    const bool wasCaptured = mouseCaptured();
    s.input = input;
    s.stepCountdown = NO_STEP_COUNTDOWN;
    POKEY_keyCode = CONTROLLER_InputKeyCode(input);
    POKEY_keyShift = input.flags & FRAMEINPUT_SHIFT;
    GTIA_consoleKeys = input.console & FRAMEINPUT_CONSOLE_RELEASED;
    POKEY_KeyboardStep();
    // Taking or releasing the mouse starts the device from its rest position.
    if (mouseCaptured() != wasCaptured)
        CONTROLLER_ResetPosition(false);
    // Rebuilds sticks, triggers and pots from the input first; the mouse devices below mostly
    // clear bits in them, so the reverse order would lose the mouse's part.
    takePorts();
    if (!penActive())
        ANTIC_pen_mode = 0;
    if (mouseCaptured()) {
        mouseFrame();
        s.lastButtons = input.mouseButtons;
    }
    publish();
}

void CONTROLLER_UpdateLine()
{
    if (--s.stepCountdown > 0)
        return;
    // Reloaded before the checks, so the count runs on even when no step is taken.
    s.stepCountdown = s.stepPeriod;
    if (!mouseCaptured() || !quadratureDevice())
        return;
    // Once the motion is used up this changes nothing, and the same nibble is published again.
    step();
    s.stick[port()] = quadratureStick();
    publishSticks();
}

void CONTROLLER_DrawPenMarker()
{
    // A loaded state can hold any position, hence the range check.
    if (!penActive() || !s.markerVisible || s.x >= PEN_MAX_X + UNIT || s.y >= PEN_MAX_Y + UNIT)
        return;
    const int px = s.x / UNIT, py = s.y / UNIT;
    const int centre = 2 * px + 24, line = 2 * py;
    for (int cell : {-4, -2, 2, 4})
        for (int l = 0; l < 2; l++)
            markCell(centre + cell, line + l);
    const int above = s.y >= 32 ? 4 : s.y > 15 ? 2 : 0;
    for (int l = 1; l <= above; l++)
        markCell(centre, line - l);
    // The same at the bottom: up to y = 1887 the line is at most 234 and the arm ends at 239; from
    // 1888 to 1903 it starts at 238 and has 2 lines.
    const int below = s.y < PEN_MAX_Y - UNIT ? 4 : s.y < PEN_MAX_Y ? 2 : 0;
    for (int l = 0; l < below; l++)
        markCell(centre, line + 2 + l);
}

void CONTROLLER_ColdReset()
{
    // Also clears the capture flag in s.input, so the next frame with a captured mouse counts as a
    // new capture.
    s = ControllerLocals{};
    CONTROLLER_ResetPosition(true);
}

void CONTROLLER_StateExtension(StateIo &io)
{
    // The same calls serve saving and loading, so their order is the stored layout.
    io.i32(s.x);
    io.i32(s.y);
    io.i32(s.ax);
    io.i32(s.ay);
    io.i32(s.error);
    io.i32(s.stepPeriod);
    io.i32(s.stepCountdown);
    io.i32(s.lastStep);
    io.i32(s.lastButtons);
    io.flag(s.markerVisible);
    io.bytes(s.rememberedStick, sizeof s.rememberedStick);
    io.i32(s.multiJoyStick);
    io.bytes(s.stick, sizeof s.stick);
    io.bytes(s.trigger, sizeof s.trigger);
    io.bytes(s.pot, sizeof s.pot);
    // The input applied last: a capture that starts or ends shows against it.
    uint8_t input[FRAMEINPUT_BYTES];
    CONTROLLER_EncodeInput(s.input, input);
    io.bytes(input, sizeof input);
    // Also after a failed read: the fields read before it must not stay out of range.
    if (!io.loading())
        return;
    if (!CONTROLLER_DecodeInput(input, s.input))
        s.input = FrameInput{};
    // Used as an index into the sticks and triggers, so it must stay within 0 to 3.
    s.multiJoyStick &= 3;
    s.stepPeriod = std::max(s.stepPeriod, 1);
    for (int i = 0; i < CONTROLLER_PORTS; i++)
        s.stick[i] &= 0x0F;
}
