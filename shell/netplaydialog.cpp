/*
 * Takes a network game from the choice of a medium to play and back again. NETDLG_Run shows the
 * game dialog, starts network play with the settings its accept stored, sends the prepare message
 * and opens the players' window; destroying that window shuts network play down and sends the
 * restore message. NETDLG_Install must have run before, as it points NETDLG_message at
 * NETDLG_Prepare and NETDLG_Restore, which share g_prepared. Calls from the network side can come
 * on another thread, so messages, errors and chat are passed to the window's thread, while a
 * restart acts right where it is called.
 */
#include "netplaydialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>

#include "antic.h"
#include "atari.h"
#include "cartridge.h"
#include "cheatdialog.h"
#include "emuloop.h"
#include "host.h"
#include "display.h"
#include "hostsettings.h"
#include "mainframe.h"
#include "mouse.h"
#include "pokey.h"
#include "sio.h"
#include "state.h"
#include "stringids.h"
#include "trainer.h"
#include "autoboot.h"
#include "dialogbinder.h"
#include "flags.h"
#include "frontend_settings.h"
#include "inputdialogs.h"
#include "joystick.h"
#include "messages.h"
#include "netplay.h"
#include "settings.h"
#include "stringtable.h"

// Null until NETDLG_Install sets it, so callers test it before sending.
void (*NETDLG_message)(int message, int kind) = nullptr;

namespace {

constexpr int STR_NO_IMAGE_GAME = IDS_PLAY_GAME_ATTACH_GAME;
constexpr int STR_NETPLAY_TITLE = IDS_TANDIVO_NETWORK_GAME;
constexpr int STR_FIRST_DEVICE = IDS_NUMPAD; // "Numpad" ... "Keyset B"
constexpr int STR_NO_DEVICE = IDS_KEYSET_NONE;

// The bit is both the mask used to ask for an attached image and the data of the entry in the
// medium box.
struct Kind {
    int bit;
    const char *text;
};
// In the order the box lists them.
constexpr Kind KINDS[] = {
    {NETGAME_STATE, "Saved-state file"}, {NETGAME_CARTRIDGE, "Cartridge image"},
    {NETGAME_EXECUTABLE, "Executable file"}, {NETGAME_DISK, "Disk image"}, {NETGAME_TAPE, "Tape image"},
};

QString text(int id)
{
    // An id without a string gives the STRINGS_MISSING text instead of a null pointer.
    const char *s = STRINGS_Get(id);
    return QString::fromUtf8(s ? s : STRINGS_MISSING);
}

// The input device the joystick settings give a port, as the joystick dialog names it.
QString deviceOfPort(int port)
{
    const int value = HostJoystick_PortAssignment(port);
    // Negative values from INPUT_DEVICE_FIRST up to -1 are the keyboard devices.
    // INPUT_DEVICE_FIRST itself gives STR_FIRST_DEVICE, the next value the id after it, so the
    // string ids must be consecutive and in the order of the devices.
    if (value >= INPUT_DEVICE_FIRST && value < 0)
        return text(STR_FIRST_DEVICE + value - INPUT_DEVICE_FIRST);
    // Values from 0 are indexes of host joysticks. One beyond the present count, as after
    // unplugging, falls through to the "none" text.
    if (value >= 0 && value < HostJoystick_DeviceCount())
        return QString::fromStdString(HostJoystick_DeviceName(value));
    return text(STR_NO_DEVICE);
}

// The open players' window, while network play is active.
QPointer<CNetServerDlg> g_server;
// Kept outside the dialog because the restore message needs it long after the game dialog is gone.
int g_kind = 0;

} // namespace

// KINDS, paths_ and the loops share the index 0 to 4, so a new kind needs all of them extended.
// The signals are connected after the controls have their first values, and one update at the end
// then sets what is enabled.
CKailleraDlg::CKailleraDlg(QWidget *parent) : QDialog(parent)
{
    setWindowTitle("Network Game");
    setObjectName("169");
    for (int i = 0; i < 5; i++) {
        int mask = KINDS[i].bit;
        char path[MORVANTE_PATH_MAX];
        if (GetAttachedImage(mask, path, sizeof path)) {
            // With a cartridge (2) and a disk (8) attached this ends as 10, and the box lists
            // those two in the order of KINDS. For the other kinds paths_ stays empty.
            attached_ |= KINDS[i].bit;
            paths_[i] = QString::fromUtf8(path);
        }
    }

    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    medium = DLG_Numbered(new QComboBox(this), 1796);
    for (int i = 0; i < 5; i++)
        if (attached_ & KINDS[i].bit)
            medium->addItem(KINDS[i].text, KINDS[i].bit);
    // The stand-alone entry carries 0, which update takes as "no game" and answers by disabling
    // Connect.
    if (!attached_)
        medium->addItem("No image", 0);
    medium->setEnabled(medium->count() > 1);
    form->addRow("Start network game using:", medium);
    name = DLG_Numbered(new QLineEdit(this), 1797);
    name->setReadOnly(true);
    form->addRow("Game:", name);
    layout->addLayout(form);

    auto *skipRow = new QHBoxLayout;
    skipFrames = DLG_CheckBox(this, 1798, "&Skip frames when sending out data");
    skipFrames->setChecked(g_kailleraState & KAILLERA_SKIP_FRAMES);
    frameSkip = DLG_Numbered(new NumberField(1, 3, this), 1799);
    // A stored value outside the range is pulled in: 7 shows as 3, 0 as 1.
    frameSkip->setValue(std::clamp(g_kailleraFrameSkip, 1, 3));
    skipRow->addWidget(skipFrames);
    skipRow->addWidget(frameSkip);
    layout->addLayout(skipRow);

    auto *portRow = new QHBoxLayout;
    localPort = DLG_ComboBox(this, 1800, {"1", "2", "3", "4"});
    // The stored port counts from 0 while the box shows 1 to 4, so port 0 is the entry "1".
    localPort->setCurrentIndex(std::clamp(g_kailleraLocalPort, 0, 3));
    device = DLG_Numbered(new QLineEdit(this), 1801);
    device->setEnabled(false);
    auto *portLabel = new QLabel("&Local port:", this);
    portLabel->setBuddy(localPort);
    portRow->addWidget(portLabel);
    portRow->addWidget(localPort);
    portRow->addWidget(device, 1);
    layout->addLayout(portRow);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connectButton = DLG_Numbered(buttons->button(QDialogButtonBox::Ok), 1);
    connectButton->setText("Connect");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    connect(medium, &QComboBox::currentIndexChanged, this, [this] { update(); });
    connect(skipFrames, &QCheckBox::toggled, this, [this] { update(); });
    connect(localPort, &QComboBox::currentIndexChanged, this, [this] { update(); });
    update();
}

int CKailleraDlg::chosenKind() const { return medium->currentData().toInt(); }

// Finds the path by the chosen bit and drops the folder and the last suffix: "disks/game.v2.atr"
// gives "game.v2". Kind 0 matches no entry and gives an empty name.
QString CKailleraDlg::gameName() const
{
    const int kind = chosenKind();
    for (int i = 0; i < 5; i++)
        if (KINDS[i].bit == kind)
            return QFileInfo(paths_[i]).completeBaseName();
    return {};
}

// Brings the controls in line with the chosen medium, the skip box and the port. It hides
// QWidget::update, so a plain update() in this class does this and requests no repaint.
void CKailleraDlg::update()
{
    const bool game = chosenKind() != 0;
    name->setText(game ? gameName() : text(STR_NO_IMAGE_GAME));
    skipFrames->setEnabled(game);
    frameSkip->setEnabled(game && skipFrames->isChecked());
    localPort->setEnabled(game);
    connectButton->setEnabled(game);
    device->setText(deviceOfPort(localPort->currentIndex()));
}

// Stores the choices before the dialog closes, because NETDLG_Run reads them from the globals once
// exec returns. Only values that differ are written to the settings.
void CKailleraDlg::accept()
{
    // Just the skip bit is set or cleared; the other bits of the state are carried over.
    const int state = skipFrames->isChecked() ? g_kailleraState | KAILLERA_SKIP_FRAMES
                                              : g_kailleraState & ~KAILLERA_SKIP_FRAMES;
    if (state != g_kailleraState) {
        g_kailleraState = state;
        WriteSettingInt(SettingId::kailleraState, g_kailleraState);
    }
    if (localPort->currentIndex() != g_kailleraLocalPort) {
        g_kailleraLocalPort = localPort->currentIndex();
        WriteSettingInt(SettingId::kailleraLocalPort, g_kailleraLocalPort);
    }
    const int skip = std::clamp(frameSkip->value(), 1, 3);
    if (skip != g_kailleraFrameSkip) {
        g_kailleraFrameSkip = skip;
        WriteSettingInt(SettingId::kailleraFrameSkip, g_kailleraFrameSkip);
    }
    QDialog::accept();
}

CNetServerDlg::CNetServerDlg(const QString &gameName, QWidget *parent) : QDialog(parent), game_(gameName)
{
    setWindowTitle("Network game: " + gameName);
    // Closing deletes the window, and its destructor is what ends network play, so hiding it
    // instead would leave the game running.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);

    auto *linkBox = new QGroupBox("Connection", this);
    auto *form = new QFormLayout(linkBox);
    auto *roles = new QHBoxLayout;
    hostButton = new QRadioButton("&Host a game", linkBox);
    joinButton = new QRadioButton("&Join a game", linkBox);
    hostButton->setChecked(true);
    roles->addWidget(hostButton);
    roles->addWidget(joinButton);
    form->addRow(roles);
    address = new QLineEdit(QString::fromUtf8(g_netHostAddress), linkBox);
    form->addRow("Host &address:", address);
    // The range keeps the casts to uint16_t in link from losing anything.
    port = new NumberField(1, 65535, linkBox);
    port->setValue(g_netPort);
    form->addRow("&Port:", port);
    allowOthers = new QCheckBox("Allow players on &other computers to join", linkBox);
    form->addRow(allowOthers);
    reach = new QLabel(linkBox);
    form->addRow(reach);
    playerName = new QLineEdit(QString::fromUtf8(g_netPlayerName), linkBox);
    playerName->setMaxLength(32);
    form->addRow("Your &name:", playerName);
    linkButton = new QPushButton("&Listen", linkBox);
    form->addRow(linkButton);
    layout->addWidget(linkBox);

    players = new QListWidget(this);
    layout->addWidget(new QLabel("Players:", this));
    layout->addWidget(players);
    chatLog = new QPlainTextEdit(this);
    chatLog->setReadOnly(true);
    layout->addWidget(chatLog);
    auto *chatRow = new QHBoxLayout;
    chatLine = new QLineEdit(this);
    chatLine->setMaxLength(200);
    sendButton = new QPushButton("&Send", this);
    chatRow->addWidget(chatLine, 1);
    chatRow->addWidget(sendButton);
    layout->addLayout(chatRow);
    status = new QLabel(this);
    layout->addWidget(status);
    auto *buttons = new QHBoxLayout;
    startButton = new QPushButton("Start &game", this);
    auto *close = new QPushButton("&Close", this);
    buttons->addWidget(startButton);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);

    // The two radio buttons exclude each other, so a click on either one toggles this button and a
    // single connection is enough.
    connect(hostButton, &QRadioButton::toggled, this, [this] { refresh(); });
    connect(allowOthers, &QCheckBox::toggled, this, [this] { refresh(); });
    connect(linkButton, &QPushButton::clicked, this, [this] { link(); });
    connect(startButton, &QPushButton::clicked, this, [this] { startGame(); });
    // Shared by the button and the Return key. Empty lines are not sent, and the log is filled by
    // addChat, not here.
    auto send = [this] {
        if (chatLine->text().isEmpty())
            return;
        NetPlay_Transport().chatSend(chatLine->text().toStdString());
        chatLine->clear();
    };
    connect(sendButton, &QPushButton::clicked, this, send);
    connect(chatLine, &QLineEdit::returnPressed, this, send);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    // The transport's callbacks come on its own thread; the window reads
    // the players and the state a few times a second.
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] { refresh(); });
    timer_->start(250);
    refresh();
}

// Network play is shut down first, so the machine is given back only after the game has been
// ended.
CNetServerDlg::~CNetServerDlg()
{
    ShutdownNetworkPlay();
    if (NETDLG_message)
        NETDLG_message(NETPLAY_MSG_RESTORE, g_kind);
}

void CNetServerDlg::addChat(const QString &line) { chatLog->appendPlainText(line); }

// Rebuilds the window's state from the transport and the controls. It runs on each timer tick and
// after each action, so it must stay cheap and must not change the connection.
void CNetServerDlg::refresh()
{
    NetTransport &t = NetPlay_Transport();
    const bool linked = t.connected();
    const bool hosting = hostButton->isChecked();
    for (QWidget *w : {static_cast<QWidget *>(hostButton), static_cast<QWidget *>(joinButton),
                       static_cast<QWidget *>(port), static_cast<QWidget *>(playerName)})
        w->setEnabled(!linked);
    // The address matters for joining only, the box below for hosting only; both are locked while
    // connected.
    address->setEnabled(!linked && !hosting);
    allowOthers->setEnabled(!linked && hosting);
    linkButton->setText(linked ? "&Leave" : hosting ? "&Listen" : "&Join");
    reach->setText(!hosting ? QString()
                   : allowOthers->isChecked()
                       ? "Others can join on every address of this computer."
                       : "Only players on this computer can join (the loopback address).");
    // Clearing the list loses the current row, so its number is put back afterwards. It follows
    // the position, not the player: when someone above leaves, another player can move into it.
    // With no selection it is -1 and stays so.
    const int before = players->currentRow();
    players->clear();
    for (const NetPlayer &p : t.players())
        players->addItem(QString("%1. %2%3").arg(p.number).arg(QString::fromStdString(p.name))
                             .arg(p.number == 1 ? QString() : QString("  (%1 ms)").arg(p.pingMs)));
    players->setCurrentRow(before);
    // Only a connected host with at least two players, itself included in the list, can start, and
    // not while a game is running.
    startButton->setEnabled(linked && t.isHost() && !t.gameRunning() && t.players().size() >= 2);
    chatLine->setEnabled(linked);
    sendButton->setEnabled(linked);
    status->setText(QString("Network game: ") + QString::fromStdString(NetPlay_StatusText()));
}

// One button serves both ways: connected, it leaves; otherwise it stores the entries and then
// hosts or joins. The entries are stored before the attempt, so they survive a failed one.
void CNetServerDlg::link()
{
    NetTransport &t = NetPlay_Transport();
    if (t.connected()) {
        t.shutdown();
        refresh();
        return;
    }
    // What was typed is kept for the next game.
    auto keep = [](SettingId key, char *live, const QString &text) {
        const QByteArray bytes = text.toUtf8();
        // Unchanged text causes no write. Longer text is cut to SETTINGS_TEXT_MAX - 1 bytes in the
        // live copy, which is also what gets stored.
        if (bytes != live) {
            std::snprintf(live, SETTINGS_TEXT_MAX, "%s", bytes.constData());
            WriteSettingString(key, live);
        }
    };
    keep(SettingId::netPlayerName, g_netPlayerName, playerName->text());
    // When hosting, the address field is not used, so the address of the last joined game is left
    // alone.
    if (joinButton->isChecked())
        keep(SettingId::netHostAddress, g_netHostAddress, address->text().trimmed());
    if (port->value() != g_netPort) {
        g_netPort = port->value();
        WriteSettingInt(SettingId::netPort, g_netPort);
    }
    std::string error;
    // Both calls take the values from the controls, not from the stored copies, and leave the
    // reason in error when they fail.
    bool ok = hostButton->isChecked()
                  ? t.host(static_cast<uint16_t>(port->value()), allowOthers->isChecked(),
                           playerName->text().toStdString(), error)
                  : t.join(address->text().trimmed().toStdString(), static_cast<uint16_t>(port->value()),
                           playerName->text().toStdString(), error);
    if (!ok)
        ShowMessageText(this, error, text(STR_NETPLAY_TITLE).toStdString(), MSG_ERROR);
    refresh();
}

void CNetServerDlg::startGame()
{
    std::string error;
    if (!NetPlay_Transport().startGame(game_.toStdString(), error))
        ShowMessageText(this, error, text(STR_NETPLAY_TITLE).toStdString(), MSG_ERROR);
    // Shows the new state at once instead of at the next tick.
    refresh();
}

void NETDLG_Chat(const std::string &line)
{
    // The window may close between posting and running, so it is tested again inside the call. The
    // line is captured as a copy because the caller's string may be gone by then.
    QPointer<CNetServerDlg> server = g_server;
    if (server)
        QMetaObject::invokeMethod(server, [server, line] {
            if (server)
                server->addChat(QString::fromStdString(line));
        });
}

void NETDLG_Run(QWidget *frame)
{
    // Only one players' window exists at a time; a second command brings it to the front.
    if (g_server) {
        g_server->raise();
        g_server->activateWindow();
        return;
    }
    CKailleraDlg dialog(frame);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The globals hold what accept has just stored.
    NetPlayOptions options;
    options.localPort = g_kailleraLocalPort;
    options.skipFrames = g_kailleraState & KAILLERA_SKIP_FRAMES;
    options.frameSkip = g_kailleraFrameSkip;
    if (!StartNetworkPlay(options)) {
        ShowMessage(frame, IDS_NETWORK_PLAY_NOT_STARTED, STR_NETPLAY_TITLE, MSG_ERROR);
        return;
    }
    // Reached only after network play has started, so a failed start leaves the machine untouched.
    // The kind has to be set before the message, which passes it on.
    g_kind = dialog.chosenKind();
    if (NETDLG_message)
        NETDLG_message(NETPLAY_MSG_PREPARE, g_kind);
    // The window deletes itself on closing, and the QPointer then turns null, which lets the next
    // command open a new dialog.
    g_server = new CNetServerDlg(dialog.gameName(), frame);
    g_server->show();
}

// The window's side of a network game: the machine prepared for the chosen
// kind of medium before the game and restored afterwards.
namespace {

// What NETDLG_Restore needs to undo the preparation. An empty string means there was nothing to
// take away, so nothing is put back. The member g_miscState holds the earlier value of the global
// of that name.
struct Prepared {
    bool active = false;
    int g_miscState = 0;
    int cartType = CART_NONE;
    bool bootTape = false;
    std::string disk, executable, cartridge, state;
};
Prepared g_prepared;

// The options switched off during a game. Both directions use this one mask, so an option added
// here is also given back.
constexpr int PREPARE_CLEARED = MISC_NO_COLLISIONS | MISC_REUSE_WINDOW | MISC_STOP_WHEN_INACTIVE |
                                MISC_SKIPPED_NO_COLLISIONS;

// An empty path and the word "None" both count as no file.
bool isNone(const char *path) { return !*path || std::strcmp(path, "None") == 0; }

void writeMisc(int value)
{
    if (value != g_miscState) {
        g_miscState = value;
        HostSettings_Apply();
        WriteSettingInt(SettingId::miscState, g_miscState);
    }
}

} // namespace

// Removes whatever would boot ahead of the chosen kind, each step covering more than the last. A
// cartridge game clears the saved state; an executable also the cartridge; a disk also the last
// executable; a tape also the disk in drive 1. For a saved state or kind 0 none of these is
// touched.
void NETDLG_Prepare(CMainFrame &frame, int kind)
{
    // A second preparation would record the already cleared machine as the one to restore.
    if (g_prepared.active)
        return;
    g_prepared = Prepared{};
    g_prepared.active = true;
    g_prepared.g_miscState = g_miscState;
    EMU_Call([kind] {
        g_prepared.cartType = CART_type;
        g_prepared.bootTape = Morvante_bootTape;
        // What would boot before the chosen kind goes, in boot order.
        if (kind == NETGAME_TAPE) {
            // Drives count from 1 in the calls but from 0 in the arrays, so index 0 is drive 1.
            // Its file name is kept only when the status says an image is in it.
            if (SIO_status[0] == SIO_READ_ONLY || SIO_status[0] == SIO_READ_WRITE)
                g_prepared.disk = SIO_filename[0];
            SIO_DetachImage(1);
            SIO_SwitchOff(1);
            Morvante_bootTape = true;
        }
        if (kind == NETGAME_TAPE || kind == NETGAME_DISK) {
            if (!isNone(Morvante_lastExecutable))
                g_prepared.executable = Morvante_lastExecutable;
            // Written in the form isNone recognises, so a later check sees it as no file.
            std::snprintf(Morvante_lastExecutable, MORVANTE_PATH_MAX, "None");
        }
        if (kind == NETGAME_TAPE || kind == NETGAME_DISK || kind == NETGAME_EXECUTABLE) {
            // The path is read before CART_Remove, while the cartridge is still in. Without a
            // CART_path the current ROM file's name is used.
            if (CART_type != CART_NONE)
                g_prepared.cartridge = CART_path.empty() ? CART_fileRomCurrent : CART_path;
            CART_Remove();
        }
        if (kind != NETGAME_STATE && kind != 0) {
            if (!isNone(Morvante_lastState))
                g_prepared.state = Morvante_lastState;
            std::snprintf(Morvante_lastState, MORVANTE_PATH_MAX, "None");
        }
        TRAINER_FrontEndReset();
    });
    writeMisc(g_miscState & ~PREPARE_CLEARED);
    // Mouse capture, pause and full screen are ended but not recorded in g_prepared, so
    // NETDLG_Restore does not turn them on again. Each is tested first, because the calls toggle
    // and would otherwise switch it on.
    if (HostMouse_Captured()) {
        HostMouse_ToggleCapture();
        g_inputState &= ~INPUT_CAPTURE_MOUSE;
        HostSettings_Apply();
        WriteSettingInt(SettingId::inputState, g_inputState);
    }
    if (g_emuState & EMU_PAUSED)
        frame.TogglePause();
    if (g_screenState & SCREEN_FULLSCREEN)
        DISPLAY_ToggleFullScreen();
    frame.UpdateTitle();
    frame.tray()->refreshPanes();
}

void NETDLG_Restore(CMainFrame &frame)
{
    // Makes a restore without a preparation, or a second one, do nothing.
    if (!g_prepared.active)
        return;
    // Copied and reset before the work starts, so the record is already free for a new
    // preparation.
    const Prepared p = g_prepared;
    g_prepared = Prepared{};
    bool cartridgeBack = false;
    // The call refers to p and cartridgeBack on this stack, so it has to be finished before this
    // method returns.
    EMU_Call([&p, &cartridgeBack] {
        // Whether the disk comes back read-only follows the present option, not the status it had
        // before.
        if (!p.disk.empty())
            SIO_AttachImage(1, p.disk.c_str(), g_miscState & MISC_DISKS_READ_ONLY);
        if (!p.executable.empty())
            std::snprintf(Morvante_lastExecutable, MORVANTE_PATH_MAX, "%s", p.executable.c_str());
        if (!p.state.empty())
            std::snprintf(Morvante_lastState, MORVANTE_PATH_MAX, "%s", p.state.c_str());
        if (!p.cartridge.empty()) {
            const int result = CART_Insert(p.cartridge.c_str());
            if (result > 0) {
                // A raw image: the type it had before the game.
                CART_type = p.cartType;
                CART_Start();
            }
            // 0, -3 and positive results count as inserted. After other results the machine is not
            // restarted.
            cartridgeBack = result == 0 || result == -3 || result > 0;
        }
        // Set before the cold start, so that the machine starts with the earlier tape setting.
        Morvante_bootTape = p.bootTape;
        if (cartridgeBack)
            Morvante_ColdStart();
    });
    // Adds back just the cleared options that were on before, and keeps changes made during the
    // game. With a mask of 0110, 0010 before and 1000 now, the result is 1010.
    writeMisc(g_miscState | (p.g_miscState & PREPARE_CLEARED));
    frame.UpdateTitle();
    frame.tray()->refreshPanes();
}

bool NETDLG_Prepared() { return g_prepared.active; }

void NETDLG_Install(CMainFrame *frame)
{
    // The hooks can outlive the frame, so they hold a pointer that turns null with it and test it
    // before use.
    QPointer<CMainFrame> window = frame;
    NetPlayHooks hooks;
    hooks.post = [window](int message) {
        if (message == NETPLAY_MSG_RESTART) {
            // The start exchange runs on the thread that owns the machine,
            // before the frame: the restart happens right here, so that no
            // player's machine runs a frame of the old one.
            Morvante_Start(Morvante_CurrentConfig());
            ANTIC_wsync_halt = false;
            return;
        }
        // Runs on the window's thread, since panes and commands are widgets. The message is
        // captured by value for the later call.
        QMetaObject::invokeMethod(window, [window, message] {
            if (!window)
                return;
            if (NETDLG_message)
                NETDLG_message(message, g_kind);
            window->tray()->refreshPanes();
            window->UpdateCommands();
        });
    };
    // The number fills in the formatted string. A joystick used twice is shown as a warning, other
    // ids as errors.
    hooks.error = [window](int id, int number) {
        QMetaObject::invokeMethod(window, [window, id, number] {
            if (window)
                ShowMessage(window, id, STR_NETPLAY_TITLE,
                            id == IDS_PLAYER_USES_SAME_JOYSTICK ? MSG_WARNING : MSG_ERROR, number);
        });
    };
    hooks.randomPosition = [] { return POKEY_GetRandomCounter(); };
    hooks.setRandomPosition = [](uint32_t v) { POKEY_SetRandomCounter(v); };
    hooks.stateHash = [] { return STATE_Hash(); };
    hooks.chat = NETDLG_Chat;
    NetPlay_SetHooks(std::move(hooks));
    // A plain function pointer cannot hold captures, so the frame is looked up at each call.
    // Messages other than prepare and restore pass without effect here.
    NETDLG_message = [](int message, int kind) {
        CMainFrame *f = g_mainFrame;
        if (!f)
            return;
        if (message == NETPLAY_MSG_PREPARE)
            NETDLG_Prepare(*f, kind);
        else if (message == NETPLAY_MSG_RESTORE)
            NETDLG_Restore(*f);
    };
    // Every player's input replaces the local devices' while a game runs.
    Host_FrameInput = [](FrameInput &input) { NetworkFrame(input); };
    CHEAT_networkPlay = NetPlay_Active;
}
