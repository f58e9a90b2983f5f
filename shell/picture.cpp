/*
 * Puts the machine's picture on the screen through one of three child widgets of the view: OpenGL,
 * a wrapped native window, or plain QPainter. PICTURE_CreateSurface picks the kind, and the
 * functions that take a surface find it out again with dynamic_cast, so callers hold just a
 * QWidget. The OpenGL and window kinds read pixels from the shared DISPLAY_output and ask the view
 * where the picture lies and how it looks. What the window kind cannot copy as it stands goes
 * through the view's paintPicture, as does all of the plain widget.
 */
#include "picture.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>
#include <QPainter>
#include <QSurfaceFormat>
#include <QWindow>
#include <cstring>

#include "display.h"
#include "flags.h"
#include "frontend_settings.h"
#include "log.h"
#include "mainframe.h"
#include "xshm.h"


namespace {

// The picture's pixels are $FFRRGGBB words, so as RGBA bytes they come in
// blue, green, red order: the shader swaps them back.
constexpr const char *VERTEX_SHADER = R"(
attribute vec2 position;
attribute vec2 texcoord;
varying vec2 uv;
void main()
{
    uv = texcoord;
    gl_Position = vec4(position, 0.0, 1.0);
}
)";
// The blur weights 0.5, 0.25 and 0.25 add up to 1, so flat areas keep their brightness. Within one
// machine line, fract() below 0.4 leaves the colour alone and above 0.6 scales it by 0.6, with a
// smooth step between. Grey comes last, so it also applies to the CRT look.
constexpr const char *FRAGMENT_SHADER = R"(
uniform sampler2D picture;
uniform float grey;
uniform float crt;
uniform float lines;
uniform float texelWidth;
varying vec2 uv;
void main()
{
    vec3 c = texture2D(picture, uv).bgr;
    if (crt > 0.5) {
        // A little blur along the line, and the lower half of each line dark.
        vec3 left = texture2D(picture, uv - vec2(texelWidth, 0.0)).bgr;
        vec3 right = texture2D(picture, uv + vec2(texelWidth, 0.0)).bgr;
        c = 0.5 * c + 0.25 * (left + right);
        c *= 1.0 - 0.4 * smoothstep(0.4, 0.6, fract(uv.y * lines));
    }
    if (grey > 0.5)
        c = vec3(dot(c, vec3(0.299, 0.587, 0.114)));
    gl_FragColor = vec4(c, 1.0);
}
)";

class SoftwareSurface : public QWidget {
public:
    explicit SoftwareSurface(CTandivoView *view) : QWidget(view), view_(view)
    {
        // Qt no longer erases the background first, so paintPicture has to cover the bars as well
        // as the picture.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        view_->paintPicture(painter);
    }

private:
    CTandivoView *view_;
};

// On X the software picture goes to a window of its own, painted straight
// through its backing store: the widgets' repaint machinery, run for every
// frame, cost about as much as the picture's copy itself. The window takes
// no input, so keys and the mouse still reach the view.
class PictureWindow : public QWindow {
public:
    explicit PictureWindow(CTandivoView *view) : view_(view), store_(this)
    {
        setFlags(Qt::FramelessWindowHint | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    }

    // Tries the cheapest way first: shared memory, then a row copy into the backing store, then
    // the view's painter. An empty band means the whole window, while a band lying outside the
    // window draws nothing.
    void paintNow(const QRect &band)
    {
        if (!isExposed())
            return;
        const QRect all(QPoint(0, 0), size());
        const QRect area = band.isEmpty() ? all : band & all;
        if (area.isEmpty())
            return;
        const QRect rows = plainRows(area, band.isEmpty());
        if (!rows.isEmpty() && shm()) {
            shm_->put(rows, outputAt(rows.topLeft()), DISPLAY_outWidth);
            return;
        }
        if (store_.size() != size())
            store_.resize(size());
        store_.beginPaint(area);
        // The painter takes over when no plain rows exist or when the store's image has a format
        // the copy cannot fill. The clip keeps it inside the area that is flushed afterwards.
        if (rows.isEmpty() || !copyRows(store_.paintDevice(), rows)) {
            QPainter painter(store_.paintDevice());
            painter.setClipRect(area);
            view_->paintPicture(painter);
        }
        store_.endPaint();
        store_.flush(area);
    }

    bool usesShm() const { return shm_ != nullptr; }
    long shmWaits() const { return shm_ ? shm_->waits() : 0; }

protected:
    void exposeEvent(QExposeEvent *) override { paintNow(QRect()); }
    void resizeEvent(QResizeEvent *) override
    {
        store_.resize(size());
        // The shared picture is dropped with the old size, and clearing shmTried_ lets the next
        // plain paint make a new one, even if an earlier attempt failed.
        shm_.reset();
        shmTried_ = false;
    }
    bool event(QEvent *event) override
    {
        // requestUpdate() arrives here as an UpdateRequest, which is how PICTURE_Update leads to a
        // whole paint.
        if (event->type() == QEvent::UpdateRequest) {
            paintNow(QRect());
            return true;
        }
        return QWindow::event(event);
    }

private:
    // The rows of `area` the plain picture, shown 1:1, covers; none when the
    // view's painter must draw (scaled, grey, with text). A whole paint draws
    // the bars beside the picture too; a band's rows beyond the picture are
    // bars, black since then.
    QRect plainRows(const QRect &area, bool whole) const
    {
        if (!view_->showsPicture() || view_->showsGrey() || view_->showsStateText() || g_screenCrtLook ||
            devicePixelRatio() != 1.0)
            return QRect();
        const DisplayRect r = view_->pictureRect();
        const QRect picture(r.x, r.y, r.width, r.height);
        // With a 640x480 picture in an 800x600 window, a whole paint returns no rows, because the
        // bars need the painter; a band is merely cut down to the picture.
        if (r.width != DISPLAY_outWidth || r.height != DISPLAY_outHeight || (whole && !picture.contains(area)))
            return QRect();
        return area & picture;
    }

    // Creation is tried once per window size. A null result is remembered through shmTried_, so a
    // failure is not repeated on every frame.
    XShmPicture *shm()
    {
        if (!shmTried_) {
            shmTried_ = true;
            shm_ = XShmPicture::Create(this);
        }
        return shm_.get();
    }

    // The picture's rows copied into the backing store's image as they are.
    bool copyRows(QPaintDevice *device, const QRect &rows) const
    {
        if (device->devType() != QInternal::Image)
            return false;
        // The cast relies on the devType() check above. The accepted formats all hold 32-bit
        // pixels in the layout of the output's words, so rows can be copied without conversion.
        QImage &image = *static_cast<QImage *>(device);
        const QImage::Format f = image.format();
        if ((f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 && f != QImage::Format_ARGB32_Premultiplied) ||
            image.devicePixelRatio() != 1.0 || !image.rect().contains(rows))
            return false;
        // Copied row by row, since the image's scan lines may be spaced differently from the
        // output's. Each pixel takes 4 bytes.
        for (int y = rows.top(); y <= rows.bottom(); y++)
            std::memcpy(image.scanLine(y) + rows.left() * 4, outputAt(QPoint(rows.left(), y)),
                        static_cast<std::size_t>(rows.width()) * 4);
        return true;
    }

    // The output's pixel shown at `at` of the 1:1 picture.
    const uint32_t *outputAt(const QPoint &at) const
    {
        // `at` must lie inside the picture. With the picture at (80, 60) and an output 640 wide,
        // the point (85, 62) gives index 2 * 640 + 5 = 1285.
        const DisplayRect r = view_->pictureRect();
        return DISPLAY_output.data() + static_cast<std::size_t>(at.y() - r.y) * DISPLAY_outWidth + (at.x() - r.x);
    }

    CTandivoView *view_;
    QBackingStore store_;
    std::unique_ptr<XShmPicture> shm_;
    bool shmTried_ = false;
};

// The widget standing in the view for the picture window.
class WindowSurface : public QWidget {
public:
    explicit WindowSurface(CTandivoView *view) : QWidget(view), window_(new PictureWindow(view))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        container_ = QWidget::createWindowContainer(window_, this);
        container_->setAttribute(Qt::WA_TransparentForMouseEvents);
        container_->setFocusPolicy(Qt::NoFocus);
    }
    PictureWindow *window() const { return window_; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        // The container is in no layout, so it has to be resized by hand to follow this widget.
        container_->setGeometry(rect());
        QWidget::resizeEvent(event);
    }

private:
    PictureWindow *window_;   // owned by the container
    QWidget *container_;
};

class OpenGlSurface : public QOpenGLWidget, protected QOpenGLFunctions {
public:
    explicit OpenGlSurface(CTandivoView *view) : QOpenGLWidget(view), view_(view)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        QSurfaceFormat format = QSurfaceFormat::defaultFormat();
        // The format must be set before the context exists, and it is read from g_screenState just
        // here, so a later change of that setting needs a new surface.
        format.setSwapInterval(DISPLAY_WaitsForRetrace(g_screenState) ? 1 : 0);
        setFormat(format);
    }
    ~OpenGlSurface() override
    {
        // Without a context initializeGL never ran, so there is nothing to release. Otherwise the
        // context must be current while the texture and program are deleted.
        if (!context())
            return;
        makeCurrent();
        if (texture_)
            glDeleteTextures(1, &texture_);
        delete program_;
        doneCurrent();
    }
    bool failed() const { return failed_; }

protected:
    void initializeGL() override
    {
        // Must come before the other gl calls, which go through the function table it fills in.
        initializeOpenGLFunctions();
        program_ = new QOpenGLShaderProgram;
        if (!program_->addShaderFromSourceCode(QOpenGLShader::Vertex, VERTEX_SHADER) ||
            !program_->addShaderFromSourceCode(QOpenGLShader::Fragment, FRAGMENT_SHADER) || !program_->link()) {
            Log_Print("OpenGL: the picture's shader failed (%s); drawing in software",
                      program_->log().toUtf8().constData());
            // Set before the view is told, so that any later paintGL stops after clearing to
            // black.
            failed_ = true;
            view_->fallBackToSoftware();
            return;
        }
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        // Clamping keeps the CRT blur, which samples one texel to either side, from fetching
        // colours from the opposite edge.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        Log_Print("OpenGL presentation: %s", reinterpret_cast<const char *>(glGetString(GL_RENDERER)));
    }

    void paintGL() override
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        if (failed_)
            return;
        if (view_->showsPicture() && !DISPLAY_output.empty()) {
            drawPicture();
        }
        // Drawn over the finished picture, so the shader's grey and CRT effects leave the text
        // alone. drawPicture binds its texture and program afresh each frame, whatever state
        // QPainter leaves behind.
        if (view_->showsStateText()) {
            QPainter painter(this);
            view_->paintStateText(painter);
        }
    }

private:
    void drawPicture()
    {
        glBindTexture(GL_TEXTURE_2D, texture_);
        // The whole picture goes up each frame; only a new size reallocates.
        if (DISPLAY_outWidth != textureWidth_ || DISPLAY_outHeight != textureHeight_) {
            textureWidth_ = DISPLAY_outWidth;
            textureHeight_ = DISPLAY_outHeight;
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, textureWidth_, textureHeight_, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         DISPLAY_output.data());
        } else {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, textureWidth_, textureHeight_, GL_RGBA, GL_UNSIGNED_BYTE,
                            DISPLAY_output.data());
        }
        // Set on every frame, so a changed smoothing setting shows at the next paint without a new
        // texture.
        const GLint filter = g_screenSmoothScaling ? GL_LINEAR : GL_NEAREST;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);

        // The picture's rectangle in clip space, the view's top row first.
        const DisplayRect r = view_->pictureRect();
        // At least 1, to avoid dividing by zero. In an 800x600 view, a 640x480 picture at (80, 60)
        // spans -0.8 to 0.8 across and 0.8 down to -0.8.
        const float w = std::max(width(), 1), h = std::max(height(), 1);
        const float x0 = 2.0f * r.x / w - 1, x1 = 2.0f * (r.x + r.width) / w - 1;
        const float y0 = 1 - 2.0f * r.y / h, y1 = 1 - 2.0f * (r.y + r.height) / h;
        const GLfloat position[] = {x0, y0, x1, y0, x0, y1, x1, y1};
        // Same corner order as the positions: top left, top right, bottom left, bottom right, as
        // the strip needs. Texture row 0 is the first row uploaded, so it belongs at the top.
        static constexpr GLfloat TEXCOORD[] = {0, 0, 1, 0, 0, 1, 1, 1};
        program_->bind();
        program_->setUniformValue("picture", 0);
        program_->setUniformValue("grey", view_->showsGrey() ? 1.0f : 0.0f);
        program_->setUniformValue("crt", g_screenCrtLook ? 1.0f : 0.0f);
        program_->setUniformValue("lines", static_cast<float>(PICTURE_MachineLines()));
        program_->setUniformValue("texelWidth", 1.0f / std::max(textureWidth_, 1));
        program_->enableAttributeArray("position");
        program_->enableAttributeArray("texcoord");
        // These pass pointers to the arrays rather than copies, so both must stay alive until
        // glDrawArrays has run.
        program_->setAttributeArray("position", position, 2);
        program_->setAttributeArray("texcoord", TEXCOORD, 2);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        program_->disableAttributeArray("position");
        program_->disableAttributeArray("texcoord");
        program_->release();
    }

    CTandivoView *view_;
    QOpenGLShaderProgram *program_ = nullptr;
    GLuint texture_ = 0;
    int textureWidth_ = 0, textureHeight_ = 0;
    bool failed_ = false;
};

} // namespace

int PICTURE_MachineLines()
{
    const DisplayMode &m = DISPLAY_ModeFor(g_screenState);
    return std::max(m.srcH, 1);
}

bool PICTURE_OpenGlUsable()
{
    // The first call's answer holds for the whole run, so changing TANDIVO_OPENGL later has no
    // effect. The probe needs the GUI application to exist already.
    static const bool usable = [] {
        QOpenGLContext context;
        if (!context.create())
            return false;
        QOffscreenSurface surface;
        surface.setFormat(context.format());
        surface.create();
        if (!surface.isValid() || !context.makeCurrent(&surface)) {
            Log_Print("%s", "OpenGL is not available on this display: the picture is drawn in software");
            return false;
        }
        const char *renderer = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
        // Copied while the context is current, because the name is used after doneCurrent().
        const QByteArray name = renderer ? QByteArray(renderer) : QByteArray();
        context.doneCurrent();
        // A rasteriser on the processor (a virtual display, no driver) costs
        // many times what drawing in software does; TANDIVO_OPENGL=1 takes it all the same.
        const bool onProcessor = name.contains("llvmpipe") || name.contains("softpipe") || name.contains("swrast");
        if (onProcessor && qgetenv("TANDIVO_OPENGL") != "1") {
            Log_Print("OpenGL renders on the processor here (%s): the picture is drawn in software", name.constData());
            return false;
        }
        return true;
    }();
    return usable;
}

QWidget *PICTURE_CreateSurface(CTandivoView *view, bool openGl)
{
    if (openGl && PICTURE_OpenGlUsable())
        return new OpenGlSurface(view);
    // TANDIVO_PICTURE_WIDGET=1 chooses the plain widget on X as well.
    if (QGuiApplication::platformName() == "xcb" && qgetenv("TANDIVO_PICTURE_WIDGET") != "1")
        return new WindowSurface(view);
    return new SoftwareSurface(view);
}

// Paints before returning, unlike PICTURE_Update. The empty band needs its own branch, because
// repaint() with an empty rectangle would draw nothing.
void PICTURE_Repaint(QWidget *surface, const QRect &band)
{
    if (auto *w = dynamic_cast<WindowSurface *>(surface))
        w->window()->paintNow(band);
    else if (band.isEmpty())
        surface->repaint();
    else
        surface->repaint(band);
}

// False until a plain paint has created the shared picture, and again after a resize until the
// next one.
bool PICTURE_UsesXShm(const QWidget *surface)
{
    const auto *w = dynamic_cast<const WindowSurface *>(surface);
    return w && w->window()->usesShm();
}

// The count belongs to the current shared picture, so a resize loses it.
long PICTURE_XShmWaits(const QWidget *surface)
{
    const auto *w = dynamic_cast<const WindowSurface *>(surface);
    return w ? w->window()->shmWaits() : 0;
}

void PICTURE_Update(QWidget *surface)
{
    if (auto *w = dynamic_cast<WindowSurface *>(surface))
        w->window()->requestUpdate();
    else
        surface->update();
}

// Goes by type alone, so it stays true for a surface whose shader failed.
bool PICTURE_IsOpenGl(const QWidget *surface) { return dynamic_cast<const OpenGlSurface *>(surface) != nullptr; }
