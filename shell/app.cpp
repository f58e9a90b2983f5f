/*
 * Brings up the emulator's Qt shell, steps the machine whenever the event loop is idle and takes
 * everything down again. InitInstance reads the settings, hands media to an instance that is
 * already running, installs the hooks through which the core reaches the window, then creates the
 * frame and starts the machine. Run drives frameStep from a timer until the event loop ends, and
 * ExitInstance tears down in a fixed order. The core may run on its own thread, so hooks that draw
 * or open boxes mostly go through onWindowThread. Problems met on the way gather in
 * startupProblems for a single box.
 */
#include "app.h"

#include "netplay.h"

#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocalSocket>
#include <QMenuBar>
#include <QScreen>
#include <QSurfaceFormat>
#include <SDL.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "atari.h"
#include "cmdline.h"
#include "commands.h"
#include "controller.h"
#include "devices.h"
#include "display.h"
#include "emuloop.h"
#include "fileassoc.h"
#include "hostsettings.h"
#include "hostutil.h"
#include "host.h"
#include "keyboard.h"
#include "log.h"
#include "mainframe.h"
#include "messages.h"
#include "monitorwindow.h"
#include "mouse.h"
#include "pacing.h"
#include "romdialogs.h"
#include "settings.h"
#include "soundout.h"
#include "stringids.h"
#include "trainer.h"
#include "video.h"

namespace {

// In the user's runtime directory when there is one, else in TMPDIR.
QString instanceName()
{
    // getenv gives null for a variable that is not set, and such nulls are passed on as they are.
    const QString name = QString::fromStdString(CMDLINE_InstanceName(
        getuid(), std::getenv("WAYLAND_DISPLAY"), std::getenv("DISPLAY"), std::getenv("XDG_SESSION_ID")));
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    // A variable that is set but empty, or names something other than a directory, counts as not
    // set.
    if (runtime && *runtime && QFileInfo(QString::fromLocal8Bit(runtime)).isDir())
        return QString::fromLocal8Bit(runtime) + "/" + name;
    return name;
}

// Runs `work` on the window thread: at once there, queued from the emulation thread.
template <class F> void onWindowThread(F work)
{
    // Without a window the work is dropped, not kept for later.
    if (!g_mainFrame)
        return;
    // Queued work has the frame as its context object, so Qt discards it if the frame is destroyed
    // before the event loop gets to it. Callers capture by value, because their locals are gone by
    // the time it runs.
    if (EMU_OnMainThread())
        work();
    else
        QMetaObject::invokeMethod(g_mainFrame, work, Qt::QueuedConnection);
}

// Reports success even without a window, so a mode set before the frame exists does not count as a
// failure.
bool setGeometry(int w, int h, bool fullScreen)
{
    if (!g_mainFrame)
        return true;
    CMainFrame *f = g_mainFrame;
    f->view()->chooseSurface();
    f->view()->setOutputSize(w, h, fullScreen);
    if (fullScreen) {
        f->menuBar()->hide();
        f->statusBar()->hide();
        // On the screen the window is on now, the picture scaled into it.
        f->showFullScreen();
    } else {
        f->menuBar()->show();
        f->statusBar()->show();
        // Called only when leaving full screen, since showNormal would also undo a maximised
        // window.
        if (f->isFullScreen())
            f->showNormal();
        // The mode's size is the window's preset; from there it is free to
        // resize and maximise.
        if (!f->isMaximized()) {
            f->ApplyPresetSize();
            f->move(g_screenStartXPos, g_screenStartYPos);
        }
    }
    return true;
}

// Does nothing on the emulation thread: widgets may be painted from the window thread alone.
void present()
{
    if (g_mainFrame && EMU_OnMainThread())
        g_mainFrame->view()->presentNow();
}

void showPointer(bool visible)
{
    if (g_mainFrame)
        g_mainFrame->view()->setCursor(visible ? Qt::ArrowCursor : Qt::BlankCursor);
}

// Tries the samples directory beside the program's directory, then one inside it, then the
// compiled-in path; the first that exists wins. An empty result makes DefaultCommandLine leave the
// arguments alone.
std::string demoPath()
{
    QString exeDir = QCoreApplication::applicationDirPath();
    for (QString candidate : {exeDir + "/../samples/demo.xex", exeDir + "/samples/demo.xex",
                              QString(TANDIVO_DEMO)}) {
        if (QFileInfo::exists(candidate))
            return QFileInfo(candidate).absoluteFilePath().toStdString();
    }
    return {};
}

// What the start-up could not use, shown in one box once the window is up;
// a file reported as missing is not reported again by its loader.
std::vector<std::pair<std::string, std::string>> startupProblems;

void showStartupProblems()
{
    std::string text;
    for (const auto &problem : startupProblems)
        text += problem.second + "\n";
    // Cleared before the box opens, so a problem queued while it is showing starts a new batch and
    // schedules a box of its own.
    startupProblems.clear();
    if (g_mainFrame && !text.empty())
        ShowMessageText(g_mainFrame, text, "Tandivo", MSG_WARNING);
}

// The path is the key: the first line for a path stays and later ones are dropped. Only the entry
// that makes the list non-empty starts the timer, so three problems queued in a row share one box.
// With no window yet nothing is scheduled, and APP_ShowStartupProblemsLater has to do it.
void queueStartupProblem(const std::string &path, const std::string &line)
{
    for (const auto &problem : startupProblems)
        if (problem.first == path)
            return;
    startupProblems.emplace_back(path, line);
    if (startupProblems.size() == 1 && g_mainFrame)
        QTimer::singleShot(0, g_mainFrame, showStartupProblems);
}

// Named files that cannot be read, and arguments that are no option.
void checkCommandLine(const std::vector<std::string> &args)
{
    // The program's name is skipped; an empty list yields an empty range instead of stepping past
    // its end.
    CmdLineScan scan = CMDLINE_Scan(std::vector<std::string>(args.begin() + (args.empty() ? 0 : 1), args.end()));
    for (const std::string &arg : scan.unknown)
        queueStartupProblem(arg, "'" + arg + "' is not an option (tandivo -help lists them)");
    for (const CmdLineFile &f : scan.files) {
        std::string why = CMDLINE_Unreadable(f.path);
        if (!why.empty())
            queueStartupProblem(f.path, f.path + ": " + why);
    }
}

// Written by the signal handler, read by the window thread's notifier.
int signalSocket[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe calls such as write are allowed, so it
// merely passes the number on as one byte. The socket end is non-blocking: a full buffer loses the
// byte rather than hanging the handler.
void forwardSignal(int signal)
{
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] ssize_t written = ::write(signalSocket[1], &number, 1);
}

// Only the path of the selected machine type counts, with the 5200's as the fallback for types not
// listed. An empty path and the word None both mean no ROM.
bool romConfigured()
{
    const char *path = Morvante_machineType == MT_OSA    ? Morvante_romPathOSA
                       : Morvante_machineType == MT_OSB  ? Morvante_romPathOSB
                       : Morvante_machineType == MT_XLXE ? Morvante_romPathXLXE
                                                         : Morvante_romPath5200;
    return *path && std::strcmp(path, "None") != 0;
}

} // namespace

void APP_RestoreAssociations(const std::string &program)
{
    // Text beyond this length was logged after this point. Should the log be shorter afterwards,
    // the std::min below gives an empty reason, where substr with a start past the end would
    // throw.
    const std::size_t mark = Log_Snapshot().size();
    if (RegisterFileTypes(g_miscFileAssociations, program))
        return;
    // The lines the registration logged are the reason.
    std::string reason = Log_Snapshot().substr(std::min(mark, Log_Snapshot().size()));
    // Puts the lines on one: "a", CRLF, "b", CRLF becomes "a; b", because the last line end has
    // nothing after it and is simply removed.
    for (std::size_t at; (at = reason.find("\r\n")) != std::string::npos;)
        reason.replace(at, 2, at + 2 < reason.size() ? "; " : "");
    queueStartupProblem("file associations", "The file associations could not be registered in " + FA_DataHome() +
                                                 (reason.empty() ? "" : ": " + reason));
}

// Problems queued without a frame got no timer, so this starts one. An extra call does no harm, as
// showStartupProblems shows nothing for an empty list.
void APP_ShowStartupProblemsLater()
{
    if (!startupProblems.empty() && g_mainFrame)
        QTimer::singleShot(0, g_mainFrame, showStartupProblems);
}

// The hooks that need the window look up g_mainFrame when they are called, not now, which lets
// InitInstance install them before it creates the frame.
void APP_InstallHostHooks()
{
    Host_Stop = [] { Morvante_Stop(true); };
    Host_Repaint = [] { onWindowThread([] { g_mainFrame->view()->refresh(); }); };
    Host_InitFrontEnd = [] {
        DISPLAY_Setup(false);
        Timer_SetupPacing(g_miscSpeedPercent, Morvante_tvSystem == TV_PAL);
        HostInput_Start();
    };
    Host_ResetPacing = [] { Timer_ResetPacing(false); };
    Host_FrontEndReset = [] {
        TRAINER_FrontEndReset();
        // A reset ends a network game, but not the start exchange's own.
        if (!NetPlay_Syncing())
            EndNetworkGame();
    };
    HostSettings_InstallHook();
    HostSettings_Apply();
    Host_SoundFrame = SOUNDOUT_FrameEnd;
    Host_SoundLine = SOUNDOUT_LineStep;
    Settings_InstallHooks(true);
    // The question needs a dialog, so off the window thread the answer is 0 without asking.
    Host_AskCartType = [](int sizeKb) { return EMU_OnMainThread() ? CMD_AskCartType(sizeKb) : 0; };
    Host_LoadFailed = [](const char *path, const char *reason) {
        // Copied into strings because the queued call can run after the caller's pointers have
        // become invalid.
        const std::string file = path, line = std::string(path) + ": " + reason;
        onWindowThread([file, line] { queueStartupProblem(file, line); });
    };
    // Runs on the emulation thread; the spooler answers at once. There is no
    // second try with the print command: it would fail the same way.
    Host_PrintFile = [](const char *path) {
        // From the emulation thread this is only queued, so printing may begin before the window
        // has changed.
        if (g_screenState & SCREEN_FULLSCREEN)
            onWindowThread([] { g_mainFrame->RunCommand(ID_FULL_SCREEN); });
        if (PrintFile(path, g_miscState & MISC_ALT_PRINT_COMMAND, PDEV_printCommand))
            return true;
        const std::string text = "Printing failed; the printer output is kept in " + std::string(path);
        onWindowThread([text] { ShowMessageText(g_mainFrame, text, "Tandivo", MSG_WARNING); });
        return false;
    };

    DISPLAY_host.setGeometry = setGeometry;
    DISPLAY_host.present = present;
    DISPLAY_host.showPointer = showPointer;
    // Rounded to whole hertz, so 59.94 gives 60; 0 stands for no screen.
    DISPLAY_host.screenRefreshRate = [] {
        const QScreen *screen = QGuiApplication::primaryScreen();
        return screen ? qRound(screen->refreshRate()) : 0;
    };

    EMU_hooks.showSpeed = [](int percent) { onWindowThread([percent] { g_mainFrame->UpdateTitle(false, percent); }); };
    EMU_hooks.showRewind = [](bool rewinding, double secondsBack, int runAhead, bool cut) {
        onWindowThread([=] { g_mainFrame->tray()->showRewind(rewinding, secondsBack, runAhead, cut); });
    };
    EMU_hooks.repaint = [] { onWindowThread([] { g_mainFrame->view()->refresh(); }); };
    EMU_hooks.stateChanged = [] { onWindowThread([] { g_mainFrame->UpdateTitle(); }); };
    EMU_hooks.pollInput = HostInput_PollFrame;
    EMU_hooks.mouseFrame = CONTROLLER_DrawPenMarker;
    EMU_hooks.trainerLock = TRAINER_FrameLocks;
    HostMouse_hooks.windowRect = [](MouseRect &r) {
        if (!g_mainFrame)
            return false;
        const QRect g(g_mainFrame->view()->mapToGlobal(QPoint(0, 0)), g_mainFrame->view()->size());
        // Right and bottom are exclusive: a 640x480 view at 100,50 gives 100, 50, 740, 530.
        // QRect's own right() and bottom() would each be one less.
        r = {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
        return true;
    };
    HostMouse_hooks.cursor = [](int &x, int &y) {
        const QPoint p = QCursor::pos();
        x = p.x();
        y = p.y();
        return true;
    };
    HostMouse_hooks.setCursor = [](int x, int y) { QCursor::setPos(x, y); };
    // The rectangle is not used: grabMouse directs all mouse events to the view until
    // releaseMouse.
    HostMouse_hooks.confine = [](bool on, const MouseRect &) {
        onWindowThread([on] {
            // onWindowThread made this test when the work was queued; it is repeated for the
            // moment the work runs.
            if (!g_mainFrame)
                return;
            QWidget *view = g_mainFrame->view();
            view->setCursor(on ? Qt::BlankCursor : Qt::ArrowCursor);
            if (on)
                view->grabMouse();
            else
                view->releaseMouse();
        });
    };
    EMU_hooks.runMonitor = MONITORWINDOW_Run;
    EMU_hooks.askLaunchMonitor = [] {
        // From the emulation thread the machine is just stopped: a box there
        // could wait on a window thread that waits on the frame locks.
        if (!EMU_OnMainThread())
            return false;
        return ShowMessage(nullptr, IDS_ATARI_CRASHED_CPU_MET, 0, MSG_ERROR | MSG_YESNO) == MSG_YES;
    };
    VIDEO_host.message = [](const std::string &text, bool warning) {
        Log_Print("%s", text.c_str());
        onWindowThread([text, warning] { ShowMessageText(g_mainFrame, text, "Tandivo", warning ? MSG_WARNING : MSG_INFO); });
    };
    SOUNDOUT_reportError = [](const std::string &text, const std::string &caption) {
        Log_Print("%s", text.c_str());
        // Unlike the other messages this one is not queued: from the emulation thread it reaches
        // the log only.
        if (EMU_OnMainThread() && g_mainFrame)
            ShowMessageText(g_mainFrame, text, caption, MSG_ERROR);
    };
}

// Any argument, a configured ROM or a missing demo leaves the command line as given. Otherwise it
// becomes, for example, "tandivo -emuos -run /opt/samples/demo.xex". romConfigured looks at the
// settings, so they must have been read before.
std::vector<std::string> CTandivoApp::DefaultCommandLine(const std::vector<std::string> &args,
                                                         const std::string &demo)
{
    if (args.size() > 1 || romConfigured() || demo.empty())
        return args;
    return {args.empty() ? std::string("tandivo") : args[0], "-emuos", "-run", demo};
}

// QApplication takes argc by reference and removes the options it handles itself, so the loop
// below sees only the rest. As the first member, qt_ is built before the frame, timer and server
// and destroyed after them.
CTandivoApp::CTandivoApp(int &argc, char **argv) : qt_(argc, argv)
{
    for (int i = 0; i < argc; i++) {
        std::string a = argv[i];
        // Files named relative to the current directory are passed on whole,
        // since relative paths are resolved against the program directory.
        if (i > 0 && a[0] != '-' && a[0] != '/' && QFileInfo::exists(QString::fromStdString(a)))
            a = QFileInfo(QString::fromStdString(a)).absoluteFilePath().toStdString();
        args_.push_back(a);
    }
    qt_.setApplicationName("Tandivo");
    // SDL would turn SIGINT and SIGTERM into a quit event nobody reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    installStopSignals();
}

// The handler writes a byte to one end of a socket pair, and the notifier on the other end calls
// onStopSignal from the event loop, where Qt calls are allowed. If the pair cannot be made, no
// handler is installed and the signals keep the effect they had.
void CTandivoApp::installStopSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalSocket) != 0)
        return;
    ::fcntl(signalSocket[1], F_SETFL, O_NONBLOCK);
    signalNotifier_ = std::make_unique<QSocketNotifier>(signalSocket[0], QSocketNotifier::Read);
    QObject::connect(signalNotifier_.get(), &QSocketNotifier::activated, [this] {
        unsigned char number = 0;
        if (::read(signalSocket[0], &number, 1) == 1)
            onStopSignal(number);
    });
    // The handlers go in last, when both socket ends and the notifier are ready for them.
    struct sigaction action {};
    action.sa_handler = forwardSignal;
    // Lets many interrupted system calls resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void CTandivoApp::onStopSignal(int signal)
{
    // Only the first signal counts; more of them during the shutdown change nothing.
    if (stopSignal_)
        return;
    // Run reads this too. A signal handled during InitInstance comes before the main event loop,
    // where exit() has no effect, so Run must skip the loop by itself. The status is 130 for
    // SIGINT (2) and 143 for SIGTERM (15).
    stopSignal_ = signal;
    // Closes as the close box does (settings written, recordings closed);
    // open dialogs end with the application's event loops.
    if (frame_)
        frame_->CloseForShutdown();
    QCoreApplication::exit(128 + signal);
}

// Defined here because deleting the frame needs the complete CMainFrame, which the header only
// declares.
CTandivoApp::~CTandivoApp() = default;

// The steps depend on each other: the settings are read before anything is decided by them, and
// both the hooks and the frame are there before the machine is initialised, since a load failure
// reported without a window would be dropped.
bool CTandivoApp::InitInstance()
{
    EMU_SetMainThread();
    {
        // The argument array points into these strings, so the vector must not change while it is
        // in use. The copy keeps args_ untouched whatever is done through the writable pointers.
        std::vector<std::string> copy = args_;
        std::vector<char *> argv;
        for (std::string &a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        Settings_Locate(static_cast<int>(copy.size()), argv.data(),
                        QCoreApplication::applicationFilePath().toUtf8().constData());
    }
    // A first start (no settings file yet) runs the setup wizard instead of
    // the defaults message; TANDIVO_NO_WIZARD keeps it out of scripted runs.
    static bool firstStart;
    // Static so that the lambda below, which captures nothing, can read it even after this
    // function has returned.
    firstStart = !QFileInfo::exists(QString::fromStdString(Settings_FilePath()));
    Settings_showMessage = [](int message) {
        if (!(firstStart && message == MSG_SETTINGS_VERSION))
            ShowMessage(nullptr, message, 0, MSG_INFO);
    };
    ReadSettings();

    if (g_miscState & MISC_REUSE_WINDOW) {
        QLocalSocket socket;
        socket.connectToServer(instanceName());
        // An answer within 200 ms is the test for a running instance.
        if (socket.waitForConnected(200)) {
            // Only the media to open go across; options stay with this start.
            const std::vector<std::string> media =
                CMDLINE_MediaArgs(std::vector<std::string>(args_.begin() + (args_.empty() ? 0 : 1), args_.end()));
            QByteArray block;
            // The extra byte is the terminating zero on which receiveCommandLine splits: "a.atr"
            // and "b.xex" make 12 bytes.
            for (const std::string &a : media)
                block.append(a.c_str(), static_cast<qsizetype>(a.size() + 1));
            socket.write(block);
            socket.waitForBytesWritten(1000);
            // The receiver reads only once the connection has closed, so this marks the end of the
            // list.
            socket.disconnectFromServer();
            if (media.empty())
                std::printf("Tandivo is already running on this display; its window was brought to the front.\n");
            else
                std::printf("Tandivo is already running on this display; the files were handed to it.\n");
            // The program's name accounts for the 1: with four entries and two media, 4 > 3 shows
            // that something stayed behind.
            if (args_.size() > 1 + media.size())
                std::printf("Options are not handed over; they apply to a new start only.\n");
            std::fflush(stdout);
            return false;
        }
        // Nobody answered, so a socket file still there is left over from a process that is gone,
        // and it would make listen fail.
        QLocalServer::removeServer(instanceName());
        server_ = std::make_unique<QLocalServer>();
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        // If listening fails the start goes on, only without taking files from later starts.
        if (server_->listen(instanceName()))
            QObject::connect(server_.get(), &QLocalServer::newConnection, [this] { receiveCommandLine(); });
    }

    if (!Timer_HasHighResolution()) {
        ShowMessage(nullptr, IDS_MACHINE_DOES_NOT_SUPPORT, 0, MSG_ERROR);
        return false;
    }

    HostSystem_Classify(g_hostSystem);
    APP_InstallHostHooks();
    if (g_miscState & MISC_RESTORE_ASSOCIATIONS)
        APP_RestoreAssociations(QCoreApplication::applicationFilePath().toStdString());
    if (DISPLAY_usableModes == 0)
        DISPLAY_ProbeModes();
    if ((g_miscState & MISC_EMULATION_RUNNING) &&
        ShowMessage(nullptr, MSG_SETTINGS_LOCKUP, 0, MSG_QUESTION | MSG_YESNO) == MSG_YES) {
        InitialiseSettings(true);
        // APP_InstallHostHooks has already applied the values as they were read, so the reset ones
        // must be applied again.
        HostSettings_Apply();
    }

    // Windows that present through the graphics stack take the retrace wait from here.
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSwapInterval(DISPLAY_WaitsForRetrace(g_screenState) ? 1 : 0);
    // Qt consults the default format when a surface is created, so this has to come before the
    // frame.
    QSurfaceFormat::setDefaultFormat(format);
    frame_ = std::make_unique<CMainFrame>();
    APP_ShowStartupProblemsLater();
    std::vector<std::string> machineArgs = DefaultCommandLine(args_, demoPath());
    // Done before the machine is initialised, so that a missing file is entered under its path
    // first and the loader's report for the same path is dropped.
    checkCommandLine(machineArgs);
    std::vector<char *> argv;
    for (std::string &a : machineArgs)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    Morvante_Initialise(static_cast<int>(machineArgs.size()), argv.data());
    frame_->show();
    frame_->UpdateTitle();
    // Left to the event loop, so the wizard opens over a window that is already shown.
    if (firstStart && !std::getenv("TANDIVO_NO_WIZARD"))
        QTimer::singleShot(0, frame_.get(), [this] { ROMDLG_WizardCommand(*frame_, ID_SETUP_WIZARD); });

    ResetSpeedMeasurement(true);
    g_bufferAReady = g_bufferBReady = false;
    // If the thread does not start, the flag is cleared and frameStep emulates on the window
    // thread through RunFrameStep.
    if ((g_miscState & MISC_THREADED) && !StartEmulationThread()) {
        g_miscState &= ~MISC_THREADED;
        HostSettings_Apply();
    }
    return true;
}

// The receiving end of the hand-over in InitInstance. Reading waits for the sender to disconnect,
// so the list is complete however it was split on the way.
void CTandivoApp::receiveCommandLine()
{
    QLocalSocket *socket = server_->nextPendingConnection();
    if (!socket)
        return;
    QObject::connect(socket, &QLocalSocket::disconnected, socket, [this, socket] {
        QByteArray data = socket->readAll();
        // Placed before the returns so that each path frees the socket, and deferred because this
        // runs inside the socket's own signal.
        socket->deleteLater();
        // A second start while a menu is open or the monitor runs is lost.
        if (!frame_ || frame_->menuMode || (g_emuState & EMU_MONITOR) || QApplication::activeModalWidget())
            return;
        std::vector<std::string> received;
        for (const QByteArray &part : data.split('\0'))
            if (!part.isEmpty())
                received.push_back(part.toStdString());
        // Whatever the sender was, only media are taken from it.
        std::vector<std::string> args = CMDLINE_MediaArgs(received);
        frame_->raise();
        frame_->activateWindow();
        if (args.empty())
            return;
        args.insert(args.begin(), "tandivo");
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        // The parser starts from the running machine's configuration, and the machine restarts
        // only if it accepts the arguments.
        MachineConfig config = Morvante_CurrentConfig();
        if (Morvante_ParseCommandLine(static_cast<int>(argv.size()), argv.data(), config))
            frame_->RestartMachine(config);
    });
}

// One idle tick, which also sets the delay to the next: 0 ms while there is more to do, 1 ms when
// the emulation thread has no new frame, 10 ms when stepping is idle or held. A modal dialog's
// event loop still fires the timer, hence the test for one.
void CTandivoApp::frameStep()
{
    int next = 10;
    if (!(g_emuState & (EMU_INIT | EMU_CLOSING)) && !frame_->closeConfirmed() && QApplication::activeModalWidget() == nullptr) {
        if (EMU_Threaded() && EMU_ThreadRunning())
            next = EMU_ShowThreadedFrame() ? 0 : 1;
        else
            next = RunFrameStep() ? 0 : 10;
    }
    // Setting the interval restarts the timer: only a change is worth that.
    if (idleTimer_.interval() != next)
        idleTimer_.setInterval(next);
}

int CTandivoApp::Run()
{
    QObject::connect(&idleTimer_, &QTimer::timeout, [this] { frameStep(); });
    // An interval of 0 fires as soon as the event loop has no other events waiting.
    idleTimer_.start(0);
    // A signal during the start-up's questions has already asked to exit.
    if (!stopSignal_)
        qt_.exec();
    ExitInstance();
    return stopSignal_ ? 128 + stopSignal_ : 0;
}

// The timer stops first so that no frameStep meets a missing frame, and the emulation thread ends
// before the frame its hooks reach is destroyed. SDL goes last, when neither is left to use it.
int CTandivoApp::ExitInstance()
{
    idleTimer_.stop();
    StopEmulationThread();
    frame_.reset();
    server_.reset();
    SDL_Quit();
    return 0;
}
