/*
 * Turns the position of a captured cursor into motion per frame. Each read compares the cursor
 * with a reference point kept from the last one, and a cursor near an edge of the clip rectangle
 * is put on the opposite side, so movement does not run out. Buttons collect in a mask between
 * reads, and capturing or moving the window restarts from its centre.
 */
#include "mouse.h"

#include <algorithm>
#include <atomic>

#include "controller.h"
#include "flags.h"
#include "options.h"

MouseHooks HostMouse_hooks;

namespace {

constexpr int CLIP_MARGIN = 2;

struct MouseLocals {
    MouseRect clip;
    int refX = 0, refY = 0;
    std::atomic<int> buttons{0};
};
MouseLocals s;

// Takes the window's rectangle, shrunk by the margin, and centres the cursor in it.
void takeWindow()
{
    MouseRect r;
    if (HostMouse_hooks.windowRect && HostMouse_hooks.windowRect(r)) {
        s.clip = {r.left + CLIP_MARGIN, r.top + CLIP_MARGIN, r.right - CLIP_MARGIN, r.bottom - CLIP_MARGIN};
    }
    // Without a rectangle from the hook the previous clip stays in use. The reference equals the
    // new cursor position, so centring does not count as motion.
    s.refX = (s.clip.left + s.clip.right) / 2;
    s.refY = (s.clip.top + s.clip.bottom) / 2;
    if (HostMouse_hooks.setCursor)
        HostMouse_hooks.setCursor(s.refX, s.refY);
}

// Moves a coordinate that reached an edge to the other side; true when moved.
bool wrap(int &v, int low, int high)
{
    // With low 2 and high 798, a value of 797 becomes 4 and a value of 3 becomes 796. Both results
    // lie outside the two trigger zones, so the next read does not wrap straight back.
    if (v >= high - 1) {
        v = low + CLIP_MARGIN;
        return true;
    }
    if (v <= low + 1) {
        v = high - CLIP_MARGIN;
        return true;
    }
    return false;
}

} // namespace

bool HostMouse_Captured() { return HOST_options.inputState & INPUT_CAPTURE_MOUSE; }

void HostMouse_ToggleCapture()
{
    const bool capture = !HostMouse_Captured();
    // The controllers put the device at rest when they see the capture change.
    takeWindow();
    // Releases are ignored while uncaptured, so a button held across the toggle would otherwise
    // stay down.
    s.buttons = 0;
    if (capture)
        HOST_options.inputState |= INPUT_CAPTURE_MOUSE;
    else
        HOST_options.inputState &= ~INPUT_CAPTURE_MOUSE;
    if (HostMouse_hooks.confine)
        HostMouse_hooks.confine(capture, s.clip);
    HOST_optionChanged(HostOption::inputState, true);
    HOST_optionChanged(HostOption::inputMouseMode, true);
}

void HostMouse_WindowMoved()
{
    if (!HostMouse_Captured())
        return;
    takeWindow();
    if (HostMouse_hooks.confine)
        HostMouse_hooks.confine(true, s.clip);
}

void HostMouse_Button(int button, bool down)
{
    if (!HostMouse_Captured())
        return;
    if (down)
        s.buttons |= button;
    else
        s.buttons &= ~button;
}

void HostMouse_ReadMotion(FrameInput &input)
{
    const bool captured = HostMouse_Captured();
    input.flags = static_cast<uint8_t>(captured ? input.flags | FRAMEINPUT_MOUSE_CAPTURED
                                                : input.flags & ~FRAMEINPUT_MOUSE_CAPTURED);
    input.mouseButtons = captured ? static_cast<uint8_t>(s.buttons & 3) : 0;
    input.mouseDX = input.mouseDY = 0;
    if (!captured || CONTROLLER_mouseMode == CONTROLLER_MOUSE_OFF || !HostMouse_hooks.cursor)
        return;
    int x, y;
    if (!HostMouse_hooks.cursor(x, y))
        return;
    const bool movedX = wrap(x, s.clip.left, s.clip.right);
    const bool movedY = wrap(y, s.clip.top, s.clip.bottom);
    // A wrapped coordinate is its own reference: no motion on that axis.
    if (movedX)
        s.refX = x;
    if (movedY)
        s.refY = y;
    // An axis that did not wrap is passed back at the position just read.
    if ((movedX || movedY) && HostMouse_hooks.setCursor)
        HostMouse_hooks.setCursor(x, y);
    input.mouseDX = static_cast<int16_t>(std::clamp(x - s.refX, -32768, 32767));
    input.mouseDY = static_cast<int16_t>(std::clamp(y - s.refY, -32768, 32767));
    s.refX = x;
    s.refY = y;
}
