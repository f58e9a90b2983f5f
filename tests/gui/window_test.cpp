// The real window on an X display: the machine boots the built-in OS and the
// bundled demo, and a screenshot of the window shows the emulated picture.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QPainter>
#include <QScreen>
#include <QtTest/QTest>
#include <dlfcn.h>
#include <set>

#include "commandids.h"
#include "display.h"
#include "emuloop.h"
#include "guisupport.h"
#include "hostsettings.h"
#include "mainframe.h"
#include "messages.h"
#include "picture.h"
#include "settings.h"

namespace {

#ifdef TANDIVO_XSHM
constexpr bool XSHM_BUILT = true;
#else
constexpr bool XSHM_BUILT = false;   // built without libxcb-shm's headers
#endif

QImage windowShot(CMainFrame &frame)
{
    return frame.screen()->grabWindow(frame.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

void runFrames(int frames)
{
    for (int i = 0; i < frames; i++) {
        QCoreApplication::processEvents();
        RunFrameStep();
    }
    QTest::qWait(50);
}

// Pixels of the view in `shot` that differ from `want`, drawn over the
// whole view.
int differingPixels(CMainFrame &frame, const QImage &shot, const QImage &want)
{
    const QPoint origin = frame.view()->mapTo(&frame, QPoint(0, 0));
    int differing = 0;
    for (int y = 0; y < want.height(); y++)
        for (int x = 0; x < want.width(); x++)
            differing += (want.pixel(x, y) & 0xFFFFFF) != (shot.pixel(origin.x() + x, origin.y() + y) & 0xFFFFFF);
    return differing;
}

// The brightness of the picture's odd rows over its even ones.
double lowerRowsBrightness(CMainFrame &frame, const QImage &shot)
{
    const DisplayRect r = frame.view()->pictureRect();
    const QPoint origin = frame.view()->mapTo(&frame, QPoint(r.x, r.y));
    double sum[2] = {0, 0};
    for (int y = 0; y < r.height; y++)
        for (int x = 0; x < r.width; x++) {
            const QRgb p = shot.pixel(origin.x() + x, origin.y() + y);
            sum[y & 1] += qRed(p) + qGreen(p) + qBlue(p);
        }
    return sum[0] > 0 ? sum[1] / sum[0] : 0;
}

// The view as its painter draws it now.
QImage paintedView(CTandivoView *view)
{
    QImage image(view->size(), QImage::Format_RGB32);
    image.fill(Qt::red);
    QPainter painter(&image);
    view->paintPicture(painter);
    return image;
}

// X's own key presses and clicks over the picture: they must reach the view
// through whatever surface covers it. libX11 and libXtst are loaded at run
// time (the test needs no headers of theirs).
struct FakeX {
    void *x11 = nullptr, *xtst = nullptr, *display = nullptr;
    void *(*openDisplay)(const char *) = nullptr;
    int (*closeDisplay)(void *) = nullptr;
    int (*flush)(void *) = nullptr;
    unsigned char (*keysymToKeycode)(void *, unsigned long) = nullptr;
    int (*fakeKey)(void *, unsigned, int, unsigned long) = nullptr;
    int (*fakeButton)(void *, unsigned, int, unsigned long) = nullptr;
    int (*fakeMotion)(void *, int, int, int, unsigned long) = nullptr;

    bool open()
    {
        x11 = dlopen("libX11.so.6", RTLD_NOW);
        xtst = dlopen("libXtst.so.6", RTLD_NOW);
        if (!x11 || !xtst)
            return false;
        openDisplay = reinterpret_cast<decltype(openDisplay)>(dlsym(x11, "XOpenDisplay"));
        closeDisplay = reinterpret_cast<decltype(closeDisplay)>(dlsym(x11, "XCloseDisplay"));
        flush = reinterpret_cast<decltype(flush)>(dlsym(x11, "XFlush"));
        keysymToKeycode = reinterpret_cast<decltype(keysymToKeycode)>(dlsym(x11, "XKeysymToKeycode"));
        fakeKey = reinterpret_cast<decltype(fakeKey)>(dlsym(xtst, "XTestFakeKeyEvent"));
        fakeButton = reinterpret_cast<decltype(fakeButton)>(dlsym(xtst, "XTestFakeButtonEvent"));
        fakeMotion = reinterpret_cast<decltype(fakeMotion)>(dlsym(xtst, "XTestFakeMotionEvent"));
        if (!openDisplay || !closeDisplay || !flush || !keysymToKeycode || !fakeKey || !fakeButton || !fakeMotion)
            return false;
        display = openDisplay(nullptr);
        return display != nullptr;
    }
    ~FakeX()
    {
        if (display)
            closeDisplay(display);
        if (xtst)
            dlclose(xtst);
        if (x11)
            dlclose(x11);
    }
};

class InputCounter : public QObject {
public:
    int keys = 0, clicks = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        keys += event->type() == QEvent::KeyPress;
        clicks += event->type() == QEvent::MouseButtonPress;
        return false;
    }
};

} // namespace

TEST(Window, ScreenshotShowsTheEmulatedPicture)
{
    GuiTest_FreshSettings("window");
    g_soundState |= SOUND_MUTE;
    HostSettings_Apply();
    // Without a window manager the window may never become active.
    g_miscState &= ~MISC_STOP_WHEN_INACTIVE;
    HostSettings_Apply();
    MSG_answerHook = [](const std::string &, int) { return static_cast<int>(MSG_OK); };
    CMainFrame frame;
    std::vector<std::string> extra;
    if (QFileInfo::exists(TANDIVO_DEMO_XEX))
        extra = {"-run", TANDIVO_DEMO_XEX};
    ASSERT_TRUE(GuiTest_StartMachine(extra));
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    for (int i = 0; i < 20 && !(g_emuState & EMU_RUNNING); i++)
        QTest::qWait(20);
    ASSERT_TRUE(g_emuState & EMU_RUNNING);
    for (int i = 0; i < 200; i++) {
        QCoreApplication::processEvents();
        RunFrameStep();
    }
    QTest::qWait(50);
    // On a display with OpenGL the picture goes through it; the pixels are the same.
    std::printf("picture drawn with %s\n", PICTURE_IsOpenGl(frame.view()->surface()) ? "OpenGL" : "software");
    EXPECT_EQ(PICTURE_IsOpenGl(frame.view()->surface()), PICTURE_OpenGlUsable());
    // A menu bar wider than the picture leaves a narrow border beside it.
    ASSERT_EQ(frame.view()->height(), 240);
    ASSERT_GE(frame.view()->width(), 336);
    ASSERT_EQ(frame.view()->pictureRect().width, 336);

    QImage shot = frame.screen()->grabWindow(frame.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    shot.save(TANDIVO_GUI_TEST_DIR "/window.png");
    const QPoint origin = frame.view()->mapTo(&frame, QPoint(frame.view()->pictureRect().x, 0));
    // The view shows exactly the picture converted through the palette.
    int differing = 0;
    std::set<uint32_t> colours;
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 336; x++) {
            uint32_t want = DISPLAY_output[static_cast<std::size_t>(y * 336 + x)] & 0xFFFFFF;
            uint32_t got = shot.pixel(origin.x() + x, origin.y() + y) & 0xFFFFFF;
            differing += want != got;
            colours.insert(got);
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(colours.size(), 2u) << "a picture, not a blank screen";
    EXPECT_NE(frame.windowTitle().toStdString().find("Tandivo 4.1"), std::string::npos);

    // The large window with each stretch method shows its own picture 1:1,
    // through OpenGL (where it is usable), through X shared memory and
    // through Qt's backing store (a display without shared memory).
    g_screenState = (g_screenState & ~SCREEN_WINDOW_336x240) | SCREEN_WINDOW_672x480;
    HostSettings_Apply();
    enum Way { OPENGL, XSHM, BACKING_STORE };
    for (Way way : {OPENGL, BACKING_STORE, XSHM}) {
        if (way != OPENGL) {
            qputenv("TANDIVO_XSHM", way == XSHM ? "1" : "0");
            g_screenState &= ~SCREEN_GDI_WINDOW;
            frame.view()->chooseSurface();
            g_screenState |= SCREEN_GDI_WINDOW;
            HostSettings_Apply();
            frame.view()->chooseSurface();
            ASSERT_FALSE(PICTURE_IsOpenGl(frame.view()->surface()));
        }
        for (int method : {STRETCH_NORMAL, STRETCH_SMOOTH, STRETCH_SCANLINES}) {
            g_screenStretchMode = method;
            HostSettings_Apply();
            ASSERT_TRUE(DISPLAY_Setup(true));
            runFrames(5);
            ASSERT_EQ(frame.view()->size(), QSize(672, 480));
            QImage big = windowShot(frame);
            big.save(QString(TANDIVO_GUI_TEST_DIR "/window672-%1-%2.png").arg(method).arg(way));
            const QPoint at = frame.view()->mapTo(&frame, QPoint(frame.view()->pictureRect().x, 0));
            int wrong = 0;
            for (int y = 0; y < 480; y++)
                for (int x = 0; x < 672; x++)
                    wrong += (DISPLAY_output[static_cast<std::size_t>(y * 672 + x)] & 0xFFFFFF) !=
                             (big.pixel(at.x() + x, at.y() + y) & 0xFFFFFF);
            EXPECT_EQ(wrong, 0) << "method " << method << ", way " << way;
            // A virtual X display has shared memory.
            EXPECT_EQ(PICTURE_UsesXShm(frame.view()->surface()), XSHM_BUILT && way == XSHM) << way;
        }
        // The CRT look from the menu darkens the lower of each line's two
        // rows by about 40 %, the same through OpenGL and in software.
        g_screenStretchMode = STRETCH_NORMAL;
        HostSettings_Apply();
        ASSERT_TRUE(DISPLAY_Setup(true));
        for (bool crt : {true, false}) {
            frame.action(ID_CRT_LOOK)->trigger();
            EXPECT_EQ(g_screenCrtLook, crt);
            EXPECT_EQ(GuiTest_SettingsKeys()["screenCrtLook"], crt ? "1" : "0");
            runFrames(5);
            const QImage shot = windowShot(frame);
            shot.save(QString(TANDIVO_GUI_TEST_DIR "/crt-%1-%2.png").arg(way).arg(crt));
            const double ratio = lowerRowsBrightness(frame, shot);
            if (crt)
                EXPECT_NEAR(ratio, 0.6, 0.08) << "way " << way;
            else
                EXPECT_NEAR(ratio, 1.0, 0.01) << "way " << way;
        }
    }

    // The software picture scaled into a larger window, and the stopped
    // machine's grey picture with its text: what the view's painter draws.
    g_screenStretchMode = STRETCH_NORMAL;
    HostSettings_Apply();
    ASSERT_TRUE(DISPLAY_Setup(true));
    // (Within the virtual screen's 1024x768.)
    for (auto [scaling, size] : {std::pair{SCALING_FIT, QSize(901, 631)}, std::pair{SCALING_STRETCH, QSize(777, 700)}}) {
        g_screenScaling = scaling;
        frame.resize(size);
        runFrames(5);
        ASSERT_NE(frame.view()->pictureRect().width, 672);
        EXPECT_EQ(differingPixels(frame, windowShot(frame), paintedView(frame.view())), 0) << "scaling " << scaling;
    }
    g_emuState |= EMU_STOPPED;
    frame.view()->refresh();
    QTest::qWait(100);
    EXPECT_TRUE(frame.view()->showsGrey());
    EXPECT_EQ(differingPixels(frame, windowShot(frame), paintedView(frame.view())), 0) << "stopped";
    g_emuState &= ~EMU_STOPPED;
    // Back to 1:1: the picture put straight again, over what the painter drew.
    g_screenScaling = SCALING_INTEGER;
    frame.resize(frame.minimumSizeHint());
    frame.ApplyPresetSize();
    runFrames(5);
    ASSERT_EQ(frame.view()->pictureRect().width, 672);
    EXPECT_EQ(differingPixels(frame, windowShot(frame), paintedView(frame.view())), 0) << "1:1 again";
    EXPECT_EQ(PICTURE_UsesXShm(frame.view()->surface()), XSHM_BUILT);
    // The server's word that a buffer is read comes between frames: a put
    // that waits for it is the exception, not each frame's round trip.
    const long waited = PICTURE_XShmWaits(frame.view()->surface());
    runFrames(60);
    EXPECT_LE(PICTURE_XShmWaits(frame.view()->surface()) - waited, 6);

    // Keys typed and clicks made over the software picture reach the view.
    FakeX x;
    if (!x.open()) {
        std::printf("no XTest here: input through the picture not checked\n");
    } else {
        InputCounter counter;
        frame.view()->installEventFilter(&counter);
        frame.activateWindow();
        frame.view()->setFocus();
        QTest::qWait(50);
        const QPoint centre = frame.view()->mapToGlobal(frame.view()->rect().center());
        x.fakeMotion(x.display, -1, centre.x(), centre.y(), 0);
        x.fakeButton(x.display, 1, 1, 0);
        x.fakeButton(x.display, 1, 0, 0);
        const unsigned a = x.keysymToKeycode(x.display, 'a');
        x.fakeKey(x.display, a, 1, 0);
        x.fakeKey(x.display, a, 0, 0);
        x.flush(x.display);
        for (int i = 0; i < 50 && (counter.keys == 0 || counter.clicks == 0); i++)
            QTest::qWait(20);
        EXPECT_GE(counter.clicks, 1);
        EXPECT_GE(counter.keys, 1);
        frame.view()->removeEventFilter(&counter);
    }
    MSG_answerHook = nullptr;
}
