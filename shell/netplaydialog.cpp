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

#include "atari.h"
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

void (*NETDLG_message)(int message, int kind) = nullptr;

namespace {

constexpr int STR_NO_IMAGE_GAME = 59444;
constexpr int STR_NETPLAY_TITLE = 59264;
constexpr int STR_FIRST_DEVICE = 59534;   // "Numpad" ... "Keyset B"
constexpr int STR_NO_DEVICE = 59538;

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
    const char *s = STRINGS_Get(id);
    return QString::fromUtf8(s ? s : STRINGS_MISSING);
}

// The input device the joystick settings give a port, as the joystick dialog names it.
QString deviceOfPort(int port)
{
    const int value = HostJoystick_PortAssignment(port);
    if (value >= INPUT_DEVICE_FIRST && value < 0)
        return text(STR_FIRST_DEVICE + value - INPUT_DEVICE_FIRST);
    if (value >= 0 && value < HostJoystick_DeviceCount())
        return QString::fromStdString(HostJoystick_DeviceName(value));
    return text(STR_NO_DEVICE);
}

// The open players' window, while network play is active.
QPointer<CNetServerDlg> g_server;
int g_kind = 0;

} // namespace

CKailleraDlg::CKailleraDlg(QWidget *parent) : QDialog(parent)
{
    setWindowTitle("Network Game");
    setObjectName("169");
    for (int i = 0; i < 5; i++) {
        int mask = KINDS[i].bit;
        char path[MORVANTE_PATH_MAX];
        if (GetAttachedImage(mask, path, sizeof path)) {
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
    frameSkip->setValue(std::clamp(g_kailleraFrameSkip, 1, 3));
    skipRow->addWidget(skipFrames);
    skipRow->addWidget(frameSkip);
    layout->addLayout(skipRow);

    auto *portRow = new QHBoxLayout;
    localPort = DLG_ComboBox(this, 1800, {"1", "2", "3", "4"});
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

QString CKailleraDlg::gameName() const
{
    const int kind = chosenKind();
    for (int i = 0; i < 5; i++)
        if (KINDS[i].bit == kind)
            return QFileInfo(paths_[i]).completeBaseName();
    return {};
}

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

void CKailleraDlg::accept()
{
    const int state = skipFrames->isChecked() ? g_kailleraState | KAILLERA_SKIP_FRAMES
                                              : g_kailleraState & ~KAILLERA_SKIP_FRAMES;
    if (state != g_kailleraState) {
        g_kailleraState = state;
        WriteSettingInt("kailleraState", g_kailleraState);
    }
    if (localPort->currentIndex() != g_kailleraLocalPort) {
        g_kailleraLocalPort = localPort->currentIndex();
        WriteSettingInt("kailleraLocalPort", g_kailleraLocalPort);
    }
    const int skip = std::clamp(frameSkip->value(), 1, 3);
    if (skip != g_kailleraFrameSkip) {
        g_kailleraFrameSkip = skip;
        WriteSettingInt("kailleraFrameSkip", g_kailleraFrameSkip);
    }
    QDialog::accept();
}

CNetServerDlg::CNetServerDlg(const QString &gameName, QWidget *parent) : QDialog(parent), game_(gameName)
{
    setWindowTitle("Network game: " + gameName);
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
    address = new QLineEdit("127.0.0.1", linkBox);
    form->addRow("Host &address:", address);
    port = new NumberField(1, 65535, linkBox);
    port->setValue(NETPLAY_DEFAULT_PORT);
    form->addRow("&Port:", port);
    allowOthers = new QCheckBox("Allow players on &other computers to join", linkBox);
    form->addRow(allowOthers);
    reach = new QLabel(linkBox);
    form->addRow(reach);
    playerName = new QLineEdit(qEnvironmentVariable("USER", "Player"), linkBox);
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

    connect(hostButton, &QRadioButton::toggled, this, [this] { refresh(); });
    connect(allowOthers, &QCheckBox::toggled, this, [this] { refresh(); });
    connect(linkButton, &QPushButton::clicked, this, [this] { link(); });
    connect(startButton, &QPushButton::clicked, this, [this] { startGame(); });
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

CNetServerDlg::~CNetServerDlg()
{
    ShutdownNetworkPlay();
    if (NETDLG_message)
        NETDLG_message(NETPLAY_MSG_RESTORE, g_kind);
}

void CNetServerDlg::addChat(const QString &line) { chatLog->appendPlainText(line); }

void CNetServerDlg::refresh()
{
    NetTransport &t = NetPlay_Transport();
    const bool linked = t.connected();
    const bool hosting = hostButton->isChecked();
    for (QWidget *w : {static_cast<QWidget *>(hostButton), static_cast<QWidget *>(joinButton),
                       static_cast<QWidget *>(port), static_cast<QWidget *>(playerName)})
        w->setEnabled(!linked);
    address->setEnabled(!linked && !hosting);
    allowOthers->setEnabled(!linked && hosting);
    linkButton->setText(linked ? "&Leave" : hosting ? "&Listen" : "&Join");
    reach->setText(!hosting ? QString()
                   : allowOthers->isChecked()
                       ? "Others can join on every address of this computer."
                       : "Only players on this computer can join (the loopback address).");
    const int before = players->currentRow();
    players->clear();
    for (const NetPlayer &p : t.players())
        players->addItem(QString("%1. %2%3").arg(p.number).arg(QString::fromStdString(p.name))
                             .arg(p.number == 1 ? QString() : QString("  (%1 ms)").arg(p.pingMs)));
    players->setCurrentRow(before);
    startButton->setEnabled(linked && t.isHost() && !t.gameRunning() && t.players().size() >= 2);
    chatLine->setEnabled(linked);
    sendButton->setEnabled(linked);
    status->setText(QString("Network game: ") + QString::fromStdString(NetPlay_StatusText()));
}

void CNetServerDlg::link()
{
    NetTransport &t = NetPlay_Transport();
    if (t.connected()) {
        t.shutdown();
        refresh();
        return;
    }
    std::string error;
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
    refresh();
}

void NETDLG_Chat(const std::string &line)
{
    QPointer<CNetServerDlg> server = g_server;
    if (server)
        QMetaObject::invokeMethod(server, [server, line] {
            if (server)
                server->addChat(QString::fromStdString(line));
        });
}

void NETDLG_Run(QWidget *frame)
{
    if (g_server) {
        g_server->raise();
        g_server->activateWindow();
        return;
    }
    CKailleraDlg dialog(frame);
    if (dialog.exec() != QDialog::Accepted)
        return;
    NetPlayOptions options;
    options.localPort = g_kailleraLocalPort;
    options.skipFrames = g_kailleraState & KAILLERA_SKIP_FRAMES;
    options.frameSkip = g_kailleraFrameSkip;
    if (!StartNetworkPlay(options)) {
        ShowMessage(frame, 59262, STR_NETPLAY_TITLE, MSG_ERROR);
        return;
    }
    g_kind = dialog.chosenKind();
    if (NETDLG_message)
        NETDLG_message(NETPLAY_MSG_PREPARE, g_kind);
    g_server = new CNetServerDlg(dialog.gameName(), frame);
    g_server->show();
}
