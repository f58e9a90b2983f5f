// The application object: start-up, the loop that runs a frame whenever the
// window has nothing else to do, and exit.
#pragma once
#include <QApplication>
#include <QLocalServer>
#include <QSocketNotifier>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

class CMainFrame;

class CTandivoApp {
public:
    CTandivoApp(int &argc, char **argv);
    ~CTandivoApp();
    // False when the program must end at once (another instance took over,
    // or no high-resolution timer).
    bool InitInstance();
    int Run();
    int ExitInstance();
    CMainFrame *frame() const { return frame_.get(); }
    const std::vector<std::string> &commandLine() const { return args_; }

    // The machine's command line for a start without arguments: the
    // built-in OS and the bundled demo when no ROM files are configured.
    static std::vector<std::string> DefaultCommandLine(const std::vector<std::string> &args,
                                                       const std::string &demoPath);

private:
    void frameStep();
    void installStopSignals();
    void onStopSignal(int signal);
    void receiveCommandLine();
    QApplication qt_;
    std::vector<std::string> args_;
    std::unique_ptr<CMainFrame> frame_;
    QTimer idleTimer_;
    std::unique_ptr<QLocalServer> server_;
    std::unique_ptr<QSocketNotifier> signalNotifier_;
    int stopSignal_ = 0;   // SIGINT or SIGTERM received: the exit status is 128 + it
};

// Installs the core's host hooks (display, sound, pacing, crash handling).
void APP_InstallHostHooks();
// "Restore file associations on start-up": registers them again; a failure
// is a start-up problem with the reason.
void APP_RestoreAssociations(const std::string &program);
// Shows the start-up problems queued before the window existed, once it does.
void APP_ShowStartupProblemsLater();
