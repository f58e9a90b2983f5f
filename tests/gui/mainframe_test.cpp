// The main window: title, commands and the settings they write, drag and
// drop, pause, the crash preference, exit, the input movies, rewind and
// run-ahead.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QMimeData>
#include <QScreen>
#include <QUrl>
#include <QtTest/QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>

#include "antic.h"
#include "atari.h"
#include "cartridge.h"
#include "commands.h"
#include "display.h"
#include "emuloop.h"
#include "guisupport.h"
#include "hostsettings.h"
#include "keyboard.h"
#include "log.h"
#include "mainframe.h"
#include "memory.h"
#include "messages.h"
#include "recent.h"
#include "romdialogs.h"
#include "movie.h"
#include "pacing.h"
#include "rewind.h"
#include "settings.h"
#include "sio.h"
#include "soundout.h"
#include "state.h"

namespace {

// Adds a plain string form of the window title to the shared fixture, which owns the main window
// as frame. Many tests read the machine's state from the title.
class MainFrameTest : public GuiTest_FrameFixture {
protected:
    std::string title() const { return frame->windowTitle().toStdString(); }
};

// The start of each title. The two escaped bytes are the UTF-8 form of the sharp s, matching what
// toStdString returns.
const std::string PREFIX = "Tandivo 4.1\xC3\x9F: ";

} // namespace

TEST_F(MainFrameTest, TitleNamesTheMachineAndState)
{
    // The size is the stored setting, not always the number of KB: 321 and 320 are both 320 KB
    // machines, and the odd value marks the Compy kind while 320 means Rambo.
    struct Case { MachineType type; int size; const char *text; } cases[] = {
        {MT_OSA, 48, "OS-A (48 KB), built-in OS"},          {MT_OSB, 52, "OS-B (52 KB), built-in OS"},
        {MT_XLXE, 64, "XL/XE (64 KB), built-in OS"},        {MT_XLXE, 321, "XL/XE (320 KB Compy), built-in OS"},
        {MT_XLXE, 320, "XL/XE (320 KB Rambo), built-in OS"}, {MT_XLXE, 1088, "XL/XE (1088 KB), built-in OS"},
        {MT_5200, 16, "5200 (16 KB), built-in OS"},
    };
    // The loop writes the machine variables directly without restarting anything. The real values
    // are kept and put back, because the running machine is still the old one.
    const MachineType type = Morvante_machineType;
    const int size = Morvante_ramSize;
    for (const Case &c : cases) {
        Morvante_machineType = c.type;
        Morvante_ramSize = c.size;
        frame->UpdateTitle();
        EXPECT_EQ(title(), PREFIX + c.text);
    }
    Morvante_machineType = type;
    Morvante_ramSize = size;

    frame->TogglePause();
    EXPECT_EQ(title(), PREFIX + "Paused (F9 to continue)");
    g_inputState |= INPUT_UNPAUSE_ON_KEY;
    HostSettings_Apply();
    frame->UpdateTitle();
    EXPECT_EQ(title(), PREFIX + "Paused (F9 or joystick key to continue)");
    // The second toggle ends the pause, so the later titles are not hidden behind the pause text.
    frame->TogglePause();
    EXPECT_FALSE(g_emuState & EMU_PAUSED);

    g_emuState |= EMU_INIT;
    frame->UpdateTitle();
    EXPECT_EQ(title(), PREFIX + "Initialization failure");
    g_emuState &= ~EMU_INIT;
    g_miscState |= MISC_STOP_WHEN_INACTIVE;
    HostSettings_Apply();
    g_emuState |= EMU_INACTIVE;
    frame->UpdateTitle();
    EXPECT_EQ(title(), PREFIX + "Stopped");
}

TEST_F(MainFrameTest, CommandsChangeAndWriteTheirSettings)
{
    // The order counts. Both XL/XE and OS-B sizes are set, and 32807 switches to OS-B just before
    // 32811 picks an OS-B size. Command 33041 toggles, so its two rows expect 0 and then 1.
    struct Case { int id; const char *written; } cases[] = {
        {32858, "screenStretchMode=2"},
        {32857, "screenStretchMode=1"},
        {32862, "screenArtifactMode=2"},
        {32874, "soundEnableStereo=1"},
        {32824, "sysTVMode=262"},
        {32823, "sysTVMode=312"},
        {32814, "sysRamSizeXLXE=128"},
        {32829, "sysEnableSIOPatch=0"},
        {32807, "sysMachineType=1"},
        {32811, "sysRamSizeOSB=48"},
        {33044, "runAheadFrames=2"},
        {33042, "runAheadFrames=0"},
        {33041, "rewindEnabled=0"},
        {33041, "rewindEnabled=1"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(frame->RunCommand(c.id)) << c.id;
        // Looked up in the stored text right after each command, since a command has to save its
        // setting at once and not when the program ends.
        EXPECT_NE(GuiTest_SettingsText().find(c.written), std::string::npos) << c.id << " wrote " << c.written;
    }
    EXPECT_EQ(g_screenStretchMode, 1);
    EXPECT_EQ(Morvante_machineType, MT_OSB);
    EXPECT_TRUE(frame->action(32811)->isChecked()) << "radio item on the current size";
    EXPECT_FALSE(frame->action(32813)->isEnabled()) << "64 KB is not an OS-B size";
    // A command whose item is disabled does nothing and returns false, so calling it by number
    // cannot give the OS-B machine a size it does not support.
    EXPECT_FALSE(frame->RunCommand(32813));

    // Flag commands: the bit toggles and "miscState" / "soundState" are written.
    struct Flag { int id; int *word; int bit; const char *key; } flags[] = {
        {32920, &g_miscState, MISC_STOP_WHEN_INACTIVE, "miscState="},
        {32923, &g_miscState, MISC_CONFIRM_EXIT, "miscState="},
        {32853, &g_miscState, MISC_SHOW_DRIVE_LED, "miscState="},
        {32875, &g_soundState, SOUND_MUTE, "soundState="},
        {32827, &g_miscState, MISC_FULL_SPEED, "miscState="},
    };
    for (const Flag &f : flags) {
        const int before = *f.word;
        ASSERT_TRUE(frame->RunCommand(f.id)) << f.id;
        // The exclusive or of old and new value leaves the bits that changed. It must equal the
        // flag's bit exactly, so a command that also disturbs a neighbouring flag fails.
        EXPECT_EQ(*f.word ^ before, f.bit) << f.id;
        // The flags of one group share a single stored number, so the whole word is looked for,
        // with the other flags' bits in it.
        EXPECT_NE(GuiTest_SettingsText().find(std::string(f.key) + std::to_string(*f.word)), std::string::npos) << f.id;
    }
    // Crash preference radio: "Stop emulation" sets one bit and clears the other.
    frame->RunCommand(33017);
    frame->RunCommand(33018);
    EXPECT_EQ(g_miscState & (MISC_CRASH_MONITOR | MISC_CRASH_STOP), MISC_CRASH_STOP);
}

TEST_F(MainFrameTest, MenuTextsAndAccelerators)
{
    // A null text skips the text check. The texts show Alt+Enter as the menu does, while Qt names
    // the main Enter key Return, so the two columns differ for that command.
    struct Case { int id; const char *text; const char *keys; } cases[] = {
        {32772, "Auto&boot image\tAlt+B", "Alt+B"}, {32827, "&Full speed\tF7", "F7"},
        {32828, "Pa&use\tF9", "F9"},                {32839, "&Cold\tShift+F5", "Shift+F5"},
        {32851, "&Full screen\tAlt+Enter", "Alt+Return"}, {32866, "&Normal\tF10", "F10"},
        {32805, nullptr, "Alt+Y"},
    };
    for (const Case &c : cases) {
        QAction *a = frame->action(c.id);
        ASSERT_NE(a, nullptr) << c.id;
        if (c.text) {
            EXPECT_EQ(a->property("menuText").toString().toStdString(), c.text);
        }
        EXPECT_EQ(a->shortcut().toString().toStdString(), c.keys) << c.id;
    }
}

TEST_F(MainFrameTest, PauseKeyStopsTheFrames)
{
    frame->show();
    frame->activateWindow();
    // Qt delivers shortcuts only to the active window, so pressing F9 before the window manager
    // has activated it would do nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    QTest::keyClick(frame.get(), Qt::Key_F9);
    EXPECT_TRUE(g_emuState & EMU_PAUSED);
    EXPECT_EQ(RunFrameStep(), 0) << "a paused machine runs no frame";
    EXPECT_EQ(EMU_speed.countdown, 1);
    QTest::keyClick(frame.get(), Qt::Key_F9);
    EXPECT_FALSE(g_emuState & EMU_PAUSED);
    EXPECT_EQ(RunFrameStep(), 1);
}

TEST_F(MainFrameTest, DroppedFilesBoot)
{
    const std::string exe = std::string(TANDIVO_GUI_TEST_DIR) + "/drop.xex";
    {
        // $FFFF, load $0600-$0600 with RTS, run at $0600.
        std::ofstream out(exe, std::ios::binary);
        const unsigned char bytes[] = {0xFF, 0xFF, 0x00, 0x06, 0x00, 0x06, 0x60,
                                       0xE0, 0x02, 0xE1, 0x02, 0x00, 0x06};
        out.write(reinterpret_cast<const char *>(bytes), sizeof bytes);
    }
    // Hands the window the same data a file manager's drop carries, a list of local file URLs.
    // True means the drop was taken, even when the file turns out to be unusable.
    auto drop = [&](const std::string &path) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
        EXPECT_TRUE(frame->DropFiles(&mime));
    };
    drop(exe);
    // The dropped program becomes the current autoboot file in memory, while the stored settings
    // must not mention it. A file started once by a drop is not loaded again at the next start.
    EXPECT_EQ(std::string(g_fileAutoboot), exe);
    EXPECT_EQ(GuiTest_SettingsText().find("fileAutoboot=" + exe), std::string::npos) << "a drop is not remembered";
    EXPECT_STREQ(Morvante_lastExecutable, exe.c_str());
    EXPECT_TRUE(GuiTest_asked.empty());

    // An unknown file is ignored without a word; the Autoboot command reports it.
    const std::string junk = std::string(TANDIVO_GUI_TEST_DIR) + "/drop.txt";
    // The unnamed stream is closed at the end of the statement, so the text is on disk before the
    // file is dropped.
    std::ofstream(junk) << "not an Atari file";
    drop(junk);
    EXPECT_TRUE(GuiTest_asked.empty());
    GuiTest_chosenFile = junk;
    // The command counts as run, and returns true, although the file is refused. The refusal is
    // found in the message box, which names the file.
    ASSERT_TRUE(frame->RunCommand(32772));
    ASSERT_EQ(GuiTest_asked.size(), 1u);
    EXPECT_NE(GuiTest_asked[0].find("drop.txt"), std::string::npos);
}

TEST_F(MainFrameTest, SaveSoundStartsAndStopsARecording)
{
    GuiTest_chosenFile = std::string(TANDIVO_GUI_TEST_DIR) + "/command.wav";
    ASSERT_TRUE(frame->RunCommand(32876));
    EXPECT_TRUE(SOUNDOUT_Recording());
    EXPECT_TRUE(frame->action(32876)->isChecked());
    // Muted: the user is told first, then warned.
    ASSERT_EQ(GuiTest_asked.size(), 2u);
    // A match at position 0 means that the text starts with these words, so the rest of the
    // message may change.
    EXPECT_EQ(GuiTest_asked[0].rfind("Sound will not be heard", 0), 0u);
    // Muting again asks before it stops the recording; No keeps it running.
    GuiTest_asked.clear();
    // The question offers to go on or to leave things alone. Cancel must leave the recording
    // running, and OK, set further down, lets it be closed.
    GuiTest_answer = MSG_CANCEL;
    frame->RunCommand(32875);
    EXPECT_TRUE(SOUNDOUT_Recording());
    ASSERT_EQ(GuiTest_asked.size(), 1u);
    EXPECT_NE(GuiTest_asked[0].find("change sound output settings while sound stream"), std::string::npos);
    GuiTest_answer = MSG_OK;
    // The same command starts and stops a recording. The closing message tells the user that the
    // file is complete.
    frame->RunCommand(32876);
    EXPECT_FALSE(SOUNDOUT_Recording());
    EXPECT_EQ(GuiTest_asked.back(), "Sound file has been closed.");
}

TEST_F(MainFrameTest, CrashWithStopPreferenceThenColdReset)
{
    g_miscState = (g_miscState & ~MISC_CRASH_MONITOR) | MISC_CRASH_STOP;
    HostSettings_Apply();
    // The test sets the bit itself, then calls Morvante_Stop, which decides from the preference
    // what happens next.
    g_emuState |= EMU_STOPPED;  // as the CPU marks a CIM
    Morvante_Stop(true);
    // The whole state is compared, so the running bit must be gone as well. The halt flag checked
    // next keeps the processor from going on, and a frame step runs 0 frames.
    EXPECT_EQ(g_emuState, EMU_STOPPED);
    EXPECT_TRUE(ANTIC_wsync_halt);
    EXPECT_TRUE(GuiTest_asked.empty()) << "no question with the stop preference";
    EXPECT_EQ(RunFrameStep(), 0);
    frame->UpdateTitle();
    EXPECT_EQ(title(), PREFIX + "Stopped");
    // A cold reset is the way out of the stop: it has to clear both the state and the halt flag,
    // or the next frame step would still do nothing.
    ASSERT_TRUE(frame->RunCommand(32839));
    EXPECT_EQ(g_emuState, EMU_RUNNING);
    EXPECT_FALSE(ANTIC_wsync_halt);
    EXPECT_EQ(RunFrameStep(), 1);

    // "Ask what to do" asks; the answer is stop while no monitor exists.
    g_miscState &= ~(MISC_CRASH_MONITOR | MISC_CRASH_STOP);
    // With both bits clear no preference is set, so exactly one question is expected. No question
    // came up in the first half, which makes the count of 1 belong to this crash.
    HostSettings_Apply();
    g_emuState |= EMU_STOPPED;
    GuiTest_answer = MSG_NO;
    Morvante_Stop(true);
    EXPECT_EQ(GuiTest_asked.size(), 1u);
    EXPECT_EQ(g_emuState, EMU_STOPPED);
}

TEST_F(MainFrameTest, ConfirmOnExit)
{
    g_miscState |= MISC_CONFIRM_EXIT;
    HostSettings_Apply();
    frame->show();
    GuiTest_answer = MSG_NO;
    // close returns false when the window refuses its close event, so after No the window and the
    // machine go on. Only the later Yes sets closeConfirmed.
    EXPECT_FALSE(frame->close());
    EXPECT_EQ(GuiTest_asked.size(), 1u);
    GuiTest_answer = MSG_YES;
    EXPECT_TRUE(frame->close());
    EXPECT_TRUE(frame->closeConfirmed());
}

// SIGTERM's close: no question, the recording closed, the window gone.
TEST_F(MainFrameTest, ShutdownClosesWithoutQuestions)
{
    g_miscState |= MISC_CONFIRM_EXIT;
    HostSettings_Apply();
    const std::string wav = std::string(TANDIVO_GUI_TEST_DIR) + "/shutdown.wav";
    // An open recording gives the shutdown something to finish. Both the exit question and the
    // question about the sound file could come up here, and neither may.
    ASSERT_TRUE(SOUNDOUT_StartWav(wav.c_str()));
    frame->show();
    GuiTest_asked.clear();
    // No would stop an ordinary close. Should the shutdown ask after all, the window would stay
    // open and the checks below would fail instead of passing by luck.
    GuiTest_answer = MSG_NO;
    frame->CloseForShutdown();
    EXPECT_TRUE(GuiTest_asked.empty());
    EXPECT_FALSE(SOUNDOUT_Recording());
    EXPECT_TRUE(frame->closeConfirmed());
    EXPECT_FALSE(frame->isVisible());
}

// Files of the command line that cannot be used are shown together, once
// the window runs its events; a missing one is named once.
TEST_F(MainFrameTest, CommandLineLoadFailuresAreShownInOneBox)
{
    const std::string dir = TANDIVO_GUI_TEST_DIR;
    const std::string small = dir + "/small.xex", disk = dir + "/small.atr";
    // Both files are five bytes of text, far too short for what their names promise, so each fails
    // in its own loader.
    for (const std::string &path : {small, disk})
        std::ofstream(path) << "hello";
    GuiTest_asked.clear();
    ASSERT_TRUE(GuiTest_StartMachine({"-run", small, disk}));
    EXPECT_TRUE(GuiTest_asked.empty()) << "nothing is shown in the middle of the start";
    // Runs the event loop for a moment. The box is queued during the start and appears only when
    // events are handled, which is why the check before this one finds nothing.
    QTest::qWait(20);
    ASSERT_EQ(GuiTest_asked.size(), 1u);
    // One box holds both reports, a line for each file. The disk comes first although the program
    // stands before it on the command line.
    EXPECT_EQ(GuiTest_asked[0], disk + ": Disk image " + disk + " is too short to be one\n" + small +
                                    ": binload: not valid BIN file\n");
}

TEST_F(MainFrameTest, ThreadedEmulationAlternatesBuffers)
{
    ASSERT_TRUE(frame->RunCommand(33021));
    ASSERT_TRUE(EMU_ThreadRunning());
    const long shown = g_framesShown;
    std::set<const uint8_t *> buffers;
    // Waits until six more frames have been shown, with a limit of 400 turns of 5 ms, about two
    // seconds, so a thread that has stopped fails the test instead of hanging it.
    for (int i = 0; i < 400 && g_framesShown < shown + 6; i++) {
        // The address of the shown buffer is noted only when a new frame was taken over. Six
        // frames must use exactly two addresses, since the thread draws into one while the window
        // shows the other.
        if (EMU_ShowThreadedFrame())
            buffers.insert(DISPLAY_shown);
        QTest::qWait(5);
    }
    EXPECT_GE(g_framesShown, shown + 6);
    EXPECT_EQ(buffers.size(), 2u) << "the window shows A and B in turn";
    // Commands reach the machine through the thread, between its frames.
    const bool patch = Morvante_sioPatch;
    ASSERT_TRUE(frame->RunCommand(32829));
    // Read directly after the command returns, so the command has to have reached the machine by
    // then and not merely be waiting in line.
    EXPECT_NE(Morvante_sioPatch, patch);
    ASSERT_TRUE(frame->RunCommand(32829));
    EXPECT_EQ(Morvante_sioPatch, patch);
    ASSERT_TRUE(frame->RunCommand(32839));
    EXPECT_TRUE(EMU_ThreadRunning());
    ASSERT_TRUE(frame->RunCommand(33021));
    EXPECT_FALSE(EMU_ThreadRunning());
    // Without the thread there is one drawing target again. VIDEO_frame must point at buffer A
    // whichever buffer the thread used last.
    EXPECT_EQ(VIDEO_frame, DISPLAY_bufferA);
    EXPECT_FALSE(g_miscState & MISC_THREADED);
}

// File menu input movies: a recording from a fresh machine replays to the
// same last frame, a reset ends a recording, and a movie cut short is
// refused with a box and nothing runs.
TEST_F(MainFrameTest, InputMovieRecordsAndReplays)
{
    g_miscState |= MISC_FULL_SPEED;
    HostSettings_Apply();
    const std::string movie = std::string(TANDIVO_GUI_TEST_DIR) + "/command.tdm";
    constexpr int FRAMES = 40;
    const std::size_t frameBytes = static_cast<std::size_t>(VIDEO_FRAME_WIDTH) * VIDEO_FRAME_HEIGHT;
    GuiTest_chosenFile = movie;
    ASSERT_TRUE(frame->RunCommand(33030));
    // The text after the arrows is evaluated only when the assertion fails, so indexing the list
    // is no problem when it is empty.
    ASSERT_TRUE(GuiTest_asked.empty()) << GuiTest_asked[0];
    ASSERT_TRUE(MOVIE_Recording());
    // The key goes down before frame 10 and up before frame 14, so the recording holds input in
    // its middle. A replay that ignored the input would end on another picture.
    for (int i = 0; i < FRAMES; i++) {
        if (i == 10)
            HostKeyboard_OnKeyDown('A', 0);
        if (i == 14)
            HostKeyboard_OnKeyUp('A', 0);
        RunFrameStep();
    }
    // Copied, because the replay draws over the same buffer and is compared with this picture
    // afterwards.
    const std::vector<uint8_t> last(VIDEO_frame, VIDEO_frame + frameBytes);
    ASSERT_TRUE(frame->RunCommand(33032));
    EXPECT_FALSE(MOVIE_Recording());
    std::ifstream in(movie, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A header of 56 bytes and 16 bytes per frame: 40 frames give 56 + 640 = 696 bytes. The
    // recording was stopped first, so the file is complete when it is read.
    EXPECT_EQ(file.size(), 56u + FRAMES * 16);

    ASSERT_TRUE(frame->RunCommand(33031));
    ASSERT_TRUE(GuiTest_asked.empty()) << GuiTest_asked[0];
    ASSERT_TRUE(MOVIE_Playing());
    for (int i = 0; i < FRAMES; i++)
        RunFrameStep();
    // Position 40 shows that each step took exactly one recorded frame. The picture alone could
    // match even if a frame had been left out.
    EXPECT_EQ(MOVIE_PlaybackPosition(), static_cast<uint32_t>(FRAMES));
    EXPECT_TRUE(std::equal(last.begin(), last.end(), VIDEO_frame)) << "the replay ends on the recorded frame";
    ASSERT_TRUE(frame->RunCommand(33032));

    // A reset is no input: it ends a recording rather than spoil it.
    GuiTest_chosenFile = movie;
    // Recording to the same name replaces the first movie on disk. Its bytes were read into file
    // before, and the shortened copy below is made from those.
    ASSERT_TRUE(frame->RunCommand(33030));
    ASSERT_TRUE(MOVIE_Recording());
    ASSERT_TRUE(frame->RunCommand(32839));
    EXPECT_FALSE(MOVIE_Recording());

    const std::string cut = std::string(TANDIVO_GUI_TEST_DIR) + "/cut.tdm";
    // Three bytes less leaves 693, so the last of the 40 frame records is incomplete while the
    // header is whole. The loader must notice this before it touches the machine.
    std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char *>(file.data()), file.size() - 3);
    GuiTest_chosenFile = cut;
    const int state = g_emuState;
    ASSERT_TRUE(frame->RunCommand(33031));
    ASSERT_EQ(GuiTest_asked.size(), 1u);
    EXPECT_NE(GuiTest_asked[0].find("truncated"), std::string::npos) << GuiTest_asked[0];
    EXPECT_FALSE(MOVIE_Playing());
    // The refused movie must not have restarted or paused anything: the state is the one from
    // before the command.
    EXPECT_EQ(g_emuState, state);
    g_miscState &= ~MISC_FULL_SPEED;
    HostSettings_Apply();
}

namespace {

// The characters on the editor's screen (40 x 24 at SAVMSC).
int screenCount(uint8_t internalCode)
{
    // SAVMSC at $58 and $59 is the OS's pointer to screen memory, low byte first. It is read on
    // each call, as the screen lies elsewhere with another memory size.
    const int savmsc = MEMORY_space[0x58] | MEMORY_space[0x59] << 8;
    int n = 0;
    // Walks all 960 screen bytes. The mask wraps the address at 64 KB, so a pointer that is not
    // set up yet cannot lead outside the array. Inverse characters have bit 7 set and do not match
    // a plain code.
    for (int i = 0; i < 40 * 24; i++)
        n += MEMORY_space[(savmsc + i) & 0xFFFF] == internalCode;
    return n;
}

// Runs n machine frames and handles the window's events before each one, so queued key events
// reach the keyboard layer in the frame that follows.
void runFrames(int n)
{
    for (int i = 0; i < n; i++) {
        QCoreApplication::processEvents();
        RunFrameStep();
    }
}

} // namespace

TEST_F(MainFrameTest, KeyboardSurvivesShortcutDialogsAndFocusLoss)
{
    frame->show();
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    CTandivoView *view = frame->view();
    view->setFocus();
    // Gives the OS time to start and open its screen editor; before that there is no screen to
    // count characters on.
    runFrames(120);
    // Screen memory holds internal codes, for these characters ASCII less 0x20: A is 0x41 - 0x20 =
    // 0x21 and 1 is 0x31 - 0x20 = 0x11.
    constexpr uint8_t LETTER_A = 0x21, DIGIT_1 = 0x11;
    // The start text may contain an A already, so the checks count from here and not from zero.
    const int before = screenCount(LETTER_A);

    // A tap shorter than a frame is typed.
    QTest::keyClick(view, Qt::Key_A);
    // Press and release have both arrived before the first of these frames, so the keyboard layer
    // has to keep the tap until the machine reads it.
    runFrames(10);
    ASSERT_EQ(screenCount(LETTER_A), before + 1);

    // Alt+K opens the keyboard dialog; its Alt key-up goes to the dialog.
    bool dialogSeen = false;
    QTimer closer;
    // The dialog runs its own event loop inside the key press below, so nothing after that press
    // runs until it closes. The timer fires within that loop and is the only way to reach the
    // dialog.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget *dialog = QApplication::activeModalWidget()) {
            dialogSeen = true;
            QTest::keyRelease(dialog, Qt::Key_Alt);
            // Queued, so the dialog is rejected after this handler has returned and not from
            // within it.
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
        }
    });
    closer.start(20);
    QTest::keyPress(view, Qt::Key_K, Qt::AltModifier);
    closer.stop();
    ASSERT_TRUE(dialogSeen);
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    view->setFocus();
    // The main window never saw Alt go up. If the keyboard layer still believed it was held, this
    // letter would not be typed.
    QTest::keyClick(view, Qt::Key_A);
    runFrames(10);
    EXPECT_EQ(screenCount(LETTER_A), before + 2) << "typing works after the dialog";

    // Shift held while another window takes the keyboard, let go there.
    QTest::keyPress(view, Qt::Key_Shift);
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // The release goes to the other window, so the view has to let go of Shift when it loses the
    // focus. A Shift that stays down would turn the 1 below into an exclamation mark.
    QTest::keyRelease(&other, Qt::Key_Shift);
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    view->setFocus();
    const int digitsBefore = screenCount(DIGIT_1);
    QTest::keyClick(view, Qt::Key_1);
    runFrames(10);
    EXPECT_EQ(screenCount(DIGIT_1), digitsBefore + 1) << "1, not ! from a stuck SHIFT";
}

TEST_F(MainFrameTest, FailedAttachLeavesTheMachineRunning)
{
    const std::string dir = TANDIVO_GUI_TEST_DIR;
    // Makes a file of the given size with one repeated byte. For these tests only the length
    // matters, as the loaders judge it.
    auto writeFile = [](const std::string &path, std::size_t size) {
        std::ofstream(path, std::ios::binary) << std::string(size, '\x60');
    };
    writeFile(dir + "/odd.rom", 1000);          // no cartridge has this size
    writeFile(dir + "/ambiguous.rom", 16384);   // asks for its type
    g_miscState |= MISC_REBOOT_CARTRIDGE;
    HostSettings_Apply();
    // Stands for the dialog that asks for a cartridge type; 0 means that no type was chosen. It is
    // set only for this test and removed at its end.
    CMD_cartTypeHook = [](int) { return 0; };   // the type question cancelled
    runFrames(60);

    for (const char *file : {"missing.rom", "odd.rom", "ambiguous.rom"}) {
        // The hash covers the machine's state, and the cartridge image is compared on its own.
        // With the reboot option on, a load that fails too late would already have reset the
        // machine, and the hash would show it.
        const uint64_t before = STATE_Hash();
        const std::vector<uint8_t> cart = CART_image;
        GuiTest_chosenFile = dir + "/" + file;
        frame->RunCommand(32795);
        EXPECT_EQ(STATE_Hash(), before) << file << ": the machine is as it was";
        EXPECT_EQ(CART_image, cart) << file;
        EXPECT_EQ(RunFrameStep(), 1) << file << ": and runs on";
    }
    // Two messages for three files: the missing one and the one of odd size. A cancelled type
    // question is the user's own choice and needs no report.
    EXPECT_EQ(GuiTest_asked.size(), 2u) << "the two broken images are reported";

    // A disk that will not attach leaves the one in the drive.
    writeFile(dir + "/blank.xfd", 92160);
    // 92160 bytes are 720 sectors of 128 bytes without a header, so this attach succeeds and puts
    // a disk in drive 1 that the failed attach could lose.
    GuiTest_chosenFile = dir + "/blank.xfd";
    frame->RunCommand(32774);
    ASSERT_EQ(SIO_status[0], SIO_READ_WRITE);
    GuiTest_chosenFile = dir + "/missing.atr";
    frame->RunCommand(32774);
    EXPECT_EQ(SIO_status[0], SIO_READ_WRITE);
    EXPECT_EQ(std::string(SIO_filename[0]), "./blank.xfd") << "kept as a path inside the program folder";
    CMD_cartTypeHook = nullptr;
}

TEST_F(MainFrameTest, StateLoadShowsTheLoadedFrame)
{
    const std::string path = std::string(TANDIVO_GUI_TEST_DIR) + "/shown.a8s";
    // Lets the machine settle on its start screen, so the saved picture stays the same from frame
    // to frame.
    runFrames(120);
    // Below the pause text's lines.
    auto picture = [] { return std::vector<uint8_t>(DISPLAY_shown + 16 * DISPLAY_FRAME_PITCH,
                                                    DISPLAY_shown + DISPLAY_FRAME_BYTES); };
    const std::vector<uint8_t> saved = picture();
    ASSERT_TRUE(STATE_Save(path.c_str(), false));
    const uint64_t savedHash = STATE_Hash();

    // The screen changes: a line of X.
    const int savmsc = MEMORY_space[0x58] | MEMORY_space[0x59] << 8;
    // 0x38 is the internal code of X. Forty of them fill the first row of the editor's screen.
    for (int i = 0; i < 40; i++)
        MEMORY_space[savmsc + i] = 0x38;
    runFrames(5);
    // Makes sure the picture really changed. Without this the later comparison with the saved one
    // would hold even if loading showed nothing new.
    ASSERT_TRUE(picture() != saved);

    // Loaded while paused: the loaded frame is shown and the machine stays as loaded.
    frame->TogglePause();
    ASSERT_TRUE(g_emuState & EMU_PAUSED);
    GuiTest_chosenFile = path;
    frame->RunCommand(32797);
    EXPECT_TRUE(g_emuState & EMU_PAUSED);
    EXPECT_TRUE(picture() == saved) << "the loaded frame, not the last one shown";
    // While paused no frame runs after the load, so the state must be bit for bit the saved one.
    // Drawing the loaded picture may not move the machine forward.
    EXPECT_EQ(STATE_Hash(), savedHash);

    // Loaded while running: it runs on.
    frame->TogglePause();
    // The chosen file is still the same. Now the pause is over, and loading must not bring it
    // back.
    frame->RunCommand(32797);
    EXPECT_FALSE(g_emuState & EMU_PAUSED);
    EXPECT_EQ(RunFrameStep(), 1);
    EXPECT_TRUE(GuiTest_asked.empty());
}

TEST_F(MainFrameTest, ChosenRomIsUsedFromTheNextColdStart)
{
    // The machine runs the built-in OS; the user picks an XL/XE ROM file.
    static std::string rom;
    rom = std::string(TANDIVO_GUI_TEST_DIR) + "/chosen-xl.rom";
    std::ofstream(rom, std::ios::binary).write(reinterpret_cast<const char *>(tandivo_os_xl), 16384);
    Morvante_basicDisabled = true;
    // Checks the starting point: a ROM already in use would make the test meaningless.
    ASSERT_NE(title().find("built-in OS"), std::string::npos) << title();
    // Plays the user in the ROM dialog: types the path, ends the edit so that the file is
    // examined, and presses OK. The path is static, so the lambda can use it without a capture.
    ROMDLG_dialogHook = [](QDialog &dialog) {
        auto *field = GuiTest_Control<QLineEdit>(dialog, 1378);
        field->setText(QString::fromStdString(rom));
        emit field->editingFinished();
        dialog.accept();
        return static_cast<int>(QDialog::Accepted);
    };
    // The image is no known one (it is ours): use it anyway, but restart later.
    MSG_answerHook = [](const std::string &text, int flags) {
        // Still records each question through the shared helper, but chooses the answer itself: No
        // to the restart and OK to the rest.
        GuiTest_Answer(text, flags);
        return static_cast<int>(text == ROMDLG_RESTART_QUESTION ? MSG_NO : MSG_OK);
    };
    frame->RunCommand(32834);
    ROMDLG_dialogHook = nullptr;
    ASSERT_FALSE(GuiTest_asked.empty());
    EXPECT_EQ(GuiTest_asked.back(), ROMDLG_RESTART_QUESTION);
    // An empty source means the built-in OS. The chosen file is stored as a setting, yet a running
    // machine cannot change its OS under its programs.
    EXPECT_TRUE(Morvante_osSource.empty()) << "still the built-in OS until the machine starts anew";

    frame->RunCommand(32839);   // cold reset
    EXPECT_EQ(Morvante_osSource, rom);
    EXPECT_TRUE(g_emuState & EMU_RUNNING);
    EXPECT_NE(title().find("chosen-xl.rom"), std::string::npos) << title();
    EXPECT_EQ(RunFrameStep(), 1);

    // Restarting now, from the question, uses it at once.
    frame->RestartMachine(Morvante_CurrentConfig());
    EXPECT_EQ(Morvante_osSource, rom) << "and it stays in use";
}

TEST_F(MainFrameTest, NoTwoCommandsShareAKey)
{
    // Every key sequence of every command, and the menu bar's mnemonics.
    std::map<QString, std::vector<QString>> users;
    // Takes every action below the window, including those in menus, and every one of its
    // shortcuts, grouped by the key's text.
    for (QAction *a : frame->findChildren<QAction *>())
        for (const QKeySequence &k : a->shortcuts())
            users[k.toString()].push_back(a->text());
    for (QAction *menu : frame->menuBar()->actions()) {
        // A menu title with an ampersand takes Alt and that letter, which clashes with a command
        // that has the same Alt key. A title without one gives an empty sequence and is left out.
        const QKeySequence mnemonic = QKeySequence::mnemonic(menu->text());
        if (!mnemonic.isEmpty())
            users[mnemonic.toString()].push_back(menu->text());
    }
    // Guards the loop below, which would pass without checking anything if no actions had been
    // found.
    ASSERT_GT(users.size(), 40u);
    // An entry exists only because a name was added to it, so front and back are valid for each
    // one.
    for (const auto &[keys, names] : users)
        EXPECT_EQ(names.size(), 1u) << keys.toStdString() << " is taken by " << names.front().toStdString()
                                    << " and " << names.back().toStdString();
    // The console keys are the machine's, never a command's.
    for (const char *key : {"F2", "F3", "F4"})
        EXPECT_EQ(users.count(key), 0u) << key;
}

namespace {

// The part of the view the picture covers: the output made white, the view
// drawn, and the box around everything not black.
QRect drawnPicture(CTandivoView *view)
{
    // White output makes every picture pixel differ from the black bars, whatever the machine is
    // showing. The next frame draws over it.
    std::fill(DISPLAY_output.begin(), DISPLAY_output.end(), 0xFFFFFFFFu);
    const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Starts as an empty rectangle; joining one with a pixel gives that pixel, so no special case
    // is needed for the first. The mask drops the unused top byte of the colour.
    QRect box;
    for (int y = 0; y < shot.height(); y++)
        for (int x = 0; x < shot.width(); x++)
            if ((shot.pixel(x, y) & 0xFFFFFF) != 0)
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

TEST_F(MainFrameTest, WindowResizesAndThePictureKeepsItsShape)
{
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    runFrames(5);
    CTandivoView *view = frame->view();
    // The preset: the output 1:1, as high as the mode; a menu bar wider than
    // the picture leaves bars beside it.
    auto showsPreset = [view](int w, int h) {
        // Height must match exactly while width may be larger, as the menu bar can force a wider
        // window. The picture itself must have the preset's size in both directions.
        const DisplayRect r = view->pictureRect();
        return view->height() == h && view->width() >= w && r.width == w && r.height == h;
    };
    EXPECT_TRUE(showsPreset(336, 240)) << "the preset size at start";
    EXPECT_TRUE(frame->windowFlags() & Qt::WindowMaximizeButtonHint);

    // The difference between frame and view is the room taken by the menu bar and the tray. Adding
    // it makes the view itself exactly 1000 by 800.
    frame->resize(frame->size() - view->size() + QSize(1000, 800));
    runFrames(2);
    ASSERT_EQ(view->size(), QSize(1000, 800)) << "free to any size";
    // The picture is 336 by 240. Whole steps give twice that, 672 by 480, with (1000 - 672) / 2 =
    // 164 and (800 - 480) / 2 = 160 around it; three times would need 1008. Fit with PAL is 1000 /
    // (336 * 1.0396 / 240) = 687 lines, and with NTSC 800 lines by 960, limited by the height.
    struct Case { int scaling; bool pal; QRect want; } cases[] = {
        {SCALING_INTEGER, true, QRect(164, 160, 672, 480)},
        {SCALING_INTEGER, false, QRect(164, 160, 672, 480)},
        {SCALING_FIT, true, QRect(0, 56, 1000, 687)},
        {SCALING_FIT, false, QRect(20, 0, 960, 800)},
        {SCALING_STRETCH, true, QRect(0, 0, 1000, 800)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scaling * 2 + c.pal);
        ASSERT_TRUE(frame->RunCommand(33070 + c.scaling));
        // Set directly, since only the shape of the pixels matters here. The last row leaves PAL
        // in place, which the full-screen check at the end relies on.
        Morvante_tvSystem = c.pal ? TV_PAL : TV_NTSC;
        const DisplayRect r = view->pictureRect();
        EXPECT_EQ(QRect(r.x, r.y, r.width, r.height), c.want);
        EXPECT_EQ(drawnPicture(view), c.want) << "drawn where it is placed";
    }
    // The last row chose stretch, so the stored value and the checked item must both be that one.
    EXPECT_NE(GuiTest_SettingsText().find("screenScaling=2"), std::string::npos);
    EXPECT_TRUE(frame->action(33072)->isChecked());
    ASSERT_TRUE(frame->RunCommand(33070));

    // A preset puts the window back around the mode's size.
    ASSERT_TRUE(frame->RunCommand(33077));
    runFrames(2);
    EXPECT_TRUE(showsPreset(672, 480));
    EXPECT_EQ(DISPLAY_outWidth, 672);
    // Chosen before full screen because the checks there expect the picture to touch two opposite
    // edges and still keep its shape.
    ASSERT_TRUE(frame->RunCommand(33071));

    // Full screen: the whole screen, the picture centred in its shape.
    ASSERT_TRUE(frame->RunCommand(32851));
    runFrames(2);
    QTest::qWait(20);
    const QSize screen = frame->screen()->geometry().size();
    EXPECT_TRUE(frame->isFullScreen());
    EXPECT_EQ(view->size(), screen);
    const QRect full = drawnPicture(view);
    // right is the last column inside the rectangle, so the margin beside it is the width less 1
    // less right. An odd remainder cannot be split evenly, hence the tolerance of 1.
    EXPECT_LE(std::abs(full.left() - (screen.width() - 1 - full.right())), 1) << "centred across";
    EXPECT_LE(std::abs(full.top() - (screen.height() - 1 - full.bottom())), 1) << "centred down";
    EXPECT_TRUE(full.width() == screen.width() || full.height() == screen.height()) << "as large as fits";
    const DisplayMode &mode = DISPLAY_ModeFor(g_screenState);
    // The expected shape is the mode's size with its doubling taken out by scaleX and scaleY,
    // times 1.0396 for PAL's pixel width. The tolerance allows for rounding to whole pixels.
    EXPECT_NEAR(double(full.width()) / full.height(), mode.width * 1.0396 * mode.scaleY / mode.scaleX / mode.height,
                0.01) << "PAL's pixels a little wider than tall";
    ASSERT_TRUE(frame->RunCommand(32851));
    runFrames(2);
    EXPECT_FALSE(frame->isFullScreen());
    EXPECT_EQ(view->height(), 480) << "back to the preset";
}

namespace {

// The editor's screen as text, one string per row.
std::vector<std::string> screenRows()
{
    const int savmsc = MEMORY_space[0x58] | MEMORY_space[0x59] << 8;
    std::vector<std::string> rows;
    for (int y = 0; y < 24; y++) {
        std::string row;
        for (int x = 0; x < 40; x++) {
            // Bit 7 is inverse video and is dropped. Internal codes below 0x40 are ASCII less
            // 0x20, so 0x21 becomes A; 0x40 to 0x5F are graphics and become a question mark; from
            // 0x60 on they equal ASCII, so 0x61 is a lower-case a.
            const uint8_t c = MEMORY_space[(savmsc + y * 40 + x) & 0xFFFF] & 0x7F;
            row += static_cast<char>(c < 0x40 ? c + 0x20 : c < 0x60 ? '?' : c);
        }
        // Without the left margin and the blanks after the text.
        const std::size_t start = row.find_first_not_of(' ');
        // With text in columns 2 to 5 the start is 2 and the length 5 + 1 - 2 = 4. A blank row has
        // no start and becomes an empty string, so rows keep their numbers.
        rows.push_back(start == std::string::npos ? "" : row.substr(start, row.find_last_not_of(' ') + 1 - start));
    }
    return rows;
}

} // namespace

TEST_F(MainFrameTest, PasteTypesATwoLineBasicProgram)
{
    runFrames(120);
    // Every character of a listing has its key; other text is left out.
    EXPECT_EQ(HostKeyboard_TextKeyCodes("A1 \"\r\n?"), (std::vector<int>{0x3F, 0x1F, 0x21, 0x5E, 0x0C, 0x66}));
    // Braces and the accented letter have no key and vanish. A line feed followed by a return
    // counts as two line ends, while return and line feed above count as one.
    EXPECT_EQ(HostKeyboard_TextKeyCodes("x{\xC3\xA9}\n\r"), (std::vector<int>{0x16, 0x0C, 0x0C}));

    // Doubled letters and a line end right after a quote: what a fast
    // typist would lose.
    QGuiApplication::clipboard()->setText("10 PRINT \"HELLO\":GOTO 10\r\n20 LIST\n");
    ASSERT_TRUE(frame->RunCommand(33080));
    // Goes on until the pasted text has been typed, with 3000 frames as the limit. The assertion
    // after the loop tells a finished text from one that got stuck.
    for (int i = 0; i < 3000 && HostKeyboard_Typing(); i++)
        runFrames(1);
    ASSERT_FALSE(HostKeyboard_Typing());
    // The last key has been sent but the editor and BASIC still need a few frames to show it and
    // take the line.
    runFrames(10);
    const std::vector<std::string> rows = screenRows();
    // Gives the row a line stands on, or 24, the number of rows, if it is nowhere. That is why the
    // first check asks for less than 24.
    auto at = [&](const std::string &line) { return std::find(rows.begin(), rows.end(), line) - rows.begin(); };
    const auto first = at("10 PRINT \"HELLO\":GOTO 10"), second = at("20 LIST");
    EXPECT_LT(first, 24) << "the first line typed whole";
    EXPECT_EQ(second, first + 1) << "the second line below it";
}

TEST_F(MainFrameTest, TitleAndDetachMenuNameTheImage)
{
    // An empty single-density disk whose name needs its & kept.
    const std::string path = std::string(TANDIVO_GUI_TEST_DIR) + "/games & more.atr";
    {
        std::ofstream atr(path, std::ios::binary);
        // The bytes not named are zero. With the header come 720 sectors of 128 bytes, all zero as
        // well.
        const unsigned char header[16] = {0x96, 0x02, 0x80, 0x16, 0x80, 0x00};
        atr.write(reinterpret_cast<const char *>(header), sizeof header);
        atr << std::string(720 * 128, '\0');
    }
    GuiTest_chosenFile = path;
    ASSERT_TRUE(frame->RunCommand(32774));   // attach to drive 1
    frame->UpdateCommands();
    // In a menu text a single ampersand marks the mnemonic letter, so the one in the file's name
    // has to be doubled. The window title has no mnemonics and shows it once.
    EXPECT_EQ(frame->action(32783)->text().toStdString(), "Drive &1: games && more.atr");
    EXPECT_EQ(frame->action(32784)->text().toStdString(), "Drive &2") << "an empty drive keeps its text";
    EXPECT_NE(title().find(" - games & more.atr"), std::string::npos) << title();
    // The drive's item detaches the image, so its text must return to the plain one and the title
    // must lose the name.
    ASSERT_TRUE(frame->RunCommand(32783));   // detach it again
    frame->UpdateCommands();
    EXPECT_EQ(frame->action(32783)->text().toStdString(), "Drive &1");
    EXPECT_EQ(title().find("games"), std::string::npos) << title();
}

TEST_F(MainFrameTest, RecentFilesPerKind)
{
    const std::string dir = std::string(TANDIVO_GUI_TEST_DIR) + "/recent";
    std::filesystem::create_directories(dir);
    // The list is kept in a file that outlasts a test, so entries of earlier tests are removed
    // before the counts are checked.
    std::remove(RECENT_FilePath().c_str());
    auto write = [&](const std::string &name, const std::string &bytes) {
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
        return dir + "/" + name;
    };
    const unsigned char atr[16] = {0x96, 0x02, 0x80, 0x16, 0x80, 0x00};
    const std::string disk = std::string(reinterpret_cast<const char *>(atr), 16) + std::string(720 * 128, '\0');
    std::vector<std::string> disks;
    // Two more disks than a list keeps, so adding them all must push the two oldest out.
    for (int i = 0; i < RECENT_MAX + 2; i++)
        disks.push_back(write("disk" + std::to_string(i) + ".atr", disk));
    // A program that loops at $2000.
    const std::string exe = write("loop.xex", std::string("\xFF\xFF\x00\x20\x02\x20\x4C\x00\x20\xE0\x02\xE1\x02\x00\x20", 15));
    const std::string text = write("notes.txt", "not an image");

    // Each kind has its own list, the latest first, each file once.
    for (int i = 0; i < 3; i++) {
        GuiTest_chosenFile = disks[static_cast<std::size_t>(i)];
        ASSERT_TRUE(frame->RunCommand(32774));
    }
    // Disks 0, 1 and 2 were attached in this order, and now 0 again. It must move to the front and
    // not appear twice, giving 0, 2, 1.
    GuiTest_chosenFile = disks[0];
    ASSERT_TRUE(frame->RunCommand(32774));
    frame->Autoboot(exe);
    RECENT_Add(text);
    EXPECT_EQ(RECENT_List(RECENT_DISKS), (std::vector<std::string>{disks[0], disks[2], disks[1]}));
    EXPECT_EQ(RECENT_List(RECENT_EXECUTABLES), (std::vector<std::string>{exe}));
    EXPECT_TRUE(RECENT_List(RECENT_CARTRIDGES).empty()) << "a text file is of no kind";
    const std::string state = dir + "/saved.a8s";
    ASSERT_TRUE(STATE_Save(state.c_str(), false));
    GuiTest_chosenFile = state;
    ASSERT_TRUE(frame->RunCommand(32797));
    EXPECT_EQ(RECENT_List(RECENT_STATES), (std::vector<std::string>{state}));

    // A list keeps the newest few.
    for (const std::string &d : disks)
        RECENT_Add(d);
    // All disks were added in rising order, so the list runs from RECENT_MAX + 1 down to 2, and
    // disks 0 and 1 are gone.
    const std::vector<std::string> kept = RECENT_List(RECENT_DISKS);
    ASSERT_EQ(kept.size(), static_cast<std::size_t>(RECENT_MAX));
    EXPECT_EQ(kept.front(), disks.back());

    // The menu lists them; choosing one opens it as Autoboot does.
    QMenu menu;
    frame->FillRecentMenu(&menu, RECENT_EXECUTABLES);
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions()[0]->text().toStdString(), "&1 loop.xex");
    // The same menu is filled again, so the earlier entries must be taken out first. Otherwise the
    // first action would still be the program and enabled.
    frame->FillRecentMenu(&menu, RECENT_CARTRIDGES);
    EXPECT_FALSE(menu.actions()[0]->isEnabled()) << "an empty list says so";
    frame->FillRecentMenu(&menu, RECENT_DISKS);
    // Entry 1 is the second newest. The newest disk is number RECENT_MAX + 1, so this one is
    // number RECENT_MAX, and its name must reach the title.
    menu.actions()[1]->trigger();
    EXPECT_NE(title().find(" - disk" + std::to_string(RECENT_MAX) + ".atr"), std::string::npos) << title();
    EXPECT_NE(frame->menuBar()->findChild<QMenu *>("recent"), nullptr);
}

namespace {

// Frames paced a thousand times faster than real time, so that a test runs
// hundreds of them in a moment and every frame with run-ahead is late.
class FastFrames {
public:
    // Keeps the old speed before it sets 100000 percent, a thousand times normal. The destructor
    // puts it back even when a fatal assertion ends the test early.
    FastFrames() : speed_(g_miscSpeedPercent)
    {
        g_miscSpeedPercent = 100000;
        pace();
    }
    ~FastFrames()
    {
        g_miscSpeedPercent = speed_;
        pace();
    }

private:
    // As the speed command does: a new period, and the next frame due one
    // period from now rather than at a deadline of zero.
    static void pace()
    {
        HostSettings_Apply();
        Timer_SetupPacing(g_miscSpeedPercent, Morvante_tvSystem == TV_PAL);
        Timer_ResetPacing(false);
    }

    int speed_;
};

// A fingerprint of the 64 KB the processor sees, used to tell which recorded frame the machine has
// gone back to.
uint64_t ramHash() { return STATE_HashBytes(MEMORY_space, 0x10000); }

} // namespace

TEST_F(MainFrameTest, HeldRewindRunsTimeBackSilentlyFasterTheLongerItIsHeld)
{
    struct Step {
        long steps;
        int frames;
    };
    // Normal speed for two seconds of holding, then twice, then four times.
    for (const Step &s : {Step{0, 1}, Step{99, 1}, Step{100, 2}, Step{199, 2}, Step{200, 4}, Step{100000, 4}})
        EXPECT_EQ(EMU_RewindStepFrames(s.steps), s.frames) << s.steps;

    FastFrames fast;
    auto *status = frame->tray()->findChild<QLabel *>("rewindStatus");
    ASSERT_NE(status, nullptr);
    ASSERT_TRUE(REWIND_enabled);
    // Drops frames stored by the start of the machine, so the number of frames available depends
    // on this test alone.
    REWIND_Clear();
    constexpr int FRAMES = 400;
    std::vector<uint64_t> ram;   // after each frame
    for (int f = 0; f < FRAMES; f++) {
        ASSERT_EQ(RunFrameStep(), 1);
        ram.push_back(ramHash());
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(status->text().left(8).toStdString(), "Rewind: ") << status->text().toStdString();
    EXPECT_FALSE(SOUNDOUT_Paused());

    EMU_SetRewindHeld(EMU_REWIND_KEY, true);
    ASSERT_EQ(RunFrameStep(), 1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(SOUNDOUT_Paused()) << "no sound while rewinding";
    // ram[399] belongs to the last of the 400 frames. One step back is the state after frame 399,
    // which is ram[398].
    EXPECT_EQ(ramHash(), ram[FRAMES - 2]);
    const QString rewinding = status->text();
    EXPECT_TRUE(rewinding.startsWith("Rewinding (") && rewinding.endsWith(" s back left)")) << rewinding.toStdString();
    // 100 steps of one frame, then 50 of two.
    for (int step = 1; step < 150; step++)
        RunFrameStep();
    // 100 steps of one frame and 50 of two make 200 frames back, the first step above included.
    // The state is the one after frame 200, ram[199], with 199 earlier frames left to go back to.
    EXPECT_EQ(ramHash(), ram[FRAMES - 200 - 1]);
    EXPECT_EQ(REWIND_FramesAvailable(), FRAMES - 200 - 1);

    EMU_SetRewindHeld(EMU_REWIND_KEY, false);
    ASSERT_EQ(RunFrameStep(), 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(SOUNDOUT_Paused()) << "the sound is back on release";
    EXPECT_FALSE(status->text().startsWith("Rewinding")) << status->text().toStdString();
    // The frame just run is stored again, so 199 becomes 200. The frames rewound over are gone and
    // do not count.
    EXPECT_EQ(REWIND_FramesAvailable(), FRAMES - 200) << "and time runs on from there";

    // The menu item holds rewind until it is chosen again.
    ASSERT_TRUE(frame->RunCommand(33040));
    // The key and the menu hold rewind separately. The value must be the menu's alone, which shows
    // that the key's hold was fully released.
    EXPECT_EQ(EMU_RewindHeld(), EMU_REWIND_MENU);
    ASSERT_EQ(RunFrameStep(), 1);
    EXPECT_EQ(REWIND_FramesAvailable(), FRAMES - 201);
    EXPECT_TRUE(SOUNDOUT_Paused());
    ASSERT_TRUE(frame->RunCommand(33040));
    EXPECT_EQ(EMU_RewindHeld(), 0);
}

TEST_F(MainFrameTest, RunAheadTheMachineCannotKeepUpWithIsCutWithALogLineAndAmber)
{
    FastFrames fast;
    auto *status = frame->tray()->findChild<QLabel *>("rewindStatus");
    ASSERT_NE(status, nullptr);
    ASSERT_TRUE(frame->RunCommand(33044));   // two frames ahead
    ASSERT_EQ(REWIND_runAhead, 2);
    // Emptied after the setting was chosen, so the lines looked for below come from the frames of
    // this test.
    Log_Clear();
    struct Stage {
        int frames;        // late frames run in this stage
        const char *text;  // the run-ahead part of the status
        bool amber;
        const char *log;   // a line the log must have by now
    };
    // The 24th late frame in a row changes nothing and the 25th cuts from 2 to 1. The count then
    // starts over, and 25 more late frames cut from 1 to 0. The stages build on each other, so
    // their order matters.
    const Stage stages[] = {
        {24, "Run-ahead 2", false, nullptr},
        {1, "Run-ahead 1", true, "Run-ahead: the machine cannot keep up with 2 frames ahead; cut to 1"},
        {25, "Run-ahead 0", true, "Run-ahead: the machine cannot keep up with 1 frames ahead; cut to 0"},
    };
    for (const Stage &st : stages) {
        SCOPED_TRACE(st.text);
        for (int f = 0; f < st.frames; f++)
            ASSERT_EQ(RunFrameStep(), 1);
        QCoreApplication::processEvents();
        EXPECT_TRUE(status->text().endsWith(st.text)) << status->text().toStdString();
        EXPECT_EQ(status->styleSheet().contains("#c08000"), st.amber) << status->styleSheet().toStdString();
        if (st.log) {
            EXPECT_NE(Log_Snapshot().find(st.log), std::string::npos) << Log_Snapshot();
        }
    }
    EXPECT_EQ(REWIND_runAhead, 2) << "the setting stays; only what is used drops";
    // Choosing the setting again starts from it.
    ASSERT_TRUE(frame->RunCommand(33043));
    // A single late frame is far from the 25 that cause a cut, so the status must show the new
    // setting of 1 in its ordinary colour.
    ASSERT_EQ(RunFrameStep(), 1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(status->text().endsWith("Run-ahead 1")) << status->text().toStdString();
    EXPECT_FALSE(status->styleSheet().contains("#c08000"));
    // Turns run-ahead off again so that the setting does not slow down or change the tests that
    // follow.
    ASSERT_TRUE(frame->RunCommand(33042));
}
