// The main window: menu bar, status bar and the view with the picture.
#pragma once
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QTimer>
#include <QWidget>
#include <map>
#include <string>

#include "atari.h"
#include "display.h"

class QAction;
class QMenu;
class QMimeData;
struct Command;

class CTandivoView : public QWidget {
    Q_OBJECT
public:
    explicit CTandivoView(QWidget *parent);
    // The output's size, which the window's preset size is made around.
    void setOutputSize(int w, int h, bool fullScreen);
    QSize sizeHint() const override;
    // Where the picture is drawn in the view as it is now.
    DisplayRect pictureRect() const;
    static constexpr int MINIMUM_VIEW_WIDTH = 168, MINIMUM_VIEW_HEIGHT = 120;

    // The surface the picture is drawn on: OpenGL unless the settings ask
    // for software ("Use GDI for windows" means that here) or OpenGL failed.
    void chooseSurface();
    QWidget *surface() const { return surface_; }
    void fallBackToSoftware();
    // Draws the picture as it is now: at once, or with the next paint.
    void presentNow();
    void refresh();
    // What a surface draws: the picture (grey while stopped), the state text.
    bool showsPicture() const;
    bool showsGrey() const;
    bool showsStateText() const;
    void paintPicture(QPainter &painter);
    void paintCrtLook(QPainter &painter, const QImage &image, const QRect &target);
    void paintStateText(QPainter &painter);

protected:
    bool event(QEvent *) override;
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void showEvent(QShowEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    // Keys and mouse buttons go to the input half first (keyboard.h, mouse.h).
    void keyPressEvent(QKeyEvent *) override;
    void keyReleaseEvent(QKeyEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void focusOutEvent(QFocusEvent *) override;
    void focusInEvent(QFocusEvent *) override;
    bool focusNextPrevChild(bool) override { return false; }   // Tab is an Atari key
    void dragEnterEvent(QDragEnterEvent *) override;
    void dropEvent(QDropEvent *) override;

private:
    bool started_ = false;
    QSize preset_;
    QWidget *surface_ = nullptr;
    bool romErrorAsked_ = false;
};

class CStatusTray : public QStatusBar {
    Q_OBJECT
public:
    explicit CStatusTray(QWidget *parent);
    void setText(const QString &text);
    QString text() const { return text_->text(); }
    void layOut();
    void refreshPanes();
    // Pane n (1-8): its image's state and its description for pane 0.
    QString paneDescription(int pane) const;
    int paneState(int pane) const;
    // A double-click on pane n: forward with the left button, back with the right.
    void paneDoubleClicked(int pane, bool forward);
    // "Rewinding" or the rewind reach, and the run-ahead frames (amber when cut).
    void showRewind(bool rewinding, double secondsBack, int runAhead, bool cut);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // Clicks and moves the panes do not use go on to the view.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void passToView(QMouseEvent *event);
    QLabel *text_;
    QLabel *rewind_;
    QLabel *panes_[8];
    int paneStates_[8] = {};
};

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    CMainFrame();
    ~CMainFrame() override;

    // Title and status text; `speed` -1 shows the measured speed.
    void UpdateTitle(bool showPausedSpeed = false, int speed = -1);
    QString stateText() const;
    CTandivoView *view() const { return view_; }
    // A File > Recent files list as it is now.
    void FillRecentMenu(QMenu *list, int kind);
    // The name of the file the machine runs, for the title ("" when none).
    QString LoadedFileName() const;
    // Gives the window the size that shows the window mode's output 1:1.
    void ApplyPresetSize();
    CStatusTray *tray() const { return tray_; }
    QAction *action(int id) const;
    // Runs command `id` as its menu item would (tests, accelerators).
    bool RunCommand(int id);
    // Sets every item's enabled and checked state.
    void UpdateCommands();
    // Starts display, sound and input on the view's first paint.
    void StartEmulation();
    // Builds the machine anew from `config` (by default the settings' own).
    bool RestartMachine(const MachineConfig &config);
    bool RestartMachine();
    void TogglePause();
    // A ROM image that failed to load: offers the ROM images dialog (once per failure).
    void AskRomImages();
    void Autoboot(const std::string &path);
    // Autoboots the first of the dropped files; false when none is a local file.
    bool DropFiles(const QMimeData *mime);
    bool closeConfirmed() const { return closeConfirmed_; }
    // Set while the window closes: notices are only logged.
    bool quiet() const { return quiet_; }
    // SIGTERM or SIGINT: closes as the close box does, without any question.
    void CloseForShutdown();
    bool menuMode = false;
    // Shown in status pane 0 once the command that set it has ended.
    std::string statusNote;
    // Timer 6969: polls the controllers while paused, so that one can end the pause.
    void PollWhilePaused();
    std::string soundFileName = "atarisnd.wav";
    std::string videoFileName = "atarivid.avi";
    std::string movieFileName = "atarimov.tdm";
    std::string screenshotName = "atari000.pcx";

protected:
    void closeEvent(QCloseEvent *) override;
    void changeEvent(QEvent *) override;
    void moveEvent(QMoveEvent *) override;
    void showEvent(QShowEvent *) override;
    void dragEnterEvent(QDragEnterEvent *) override;
    void dropEvent(QDropEvent *) override;

private:
    void buildMenus();
    void buildRecentMenus(QMenu *file);
    CTandivoView *view_;
    CStatusTray *tray_;
    std::map<int, QAction *> actions_;
    QTimer pauseTimer_;     // 6969: keeps the joysticks polled while paused
    QTimer graphicsTimer_;  // 6970
    bool closeConfirmed_ = false;
    bool noQuestions_ = false;
    bool shown_ = false;
    std::string lastOpened_;
    bool quiet_ = false;
};

extern CMainFrame *g_mainFrame;
// The program's window title prefix.
extern const char *const TANDIVO_TITLE;
