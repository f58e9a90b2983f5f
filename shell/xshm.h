// The software picture put straight onto its X window through shared
// memory: no backing store in between, and no round trip to the server per
// frame. Two buffers take turns, so a frame is written while the server may
// still be reading the last.
#pragma once
#include <cstdint>
#include <memory>

class QRect;
class QWindow;

class XShmPicture {
public:
    // Null where it cannot work (not X, no shared memory on this display,
    // a remote server, a visual other than 24-bit RGB); the caller then
    // paints through Qt.
    static std::unique_ptr<XShmPicture> Create(QWindow *window);
    virtual ~XShmPicture() = default;
    // Shows `area` of the window from `pixels`, $FFRRGGBB words whose first
    // is the area's top-left, `pitch` words a row.
    virtual void put(const QRect &area, const uint32_t *pixels, int pitch) = 0;
    // Puts that had to wait for the server to finish with their buffer.
    virtual long waits() const = 0;
};
