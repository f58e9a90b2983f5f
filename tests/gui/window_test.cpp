// The real window on an X display: the machine boots the built-in OS and the
// bundled demo, and a screenshot of the window shows the emulated picture.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QScreen>
#include <QtTest/QTest>
#include <set>

#include "display.h"
#include "emuloop.h"
#include "guisupport.h"
#include "hostsettings.h"
#include "mainframe.h"
#include "messages.h"
#include "picture.h"
#include "settings.h"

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

    // The large window with each stretch method shows its own picture 1:1.
    g_screenState = (g_screenState & ~SCREEN_WINDOW_336x240) | SCREEN_WINDOW_672x480;
    HostSettings_Apply();
    for (int method : {STRETCH_NORMAL, STRETCH_SMOOTH, STRETCH_SCANLINES}) {
        g_screenStretchMode = method;
        HostSettings_Apply();
        ASSERT_TRUE(DISPLAY_Setup(true));
        for (int i = 0; i < 5; i++) {
            QCoreApplication::processEvents();
            RunFrameStep();
        }
        QTest::qWait(50);
        ASSERT_EQ(frame.view()->size(), QSize(672, 480));
        QImage big = frame.screen()->grabWindow(frame.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        big.save(QString(TANDIVO_GUI_TEST_DIR "/window672-%1.png").arg(method));
        const QPoint at = frame.view()->mapTo(&frame, QPoint(frame.view()->pictureRect().x, 0));
        int wrong = 0;
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 672; x++)
                wrong += (DISPLAY_output[static_cast<std::size_t>(y * 672 + x)] & 0xFFFFFF) !=
                         (big.pixel(at.x() + x, at.y() + y) & 0xFFFFFF);
        EXPECT_EQ(wrong, 0) << "method " << method;
    }
    MSG_answerHook = nullptr;
}
