// Display output: the screen buffers, the stretch methods, the on-screen
// indicators and the conversion of Atari colour values to host pixels.
#pragma once
#include <cstdint>
#include <vector>

constexpr int DISPLAY_FRAME_PITCH = 384;
constexpr int DISPLAY_FRAME_LINES = 256;
constexpr int DISPLAY_FRAME_BYTES = DISPLAY_FRAME_PITCH * DISPLAY_FRAME_LINES;

enum StretchMode { STRETCH_NORMAL = 0, STRETCH_SMOOTH = 1, STRETCH_SCANLINES = 2 };

// What one display mode shows of VIDEO_frame and where.
struct DisplayMode {
    int bit;                 // its bit in "screenState"
    int width, height;       // host output size
    int srcX, srcY, srcW, srcH;
    int dstX, dstY;          // top-left of the picture in the output
    int scaleX, scaleY;
    const char *name;
};

// The ten full-screen modes in the order of their table, then the two windows.
extern const DisplayMode DISPLAY_modes[12];
const DisplayMode &DISPLAY_ModeFor(int screenState);

// The two frame buffers, the one being shown, and the host picture built
// from it ($FFRRGGBB per pixel, DISPLAY_outWidth x DISPLAY_outHeight).
extern uint8_t *DISPLAY_bufferA;
extern uint8_t *DISPLAY_bufferB;
extern uint8_t *DISPLAY_shown;
extern std::vector<uint32_t> DISPLAY_output;
extern int DISPLAY_outWidth, DISPLAY_outHeight;

// Where the display meets the window (set by the view; defaults do nothing).
struct DisplayHost {
    // The client area must become w x h (windowed) or the screen (full screen).
    bool (*setGeometry)(int w, int h, bool fullScreen) = nullptr;
    // DISPLAY_output holds a new picture.
    void (*present)() = nullptr;
    // Show or hide the mouse pointer over the view.
    void (*showPointer)(bool visible) = nullptr;
    // The screen's refresh rate in Hz, 0 when unknown.
    int (*screenRefreshRate)() = nullptr;
};
extern DisplayHost DISPLAY_host;

// Where the picture goes in a view of any size: whole multiples of the
// output's pixels (their shape as near the machine's as whole numbers
// allow), the largest rectangle of the machine's shape, or the whole view;
// centred. The machine's pixels are not square: PAL ones a little wider
// than tall, NTSC ones narrower.
enum DisplayScaling { SCALING_INTEGER = 0, SCALING_FIT = 1, SCALING_STRETCH = 2 };
struct DisplayRect {
    int x, y, width, height;
    bool operator==(const DisplayRect &) const = default;
};
DisplayRect DISPLAY_PictureRect(int viewWidth, int viewHeight, const DisplayMode &mode, bool pal, int scaling);

bool DISPLAY_Setup(bool force);
// The blit effect in force: the first of SCREEN_FX_HFLIP, SCREEN_FX_VFLIP and
// SCREEN_FX_NOTEARING set in `state`, or 0.
int DISPLAY_Effect(int state);
// Mirrors the presented picture as the effect asks (no tearing changes no pixel).
void DISPLAY_ApplyEffect(uint32_t *pixels, int width, int height, int state);
// Presentation waits for the monitor's retrace (swap interval 1): SCREEN_VSYNC or no tearing.
bool DISPLAY_WaitsForRetrace(int state);
void DISPLAY_Present();
bool DISPLAY_FallBackToWindow(bool gdi);
bool DISPLAY_ToggleFullScreen();
bool DISPLAY_ToggleWindowSize();
void DISPLAY_BuildBlendTable(bool force);
void DISPLAY_RefreshPalette(bool force);
void DISPLAY_DrawIndicators();
void DISPLAY_DrawPauseText(uint8_t *frame);
// Full-screen modes the host can show (their "screenState" bits) and each
// mode's refresh rates, filled once at start by the probe.
extern int DISPLAY_usableModes;
constexpr int DISPLAY_MAX_RATES = 128;
void DISPLAY_ProbeModes();
// Copies the rates of `modeBit`'s mode up to and including the terminating 0
// (at most `count` entries, the last copied one 0); an unknown bit copies nothing.
void DISPLAY_GetRefreshRates(int modeBit, int *rates, int count);
// Renders the shown buffer 30 times; the elapsed milliseconds.
int DISPLAY_PerformanceTest();
// Pointer hiding in full screen: shown on movement, hidden after a countdown.
void DISPLAY_ShowPointer();
void DISPLAY_PointerFrame();

// The pixel rules, on plain buffers (pitches in bytes).
uint8_t DISPLAY_Dim(uint8_t c);
extern uint8_t DISPLAY_blend[256][256];
void DISPLAY_BuildBlendFrom(const uint32_t *palette);
void DISPLAY_Scale(const uint8_t *src, int srcPitch, int w, int h, uint8_t *dst, int dstPitch, int scaleX,
                   int scaleY, int method);
// Draws one 5 x 7 digit cell with its bottom-right pixel at (right, bottom).
void DISPLAY_DrawDigit(uint8_t *frame, int pitch, int right, int bottom, int digit, uint8_t ink, uint8_t field);
