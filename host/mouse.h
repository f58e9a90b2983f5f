// The host mouse while it is captured (F12): its motion per frame and its
// buttons for the mouse-driven Atari controllers.
#pragma once

struct FrameInput;

// Window coordinates in host pixels, right and bottom exclusive.
struct MouseRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// What the window provides: its rectangle on the screen, the cursor
// position, moving the cursor, and confining/hiding the cursor (on = captured).
struct MouseHooks {
    bool (*windowRect)(MouseRect &out) = nullptr;
    bool (*cursor)(int &x, int &y) = nullptr;
    void (*setCursor)(int x, int y) = nullptr;
    void (*confine)(bool on, const MouseRect &clip) = nullptr;
};
extern MouseHooks HostMouse_hooks;

void HostMouse_ToggleCapture();
bool HostMouse_Captured();
// Once per frame: whether the mouse is captured, this frame's motion and
// the buttons into the frame's input.
void HostMouse_ReadMotion(FrameInput &input);
// A button went down or up (bit 0 left, bit 1 right); ignored unless captured.
void HostMouse_Button(int button, bool down);
// The window moved while captured: take its rectangle again.
void HostMouse_WindowMoved();
// The controller settings of the store into the core's (each frame).

