/*
 * Copies pixels into System V shared memory that the X server also maps, then asks the server to
 * draw from it. Create() checks platform, window and visual, and hands out an XcbShmPicture only
 * if its start() succeeds. A put() that draws marks its buffer busy; the server's completion
 * event, which Qt passes to nativeEventFilter(), marks it free again. When no event has been
 * handled by the time a buffer's turn returns, put() falls back to a round trip. Builds without
 * TANDIVO_XSHM get a Create() that returns null.
 */
#include "xshm.h"

#include <QRect>
#include <QWindow>

#ifdef TANDIVO_XSHM
#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include "log.h"

namespace {

// Owns a reply that xcb allocated with malloc, hence free() rather than delete. Copying is barred
// because two owners would free it twice; a null reply is fine, as free() ignores it.
template <class T> struct Reply {
    T *p;
    explicit Reply(T *reply) : p(reply) {}
    ~Reply() { std::free(p); }
    Reply(const Reply &) = delete;
    Reply &operator=(const Reply &) = delete;
};

// The window's visual is plain 24-bit RGB in 32-bit little-endian words.
bool plainVisual(xcb_connection_t *c, xcb_window_t window, uint8_t &depth)
{
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!attributes.p || !geometry.p)
        return false;
    depth = geometry.p->depth;
    const xcb_setup_t *setup = xcb_get_setup(c);
    // put() copies pixel words unchanged, so a server expecting the other byte order would show
    // swapped channels.
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return false;
    bool wordPixels = false;
    // Depth is not storage size: a depth of 24 may be packed in 24 bits a pixel, while the buffers
    // hold 4 bytes for each.
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        wordPixels = wordPixels || (f.data->depth == depth && f.data->bits_per_pixel == 32);
    if (!wordPixels)
        return false;
    for (auto s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s))
        for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d))
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->visual_id == attributes.p->visual)
                    return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xFF0000 &&
                           v.data->green_mask == 0xFF00 && v.data->blue_mask == 0xFF;
    return false;
}

class XcbShmPicture : public XShmPicture, public QAbstractNativeEventFilter {
public:
    XcbShmPicture(xcb_connection_t *c, xcb_window_t window, uint8_t depth, int width, int height)
        : c_(c), window_(window), depth_(depth), width_(width), height_(height)
    {
    }

    // Must succeed before put() is called. A false return may leave one buffer set up; the
    // destructor releases whatever the fields record.
    bool start()
    {
        const xcb_query_extension_reply_t *shm = xcb_get_extension_data(c_, &xcb_shm_id);
        if (!shm || !shm->present)
            return false;
        // The server assigns extension event numbers at run time, so the code is an offset from
        // the extension's first event.
        completion_ = static_cast<uint8_t>(shm->first_event + XCB_SHM_COMPLETION);
        // Widened before multiplying, so the product is not computed in int: 800 x 600 gives
        // 1,920,000 bytes.
        const std::size_t bytes = static_cast<std::size_t>(width_) * height_ * 4;
        for (Buffer &b : buffer_) {
            const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
            if (id < 0)
                return false;
            void *at = shmat(id, nullptr, 0);
            if (at == reinterpret_cast<void *>(-1)) {
                // System V segments outlive the process unless removed, so this exit has to remove
                // it too.
                shmctl(id, IPC_RMID, nullptr);
                return false;
            }
            b.pixels = static_cast<uint32_t *>(at);
            b.segment = xcb_generate_id(c_);
            // A server elsewhere cannot reach our memory: the attach fails.
            xcb_generic_error_t *error = xcb_request_check(c_, xcb_shm_attach_checked(c_, b.segment, id, 0));
            shmctl(id, IPC_RMID, nullptr);   // gone once both sides let go
            if (error) {
                std::free(error);
                // Zero keeps the destructor from detaching a segment the server never attached;
                // the local mapping is still released through pixels.
                b.segment = 0;
                return false;
            }
        }
        gc_ = xcb_generate_id(c_);
        xcb_create_gc(c_, gc_, window_, 0, nullptr);
        qApp->installNativeEventFilter(this);
        return true;
    }

    ~XcbShmPicture() override
    {
        // Also reached after a failed start(), when no filter was installed; Qt ignores that
        // removal.
        qApp->removeNativeEventFilter(this);
        for (Buffer &b : buffer_) {
            if (b.segment)
                xcb_shm_detach(c_, b.segment);
            if (b.pixels)
                shmdt(b.pixels);
        }
        if (gc_)
            xcb_free_gc(c_, gc_);
        xcb_flush(c_);
    }

    void put(const QRect &area, const uint32_t *pixels, int pitch) override
    {
        // Clipping can move the top-left corner, and dx, dy skip the lost pixels: an area at x =
        // -10 gives r.x() = 0 and dx = 10.
        const QRect r = area & QRect(0, 0, width_, height_);
        if (r.isEmpty())
            return;
        next_ ^= 1;
        Buffer &b = buffer_[next_];
        if (b.busy) {
            // Still being read: a round trip sees every earlier request done.
            std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
            // The server handles requests in order, so the reply proves both buffers' puts are
            // done, not just this one's.
            buffer_[0].busy = buffer_[1].busy = false;
            waits_++;
        }
        const int dx = r.x() - area.x(), dy = r.y() - area.y();
        for (int y = 0; y < r.height(); y++)
            std::memcpy(b.pixels + static_cast<std::size_t>(r.y() + y) * width_ + r.x(),
                        pixels + static_cast<std::ptrdiff_t>(dy + y) * pitch + dx,
                        static_cast<std::size_t>(r.width()) * 4);
        // Source and destination offsets are equal because each buffer is laid out like the whole
        // window. The 1 requests the completion event that clears busy.
        const xcb_void_cookie_t put = xcb_shm_put_image(
            c_, window_, gc_, static_cast<uint16_t>(width_), static_cast<uint16_t>(height_),
            static_cast<uint16_t>(r.x()), static_cast<uint16_t>(r.y()), static_cast<uint16_t>(r.width()),
            static_cast<uint16_t>(r.height()), static_cast<int16_t>(r.x()), static_cast<int16_t>(r.y()), depth_,
            XCB_IMAGE_FORMAT_Z_PIXMAP, 1, b.segment, 0);
        b.busy = true;
        // Events carry just the low 16 bits of the sequence number, so the same cut is stored:
        // 65541 becomes 5.
        b.sequence = static_cast<uint16_t>(put.sequence);
        xcb_flush(c_);
    }

    long waits() const override { return waits_; }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        // The top bit only marks events sent by another client, so it is masked off before
        // comparing.
        if ((event->response_type & 0x7F) != completion_)
            return false;
        // Qt's own puts may ask for completions too: only ours are taken.
        const auto *done = static_cast<const xcb_shm_completion_event_t *>(message);
        bool ours = false;
        for (Buffer &b : buffer_) {
            if (b.segment != done->shmseg)
                continue;
            ours = true;
            // After a round trip in put(), the old completion can still arrive once the buffer is
            // in use again. Its sequence differs, so busy stays set, yet the event is still
            // consumed.
            if (b.sequence == done->sequence)
                b.busy = false;
        }
        return ours;
    }

private:
    // The zero defaults mean "not held", which the destructor relies on.
    struct Buffer {
        uint32_t *pixels = nullptr;
        xcb_shm_seg_t segment = 0;
        bool busy = false;
        uint16_t sequence = 0;   // of the put that made it busy
    };
    xcb_connection_t *c_;
    xcb_window_t window_;
    uint8_t depth_;
    int width_, height_;
    uint8_t completion_ = 0;
    xcb_gcontext_t gc_ = 0;
    Buffer buffer_[2];
    int next_ = 0;
    long waits_ = 0;
};

} // namespace

// A device pixel ratio of 1 is required because the window's Qt size is used directly as its size
// in X pixels. That size is fixed for the object's life, and put() clips to it.
std::unique_ptr<XShmPicture> XShmPicture::Create(QWindow *window)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // TANDIVO_XSHM=0 keeps to Qt's way (for comparing the two).
    if (!x11 || !window || window->devicePixelRatio() != 1.0 || window->width() <= 0 || window->height() <= 0 ||
        qgetenv("TANDIVO_XSHM") == "0")
        return nullptr;
    xcb_connection_t *c = x11->connection();
    const auto id = static_cast<xcb_window_t>(window->winId());
    uint8_t depth = 0;
    if (!c || !plainVisual(c, id, depth))
        return nullptr;
    auto picture = std::make_unique<XcbShmPicture>(c, id, depth, window->width(), window->height());
    if (!picture->start()) {
        // Static, so repeated attempts log the message once per process.
        static bool told = false;
        if (!told)
            Log_Print("%s", "X shared memory is not available on this display: the picture goes through Qt");
        told = true;
        return nullptr;
    }
    return picture;
}

#else

std::unique_ptr<XShmPicture> XShmPicture::Create(QWindow *) { return nullptr; }

#endif
