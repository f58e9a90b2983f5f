// Network play's dialogs: the game dialog (what to play, frame skip, the
// local port) and the players' window (host or join, the players with their
// ping, chat, Start game), which stays open while the game runs.
#pragma once
#include <QDialog>
#include <QString>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;

// The kinds of medium a game can be started with, as the autoboot module
// reports them attached.
constexpr int NETGAME_STATE = 1, NETGAME_CARTRIDGE = 2, NETGAME_EXECUTABLE = 4, NETGAME_DISK = 8,
              NETGAME_TAPE = 16;

class CKailleraDlg : public QDialog {
    Q_OBJECT
public:
    explicit CKailleraDlg(QWidget *parent);

    // The chosen kind (0 when nothing is attached) and the game's name.
    int chosenKind() const;
    QString gameName() const;
    void accept() override;

    QComboBox *medium;
    QLineEdit *name;
    QCheckBox *skipFrames;
    QSpinBox *frameSkip;
    QComboBox *localPort;
    QLineEdit *device;
    QPushButton *connectButton;

private:
    void update();

    int attached_ = 0;
    QString paths_[5];
};

class CNetServerDlg : public QDialog {
    Q_OBJECT
public:
    CNetServerDlg(const QString &gameName, QWidget *parent);
    ~CNetServerDlg() override;

    QRadioButton *hostButton, *joinButton;
    QLineEdit *address;
    QSpinBox *port;
    QCheckBox *allowOthers;
    QLabel *reach;
    QLineEdit *playerName;
    QPushButton *linkButton;
    QListWidget *players;
    QPlainTextEdit *chatLog;
    QLineEdit *chatLine;
    QPushButton *sendButton, *startButton;
    QLabel *status;

    // Called on the window thread when the transport reports something.
    void refresh();
    void addChat(const QString &line);

private:
    void link();
    void startGame();

    QString game_;
    QTimer *timer_;
};

class CMainFrame;

// Sets up network play's hooks into the window and the frame step.
void NETDLG_Install(CMainFrame *frame);
// The machine prepared for a game of the chosen kind, and given back after.
void NETDLG_Prepare(CMainFrame &frame, int kind);
void NETDLG_Restore(CMainFrame &frame);
bool NETDLG_Prepared();

// The "Network game..." command's flow: the game dialog, then network play
// with the players' window until that closes.
void NETDLG_Run(QWidget *frame);
// A chat line from the transport's thread, shown in the players' window.
void NETDLG_Chat(const std::string &line);
// Network play's frame messages reach the window through this hook (set by
// the main window): prepare, restore, started and ended.
extern void (*NETDLG_message)(int message, int kind);
