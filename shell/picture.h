// The surface the machine's picture is drawn on: OpenGL where the desktop
// offers it (scaled on the graphics card, the swap synchronised with the
// screen's refresh when asked for), else software through QPainter.
#pragma once

class CTandivoView;
class QRect;
class QWidget;

// The machine's lines the picture shows (for the CRT look's scan lines).
int PICTURE_MachineLines();
// Whether an OpenGL context can be made on this display (probed once).
bool PICTURE_OpenGlUsable();
// A surface filling `view`, drawing what the view shows; `openGl` asks for
// the OpenGL one, which falls back to software by itself when it cannot start.
QWidget *PICTURE_CreateSurface(CTandivoView *view, bool openGl);
// Whether `surface` draws through OpenGL.
bool PICTURE_IsOpenGl(const QWidget *surface);
// Draws `band` of `surface` now, all of it when `band` is empty.
void PICTURE_Repaint(QWidget *surface, const QRect &band);
// Asks for all of `surface` to be drawn again soon.
void PICTURE_Update(QWidget *surface);
// Whether `surface` puts its picture on the screen through X shared memory.
bool PICTURE_UsesXShm(const QWidget *surface);
// How often its puts waited for the server to let go of a buffer.
long PICTURE_XShmWaits(const QWidget *surface);
