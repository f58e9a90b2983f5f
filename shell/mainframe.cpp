/*
 * Builds the emulator's main window and carries it from construction through start to close. The
 * view forwards keys and mouse buttons to the emulated machine and paints its output through a
 * replaceable surface. Menu entries, shortcuts, controller buttons and double clicks on the status
 * bar's panes meet in RunCommand, which checks that a command is enabled, runs it and then
 * refreshes menus, title and panes. What the window shows is derived from shared state words such
 * as g_emuState and g_miscState, so code that changes them has to refresh the view or title
 * afterwards. Emulation starts from a call queued at the view's first show; calls that may come
 * from the emulation thread are queued to the main one.
 */
#include "mainframe.h"

#include "hostsettings.h"
#include "netplay.h"
#include "netplaydialog.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QWindowStateChangeEvent>
#include <cstring>
#include <fstream>

#include "antic.h"
#include "appicon.h"
#include "atari.h"
#include "autoboot.h"
#include "binload.h"
#include "cartridge.h"
#include "commands.h"
#include "dialoghelp.h"
#include "display.h"
#include "emuloop.h"
#include "joystick.h"
#include "keyboard.h"
#include "log.h"
#include "messages.h"
#include "mouse.h"
#include "pacing.h"
#include "settings.h"
#include "stringids.h"
#include "vkeys.h"
#include "help.h"
#include "palette.h"
#include "recent.h"
#include "picture.h"
#include "rdevice.h"
#include "romdialogs.h"
#include "sio.h"
#include "soundout.h"
#include "state.h"
#include "stringtable.h"
#include "video.h"

CMainFrame *g_mainFrame = nullptr;
const char *const TANDIVO_TITLE = "Tandivo 4.1\xC3\x9F";

namespace {

// Text for the machine part of the state line, for example "OS-B (48 KB)". A type outside the four
// known ones falls through the switch to "?".
QString machineDescription()
{
    switch (Morvante_machineType) {
    case MT_OSA: return QString("OS-A (%1 KB)").arg(Morvante_ramSize);
    case MT_OSB: return QString("OS-B (%1 KB)").arg(Morvante_ramSize);
    case MT_XLXE: {
        // Bit 0 of the size is masked off for display, so a stored 321 would read 320. The
        // comparisons below use the unmasked value, which is what tells the expansion types apart.
        QString text = QString("XL/XE (%1 KB").arg(Morvante_ramSize & ~1);
        if (Morvante_ramSize == RAM_COMPY_SHOP_KB)
            text += " Compy";
        else if (Morvante_ramSize == RAM_RAMBO_KB)
            text += " Rambo";
        return text + ")";
    }
    case MT_5200: return "5200 (16 KB)";
    }
    return "?";
}

// The 16 x 16 images of the indicator panes: a coloured square with a letter.
QPixmap paneImage(QColor colour, const char *letter)
{
    QPixmap p(16, 16);
    p.fill(colour);
    QPainter painter(&p);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    // A size in pixels, not points, keeps the letter inside the 16-pixel square whatever the
    // screen's resolution.
    font.setPixelSize(11);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(p.rect(), Qt::AlignCenter, letter);
    return p;
}

} // namespace

// --- View ---

CTandivoView::CTandivoView(QWidget *parent) : QWidget(parent)
{
    // Qt no longer clears the background before a paint, which avoids flicker but obliges
    // paintEvent to fill the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt reports moves only while a button is held, and mouseMoveEvent could not
    // bring the pointer back.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    setMinimumSize(MINIMUM_VIEW_WIDTH, MINIMUM_VIEW_HEIGHT);
    chooseSurface();
}

// Any drag with URLs is welcomed here; whether the first one is a local file is tested at the
// drop, in DropFiles.
void CTandivoView::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CTandivoView::dropEvent(QDropEvent *event)
{
    if (g_mainFrame && g_mainFrame->DropFiles(event->mimeData()))
        event->acceptProposedAction();
}

// Records the size of windowed modes only. The preset thus survives a spell in full screen, and
// sizeHint returns it again afterwards.
void CTandivoView::setOutputSize(int w, int h, bool fullScreen)
{
    if (fullScreen)
        return;   // the whole screen, whatever the mode's size
    preset_ = QSize(w, h);
    updateGeometry();
}

void CMainFrame::ApplyPresetSize()
{
    // Fixed while the window is laid out around it (a plain adjustSize
    // would keep to two thirds of the screen), then free again.
    view_->setFixedSize(view_->sizeHint());
    // The bar would give up its last pixels to the freed view.
    tray_->setMinimumHeight(tray_->sizeHint().height());
    // Runs the pending layout now, so that adjustSize measures the window around the fixed view
    // and not around the previous sizes.
    if (layout())
        layout()->activate();
    adjustSize();
    view_->setMinimumSize(CTandivoView::MINIMUM_VIEW_WIDTH, CTandivoView::MINIMUM_VIEW_HEIGHT);
    view_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

QSize CTandivoView::sizeHint() const
{
    // The window's preset: the output of the window mode, shown 1:1.
    if (preset_.isValid())
        return preset_;
    // Before the first setOutputSize the preset is an invalid QSize. The mode is then looked up
    // with the full-screen bit cleared and the windowed bit set, so the hint is a window's size
    // even when the program starts in full screen.
    const DisplayMode &m = DISPLAY_ModeFor((g_screenState & ~SCREEN_FULLSCREEN) | SCREEN_WINDOWED);
    return QSize(m.width, m.height);
}

// Where the picture lies inside the view. paintPicture and presentNow both take it from here; if
// they computed it separately, the repainted band could miss the rows that changed.
DisplayRect CTandivoView::pictureRect() const
{
    return DISPLAY_PictureRect(width(), height(), DISPLAY_ModeFor(g_screenState), Morvante_tvSystem == TV_PAL,
                               g_screenScaling);
}

// Makes the surface fit the current settings and may be called at any time. It does nothing when
// the existing surface is already of the kind that would result.
void CTandivoView::chooseSurface()
{
    const bool openGl = !(g_screenState & SCREEN_GDI_WINDOW);
    // The wanted kind is OpenGL only if it is both chosen and usable. With OpenGL chosen but
    // unusable, an existing software surface therefore counts as right and is not rebuilt on each
    // call.
    if (surface_ && (PICTURE_IsOpenGl(surface_) == (openGl && PICTURE_OpenGlUsable())))
        return;
    delete surface_;
    surface_ = PICTURE_CreateSurface(this, openGl);
    // A child created after its parent was laid out or shown gets neither a resize event nor
    // visibility by itself, so both are given here.
    surface_->setGeometry(rect());
    surface_->show();
}

void CTandivoView::fallBackToSoftware()
{
    // Not from inside the failing surface's own paint.
    QMetaObject::invokeMethod(this, [this] {
        // The bit has to be set before chooseSurface, which reads it to decide on the kind.
        // Storing it keeps the choice in the settings.
        g_screenState |= SCREEN_GDI_WINDOW;
        HostSettings_Apply();
        WriteSettingInt(SettingId::screenState, g_screenState);
        chooseSurface();
    }, Qt::QueuedConnection);
}

// Asks the surface to repaint just what the last frame changed, given as the half-open row range
// from DISPLAY_changedTop to DISPLAY_changedBottom in output rows.
void CTandivoView::presentNow()
{
    // An empty range means no row changed. The height test also protects the divisions below from
    // a zero divisor.
    if (!surface_ || DISPLAY_changedTop >= DISPLAY_changedBottom || DISPLAY_outHeight <= 0)
        return;
    if (DISPLAY_changedTop == 0 && DISPLAY_changedBottom >= DISPLAY_outHeight) {
        PICTURE_Repaint(surface_, QRect());
        return;
    }
    // Only the band of the view the changed rows land in, a row more on each
    // side for the smoothing of a scaled picture.
    const DisplayRect r = pictureRect();
    // The top is rounded down and the bottom up. With 240 output rows shown 500 high at y 0,
    // changed rows 10 to 20 give 5000 / 240 = 20, less 1 is 19, and (10000 + 239) / 240 = 42, plus
    // 1 is 43, so the band is 24 pixels high.
    const int top = r.y + DISPLAY_changedTop * r.height / DISPLAY_outHeight - 1;
    const int bottom = r.y + (DISPLAY_changedBottom * r.height + DISPLAY_outHeight - 1) / DISPLAY_outHeight + 1;
    PICTURE_Repaint(surface_, QRect(r.x, top, r.width, bottom - top));
}

void CTandivoView::refresh()
{
    // A ROM that failed to load is offered for choosing again, once per failure.
    if (!(g_emuState & EMU_ROMERROR)) {
        // With the error gone the question is armed again, so a later failure is asked about too.
        romErrorAsked_ = false;
    } else if (!romErrorAsked_ && started_) {
        // Set before the call is queued, since further refreshes may come before the box opens.
        // Until the view has been shown, started_ holds the question back without using it up.
        // Queuing lets the caller finish its own updates first.
        romErrorAsked_ = true;
        QMetaObject::invokeMethod(g_mainFrame, [] { g_mainFrame->AskRomImages(); }, Qt::QueuedConnection);
    }
    if (surface_)
        PICTURE_Update(surface_);
}

void CTandivoView::resizeEvent(QResizeEvent *event)
{
    if (surface_)
        surface_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

void CTandivoView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!started_) {
        // Show events come again, for instance after hiding, so the flag limits the start to the
        // first one. The queued call runs once the event loop is reached, when the window has been
        // built and shown.
        started_ = true;
        QMetaObject::invokeMethod(g_mainFrame, [] { g_mainFrame->StartEmulation(); }, Qt::QueuedConnection);
    }
}

void CTandivoView::paintEvent(QPaintEvent *)
{
    // The surface covers the view; this shows only before it exists.
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}

// A stopped machine still counts as showing a picture; paintPicture then draws the last one in
// grey. A failed start or a ROM error hides it and leaves black.
bool CTandivoView::showsPicture() const
{
    return !DISPLAY_output.empty() && !(g_emuState & (EMU_INIT | EMU_ROMERROR));
}

bool CTandivoView::showsGrey() const { return g_emuState & EMU_STOPPED; }

// The text lies over black after a failure and over the grey picture when stopped. Without an
// output buffer there is no text either, just the black fill.
bool CTandivoView::showsStateText() const
{
    return !DISPLAY_output.empty() && ((g_emuState & (EMU_INIT | EMU_ROMERROR | EMU_STOPPED)) != 0);
}

void CTandivoView::paintStateText(QPainter &painter)
{
    painter.setPen((g_emuState & (EMU_INIT | EMU_ROMERROR)) ? Qt::white : Qt::yellow);
    painter.drawText(rect(), Qt::AlignCenter, g_mainFrame->stateText());
}

void CTandivoView::paintPicture(QPainter &painter)
{
    if (showsPicture()) {
        // The QImage wraps DISPLAY_output without copying it, so the buffer must not be resized or
        // freed until the drawing below is done. Each pixel is four bytes, hence the row length of
        // the width times 4.
        QImage image(reinterpret_cast<const uchar *>(DISPLAY_output.data()), DISPLAY_outWidth, DISPLAY_outHeight,
                     DISPLAY_outWidth * 4, QImage::Format_RGB32);
        const DisplayRect r = pictureRect();
        const QRect target(r.x, r.y, r.width, r.height);
        // Only the bars beside the picture are filled: the picture covers the rest.
        const QRegion bars = QRegion(rect()).subtracted(target);
        for (const QRect &bar : bars)
            painter.fillRect(bar, Qt::black);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, g_screenSmoothScaling != 0);
        // The stopped machine: its last picture in grey.
        const QImage shown = showsGrey() ? image.convertToFormat(QImage::Format_Grayscale8) : image;
        painter.drawImage(target, shown);
        // The effect is built from `shown`, not `image`; otherwise the blur would put colour back
        // over a stopped machine's grey picture.
        if (g_screenCrtLook)
            paintCrtLook(painter, shown, target);
    } else {
        painter.fillRect(rect(), Qt::black);
    }
    if (showsStateText())
        paintStateText(painter);
}

void CTandivoView::paintCrtLook(QPainter &painter, const QImage &image, const QRect &target)
{
    // The blur: the picture a pixel to each side laid over it, so each pixel
    // ends a half its own and a quarter each neighbour.
    const double pixel = static_cast<double>(target.width()) / std::max(image.width(), 1);
    // One source pixel in view pixels, rounded to the nearest and at least 1. A 320-pixel image on
    // a 960-pixel target shifts by 3; one shown smaller than its size still shifts by 1.
    const int shift = std::max(1, static_cast<int>(pixel + 0.5));
    painter.save();
    // The shifted copies stick out of the target by `shift` pixels and would otherwise smear over
    // the black bars. Intersecting keeps the clip already set on the painter.
    painter.setClipRect(target, Qt::IntersectClip);
    // The first copy at 1/3 leaves 2/3 of the pixel's own colour. The second at 1/4 scales that to
    // 3/4 x 2/3 = 1/2 and the first neighbour to 3/4 x 1/3 = 1/4, and adds 1/4 of its own.
    // Changing either opacity alone upsets the balance.
    painter.setOpacity(1.0 / 3);
    painter.drawImage(target.translated(-shift, 0), image);
    painter.setOpacity(0.25);
    painter.drawImage(target.translated(shift, 0), image);
    painter.setOpacity(1.0);
    // The gaps: the lower half of each of the machine's lines 40 % darker,
    // where a line is at least two pixels high.
    const int lines = PICTURE_MachineLines();
    const double lineHeight = static_cast<double>(target.height()) / lines;
    if (lineHeight >= 2) {
        // Alpha 102 of 255 is the 40 %.
        const QColor gap(0, 0, 0, 102);
        for (int k = 0; k < lines; k++) {
            const int top = target.y() + static_cast<int>((k + 0.5) * lineHeight + 0.5);
            const int bottom = target.y() + static_cast<int>((k + 1) * lineHeight + 0.5);
            painter.fillRect(QRect(target.x(), top, target.width(), bottom - top), gap);
        }
    }
    // Gives back the clip and opacity, since paintPicture may still draw the state text with this
    // painter.
    painter.restore();
}

bool CTandivoView::event(QEvent *event)
{
    // With the arrows on F1-F4, F1 is the Atari's and not the help key.
    if (event->type() == QEvent::ShortcutOverride && g_inputKeyArrowsMode == 2 &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_F1) {
        // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary press instead of
        // firing the shortcut, so it goes on to keyPressEvent.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void CTandivoView::mouseMoveEvent(QMouseEvent *event)
{
    DISPLAY_ShowPointer();
    QWidget::mouseMoveEvent(event);
}

// The rewind key is held, not typed: it never reaches the Atari. Its
// release also ends a rewind the menu started.
static bool rewindKey(QKeyEvent *event, bool press)
{
    const VKeyEvent e =
        VKEYS_FromQt(event->key(), static_cast<int>(event->modifiers()), event->nativeVirtualKey(), g_inputKeyboardLayout);
    // A setting of 0 means no rewind key is assigned, and no key may then be taken for it.
    if (!g_inputKeyRewind || e.vk != g_inputKeyRewind)
        return false;
    // Auto-repeats are swallowed by the return below but change nothing, as the key is already
    // held. A press sets the key's own source; a release clears both the key's and the menu's.
    if (!event->isAutoRepeat())
        EMU_SetRewindHeld(press ? EMU_REWIND_KEY : EMU_REWIND_KEY | EMU_REWIND_MENU, press);
    return true;
}

// Each key is offered in a fixed order: the rewind key, the emulated keyboard, then Qt. Only what
// both decline reaches the base class; keyReleaseEvent keeps the same order so that presses and
// releases pair up.
void CTandivoView::keyPressEvent(QKeyEvent *event)
{
    if (rewindKey(event, true))
        return;
    if (HostKeyboard_QtKeyEvent(event->key(), static_cast<int>(event->modifiers()), event->nativeVirtualKey(),
                                event->isAutoRepeat(), true))
        return;
    QWidget::keyPressEvent(event);
}

void CTandivoView::keyReleaseEvent(QKeyEvent *event)
{
    if (rewindKey(event, false))
        return;
    if (!HostKeyboard_QtKeyEvent(event->key(), static_cast<int>(event->modifiers()), event->nativeVirtualKey(),
                                 event->isAutoRepeat(), false))
        QWidget::keyReleaseEvent(event);
}

void CTandivoView::focusOutEvent(QFocusEvent *event)
{
    // The key-up of whatever is held now goes elsewhere (a dialog, a menu,
    // another program), so nothing may stay held.
    HostKeyboard_ReleaseAll();
    HostMouse_Button(1, false);
    HostMouse_Button(2, false);
    QWidget::focusOutEvent(event);
}

// The counterpart of focusOutEvent: Shift, Ctrl or Alt may have gone down or up while another
// window had the focus, and no event told the view, so their present state is read afresh.
void CTandivoView::focusInEvent(QFocusEvent *event)
{
    const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
    HostKeyboard_ReadModifiers(held & Qt::ShiftModifier, held & Qt::ControlModifier, held & Qt::AltModifier);
    QWidget::focusInEvent(event);
}

void CTandivoView::mousePressEvent(QMouseEvent *event)
{
    // Button numbers for the emulated mouse: 1 left, 2 right, 0 for any other.
    HostMouse_Button(event->button() == Qt::RightButton ? 2 : event->button() == Qt::LeftButton ? 1 : 0, true);
    QWidget::mousePressEvent(event);
}

void CTandivoView::mouseReleaseEvent(QMouseEvent *event)
{
    HostMouse_Button(event->button() == Qt::RightButton ? 2 : event->button() == Qt::LeftButton ? 1 : 0, false);
    QWidget::mouseReleaseEvent(event);
}

// --- Status bar ---

CStatusTray::CStatusTray(QWidget *parent) : QStatusBar(parent)
{
    setMinimumHeight(20);
    setSizeGripEnabled(false);
    setMouseTracking(true);
    text_ = new QLabel(this);
    // Enter and Leave events go to the label under the pointer and not to the bar, so the bar
    // watches its labels through eventFilter.
    text_->installEventFilter(this);
    addWidget(text_, 1);
    rewind_ = new QLabel(this);
    rewind_->setObjectName("rewindStatus");
    addPermanentWidget(rewind_);
    // The array counts from 0, while paneState, paneDescription and paneDoubleClicked number the
    // panes from 1 to 8. Each crossing between the two adds or subtracts 1.
    for (int i = 0; i < 8; i++) {
        panes_[i] = new QLabel(this);
        panes_[i]->setFixedSize(18, 18);
        panes_[i]->setAlignment(Qt::AlignCenter);
        panes_[i]->installEventFilter(this);
        addPermanentWidget(panes_[i]);
    }
    refreshPanes();
}

void CStatusTray::setText(const QString &text) { text_->setText(text); }

// Hands a mouse event on the bar to the view, so that the emulated mouse keeps working there. The
// position is converted through global coordinates and may lie outside the view's rectangle.
void CStatusTray::passToView(QMouseEvent *event)
{
    QWidget *view = g_mainFrame ? g_mainFrame->view() : nullptr;
    if (!view)
        return;
    const QPointF global = event->globalPosition();
    QMouseEvent moved(event->type(), view->mapFromGlobal(global), global, event->button(), event->buttons(),
                      event->modifiers());
    // sendEvent delivers before it returns, which is why an event on the stack will do; a posted
    // one would have to be on the heap.
    QCoreApplication::sendEvent(view, &moved);
}

void CStatusTray::mousePressEvent(QMouseEvent *event) { passToView(event); }
void CStatusTray::mouseReleaseEvent(QMouseEvent *event) { passToView(event); }
void CStatusTray::mouseDoubleClickEvent(QMouseEvent *event) { passToView(event); }
void CStatusTray::mouseMoveEvent(QMouseEvent *event) { passToView(event); }

// Composes the rewind and run-ahead note. Not rewinding with 12 seconds kept gives "Rewind: 12 s",
// and with nothing kept the first part is empty.
void CStatusTray::showRewind(bool rewinding, double secondsBack, int runAhead, bool cut)
{
    QString text = rewinding ? QString("Rewinding (%1 s back left)").arg(secondsBack, 0, 'f', 1)
                             : secondsBack > 0 ? QString("Rewind: %1 s").arg(secondsBack, 0, 'f', 0) : QString();
    // A cut is shown even when run-ahead is down to 0, as "Run-ahead 0" in bold amber. The two
    // leading blanks separate it from a rewind text, if there is one.
    if (runAhead > 0 || cut)
        text += QString(text.isEmpty() ? "Run-ahead %1" : "  Run-ahead %1").arg(runAhead);
    rewind_->setText(text);
    rewind_->setStyleSheet(cut ? "color: #c08000; font-weight: bold;" : "");
}

void CStatusTray::layOut()
{
    const bool show = g_miscState & MISC_STATE_INDICATORS;
    for (QLabel *pane : panes_)
        pane->setVisible(show);
    // With the indicators the text pane keeps 60 % of the bar, else all of it.
    constexpr int TEXT_SHARE_PERCENT = 60;
    if (show) {
        // A bar 700 pixels wide gives the text 420. The width is fixed so that a longer text
        // cannot push the panes about.
        text_->setFixedWidth(width() * TEXT_SHARE_PERCENT / 100);
    } else {
        // setFixedWidth sets both the minimum and the maximum, so both have to be undone before
        // the text can take the whole bar again.
        text_->setMinimumWidth(0);
        text_->setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

void CStatusTray::resizeEvent(QResizeEvent *event)
{
    QStatusBar::resizeEvent(event);
    layOut();
}

namespace {

QString onOff(bool on) { return on ? "On" : "Off"; }

// One indicator pane: its states' images, as a colour and a letter each.
struct PaneLook {
    QColor colour;
    const char *letter;
};

// Has to match the length of the DIGITS table in refreshPanes and bounds the stepping in
// paneDoubleClicked.
constexpr int MOUSE_MODES = 10;
// The mode number is added to this id, so the string ids of the device names must follow one
// another in the order of the modes.
constexpr int MOUSE_DEVICE_NAMES = IDS_MOUSE_NONE; // "None" ... "Joystick"
constexpr int AUTOFIRE_MODES = 3;
constexpr const char *AUTOFIRE_NAMES[AUTOFIRE_MODES] = {"Off", "Fire dependent", "Continuous"};

} // namespace

// Packs what a pane shows into one number, which refreshPanes compares to see whether the image
// must change. Anything that affects an image has to be part of it.
int CStatusTray::paneState(int pane) const
{
    switch (pane) {
    case 1: return ((g_miscState & MISC_FULL_SPEED) ? 2 : 0) + ((g_emuState & EMU_RUNNING) ? 1 : 0);
    case 2: return Morvante_tvSystem == TV_PAL ? 1 : 0;
    case 3: return Morvante_sioPatch ? 1 : 0;
    // The mode sits above bit 0, which tells whether the pointer is captured: mode 3 with capture
    // is 7, and refreshPanes gets them back as 7 / 2 = 3 and 7 & 1 = 1.
    case 4: return CONTROLLER_mouseMode * 2 + (HostMouse_Captured() ? 1 : 0);
    case 5: return g_inputJoyAutofireMode;
    case 6: return VIDEO_Recording() ? 1 : 0;
    case 7: return SOUNDOUT_Recording() ? 1 : 0;
    case 8: return NetPlay_GameRunning() ? 1 + NetPlay_LocalPlayer() : NetPlay_Active() ? 1 : 0;
    }
    return 0;
}

QString CStatusTray::paneDescription(int pane) const
{
    switch (pane) {
    case 1:
        return QString("Run at %1").arg((g_miscState & MISC_FULL_SPEED) ? QString("full speed")
                                                                     : QString("%1% Atari speed").arg(g_miscSpeedPercent));
    case 2: return QString("Video system: %1").arg(Morvante_tvSystem == TV_PAL ? "PAL (50 Hz)" : "NTSC (60 Hz)");
    case 3: return QString("Fast disk access: %1").arg(onOff(Morvante_sioPatch));
    case 4: return QString("Mouse device: %1").arg(STRINGS_Get(MOUSE_DEVICE_NAMES + CONTROLLER_mouseMode));
    case 5: return QString("Autofire mode: %1").arg(AUTOFIRE_NAMES[g_inputJoyAutofireMode % AUTOFIRE_MODES]);
    case 6: return QString("Video recording: %1").arg(onOff(VIDEO_Recording()));
    case 7: return QString("Sound recording: %1").arg(onOff(SOUNDOUT_Recording()));
    case 8: return QString("Network game: %1").arg(QString::fromStdString(NetPlay_StatusText()));
    }
    return {};
}

void CStatusTray::refreshPanes()
{
    static const QColor OFF = Qt::gray, ON(0, 140, 0), RED(180, 0, 0), AMBER(200, 140, 0);
    for (int pane = 1; pane <= 8; pane++) {
        const int state = paneState(pane);
        PaneLook look{OFF, "?"};
        switch (pane) {
        case 1: look = {state & 1 ? (state & 2 ? QColor(200, 60, 0) : ON) : OFF, state & 2 ? "F" : "R"}; break;
        case 2: look = {QColor(40, 60, 160), state ? "P" : "N"}; break;
        case 3: look = {state ? QColor(0, 120, 120) : OFF, "S"}; break;
        case 4: {
            static const char *const DIGITS[MOUSE_MODES] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
            look = {state & 1 ? ON : state / 2 ? QColor(40, 60, 160) : OFF, DIGITS[state / 2]};
            break;
        }
        case 5: look = {state ? ON : OFF, state == 2 ? "C" : state == 1 ? "D" : "A"}; break;
        case 6: look = {state ? RED : OFF, "V"}; break;
        case 7: look = {state ? RED : OFF, "W"}; break;
        case 8: look = {state >= 2 ? ON : state ? AMBER : OFF, "K"}; break;
        }
        QLabel *label = panes_[pane - 1];
        // Drawing an image is kept to real changes and to the first call, when the label has no
        // pixmap yet.
        if (state != paneStates_[pane - 1] || label->pixmap().isNull())
            label->setPixmap(paneImage(look.colour, look.letter));
        paneStates_[pane - 1] = state;
        // Set each time, since the text can change while the state stays the same, as the speed
        // percentage does.
        label->setToolTip(paneDescription(pane));
    }
    layOut();
}

// Runs the command that belongs to a pane. The direction matters for panes 4 and 5, which step
// through a list; the others ignore it.
void CStatusTray::paneDoubleClicked(int pane, bool forward)
{
    const int step = forward ? 1 : -1;
    switch (pane) {
    case 1: g_mainFrame->RunCommand(ID_FULL_SPEED); break;
    case 2: g_mainFrame->RunCommand(ID_TOGGLE_VIDEO_SYSTEM); break;
    case 3: g_mainFrame->RunCommand(ID_SIO_PATCH); break;
    // Adding the count before the remainder keeps the value from going negative: back from mode 0
    // is (0 - 1 + 10) % 10 = 9, and forward from 9 is 20 % 10 = 0.
    case 4: g_mainFrame->RunCommand(CMD_MOUSE_MODES.id((CONTROLLER_mouseMode + step + MOUSE_MODES) % MOUSE_MODES)); break;
    case 5:
        g_mainFrame->RunCommand(CMD_AUTOFIRE_MODES.id((g_inputJoyAutofireMode + step + AUTOFIRE_MODES) % AUTOFIRE_MODES));
        break;
    case 6:
        // A recording made with sound is addressed by the command for sound. With none running,
        // the command without sound is used, whatever the flag says.
        if (CMD_VideoRecordable())
            g_mainFrame->RunCommand(VIDEO_Recording() && (g_miscState & MISC_VIDEO_WITH_SOUND) ? ID_SAVE_VIDEO_WITH_SOUND
                                                                                              : ID_SAVE_VIDEO_NORMAL);
        break;
    case 7: g_mainFrame->RunCommand(ID_SAVE_SOUND); break;
    case 8:
        if (!NetPlay_Active())
            g_mainFrame->RunCommand(ID_NETWORK_GAME);
        break;
    }
}

bool CStatusTray::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == text_ && event->type() == QEvent::Enter) {
        // UpdateTitle also rewrites the bar's text, so this replaces a pane description or
        // one-time note with the speed. Leaving a pane does the same below.
        g_mainFrame->UpdateTitle();
        return QStatusBar::eventFilter(watched, event);
    }
    for (int i = 0; i < 8; i++) {
        if (watched != panes_[i])
            continue;
        if (event->type() == QEvent::Enter) {
            text_->setText(paneDescription(i + 1));
        } else if (event->type() == QEvent::Leave) {
            g_mainFrame->UpdateTitle();
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            // The right button steps backwards, any other forwards. Returning true ends the event
            // here; otherwise it could travel on to the bar and reach the view as a mouse click.
            paneDoubleClicked(i + 1, static_cast<QMouseEvent *>(event)->button() != Qt::RightButton);
            return true;
        }
    }
    return QStatusBar::eventFilter(watched, event);
}

// --- Frame ---

CMainFrame::CMainFrame()
{
    // Set before anything else is built, since the view, the bar and the hooks installed below
    // find the frame through this pointer.
    g_mainFrame = this;
    setWindowIcon(APPICON_Icon());
    HELP_WatchDialogs();
    // A hook installed before the window was built is kept.
    if (!CMD_helpHook)
        CMD_helpHook = HELP_ShowTopic;
    NETDLG_Install(this);
    // The generated palette is the base and also the fallback. If the external file cannot be
    // read, the option is switched off and stored, the user is told, and the palette is generated
    // once more.
    PALETTE_Generate(PALETTE_black, PALETTE_white, PALETTE_shift);
    if (g_miscState & MISC_EXTERNAL_PALETTE) {
        if (PALETTE_LoadFile(PALETTE_file)) {
            if (g_miscState & MISC_PALETTE_ADJUST)
                PALETTE_Adjust(PALETTE_black, PALETTE_white, PALETTE_saturation);
        } else {
            g_miscState &= ~MISC_EXTERNAL_PALETTE;
            HostSettings_Apply();
            ShowMessage(nullptr, IDS_EXTERNAL_PALETTE_NOT_LOADED, 0, MSG_WARNING, PALETTE_file);
            PALETTE_Generate(PALETTE_black, PALETTE_white, PALETTE_shift);
            WriteSettingInt(SettingId::miscState, g_miscState);
        }
    }
    // A failed read forgets the name, so the message takes it first.
    if (const std::string name = g_fileTemplate;
        (g_inputState & INPUT_KEY_TEMPLATE) && !HostKeyboard_ReadTemplate(name.c_str())) {
        // Switched off and stored as well, so the setting does not go on claiming a template that
        // is not loaded.
        g_inputState &= ~INPUT_KEY_TEMPLATE;
        HostSettings_Apply();
        WriteSettingInt(SettingId::inputState, g_inputState);
        ShowMessage(nullptr, IDS_KEYBOARD_TEMPLATE_NOT_LOADED, 0, MSG_WARNING, name.c_str());
    }
    if (g_miscState & MISC_HIGH_PRIORITY)
        CMD_ApplyProcessPriority(nullptr);
    setAcceptDrops(true);
    qApp->installEventFilter(new DialogHelpFilter(this));
    // The view and the bar must exist before ApplyPresetSize, which uses both, and the menus come
    // before it too because their bar takes part in the window's height.
    view_ = new CTandivoView(this);
    setCentralWidget(view_);
    tray_ = new CStatusTray(this);
    setStatusBar(tray_);
    buildMenus();
    ApplyPresetSize();
    move(g_screenStartXPos, g_screenStartYPos);

    pauseTimer_.setInterval(100);
    connect(&pauseTimer_, &QTimer::timeout, this, &CMainFrame::PollWhilePaused);
    graphicsTimer_.setSingleShot(true);
    graphicsTimer_.setInterval(1000);
    connect(&graphicsTimer_, &QTimer::timeout, this, [] {
        if (g_screenState & SCREEN_MODE_CLASS_B)
            DISPLAY_Present();
    });
    graphicsTimer_.start();
    // The attach steps of Autoboot reset through the Cold command and warn in a box.
    AUTOBOOT_hooks.coldStart = [] {
        // The destructor clears g_mainFrame but leaves this hook in place, hence the test.
        if (g_mainFrame)
            g_mainFrame->RunCommand(ID_RESET_COLD);
    };
    AUTOBOOT_hooks.warning = [](int message, const char *path, int detail) {
        // For this message alone `detail` is read as a cartridge error code and turned into a
        // second text; codes without a text of their own become the unknown error.
        if (message == MSG_AUTOBOOT_CARTRIDGE) {
            const int reason = detail == CART_CANT_OPEN      ? IDS_CANNOT_OPEN_FILE
                               : detail == CART_BAD_FORMAT   ? IDS_BAD_FORMAT
                               : detail == CART_BAD_CHECKSUM ? IDS_BAD_CHECKSUM
                                                             : IDS_UNKNOWN_ERROR;
            ShowMessage(g_mainFrame, message, 0, MSG_WARNING, path, STRINGS_Get(reason));
        } else {
            ShowMessage(g_mainFrame, message, 0, MSG_WARNING, path);
        }
    };
    SOUNDOUT_notice = [](const std::string &text) {
        // The log gets each notice, even when the box is suppressed because there is no window or
        // it is closing.
        Log_Print("%s", text.c_str());
        if (!g_mainFrame || g_mainFrame->quiet())
            return;
        // Widgets may be used on the main thread only. From there the box opens directly and the
        // caller waits for it; from another thread it is queued, and the text is captured by copy
        // because the caller's string may be gone by then.
        QMetaObject::invokeMethod(qApp, [text] { ShowMessageText(g_mainFrame, text, "Tandivo", MSG_INFO); },
                                  EMU_OnMainThread() ? Qt::DirectConnection : Qt::QueuedConnection);
    };
    // Controller buttons run menu commands; queued, since the poll may run on
    // the emulation thread.
    HostJoystick_hooks.command = [](int id) {
        if (!g_mainFrame)
            return;
        if (QAction *a = g_mainFrame->action(id))
            QMetaObject::invokeMethod(a, &QAction::trigger, Qt::QueuedConnection);
    };
    UpdateTitle();
}

CMainFrame::~CMainFrame()
{
    // Comes first, so that the emulation thread no longer runs while the machine and devices below
    // are shut down.
    StopEmulationThread();
    // StartEmulation stores this bit set. Clearing it here means it stays set in the settings
    // whenever the program ends without getting this far.
    g_miscState &= ~MISC_EMULATION_RUNNING;
    HostSettings_Apply();
    WriteSettingInt(SettingId::miscState, g_miscState);
    Morvante_Stop(false);
    HostJoystick_Shutdown();
    // The hooks are replaced before the window is gone, since they end in its actions and message
    // boxes; notices from now on go to the log.
    HostJoystick_hooks.command = nullptr;
    SOUNDOUT_notice = [](const std::string &text) { Log_Print("%s", text.c_str()); };
    RDEV_Shutdown();
    if (g_mainFrame == this)
        g_mainFrame = nullptr;
}

// Turns the command table into actions, shortcuts and menus. The table's order is the menus'
// order, and menus come into being when the first command names them.
void CMainFrame::buildMenus()
{
    std::map<std::string, QMenu *> menus;
    // Finds or creates the menu for a path with slashes, keyed by the path up to each part: "A/B"
    // uses the keys "A" and "A/B". The key keeps anything after a tab while the title drops it, so
    // two menus can carry the same title.
    auto menuFor = [&](const std::string &path) {
        QMenu *parent = nullptr;
        std::string sofar;
        std::size_t start = 0;
        while (start <= path.size()) {
            std::size_t slash = path.find('/', start);
            std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            sofar += (sofar.empty() ? "" : "/") + part;
            auto it = menus.find(sofar);
            if (it == menus.end()) {
                QString title = QString::fromStdString(part.substr(0, part.find('\t')));
                QMenu *m = parent ? parent->addMenu(title) : menuBar()->addMenu(title);
                const bool topLevel = parent == nullptr;
                connect(m, &QMenu::aboutToShow, this, [this, topLevel] {
                    if (topLevel) {
                        menuMode = true;
                        DISPLAY_ShowPointer();
                        UpdateTitle();
                    }
                    // An open menu takes the keyboard, and the release of a key held now would not
                    // reach the view.
                    HostKeyboard_ReleaseAll();
                    UpdateCommands();
                });
                if (topLevel)
                    connect(m, &QMenu::aboutToHide, this, [this] {
                        menuMode = false;
                        UpdateTitle();
                    });
                it = menus.emplace(sofar, m).first;
            }
            parent = it->second;
            if (slash == std::string::npos)
                break;
            start = slash + 1;
        }
        return parent;
    };
    std::map<QMenu *, QActionGroup *> groups;
    for (std::size_t i = 0; i < COMMAND_COUNT; i++) {
        const Command &c = COMMANDS[i];
        QString text = c.text ? QString::fromUtf8(c.text) : QString::number(c.id);
        // An explicit accelerator wins; otherwise it is what follows the tab in the text.
        // "Open\tCtrl+O" gives the label "Open" and the shortcut Ctrl+O.
        QString shortcut = c.accel ? QString(c.accel) : text.section('\t', 1);
        auto *a = new QAction(text.section('\t', 0, 0), this);
        // The full table text is kept on the action because UpdateCommands may replace the label
        // and later needs the original.
        a->setProperty("menuText", text);
        a->setCheckable(c.checkable);
        // Cutting the five letters of "Enter" leaves the modifiers: "Alt+Enter" becomes
        // "Alt+Return", and both are registered.
        if (shortcut.endsWith("+Enter")) {
            // Both Enter keys: the main one is Qt's Return.
            QString main = shortcut.left(shortcut.size() - 5) + "Return";
            a->setShortcuts({QKeySequence(main), QKeySequence(shortcut)});
        } else if (!shortcut.isEmpty() && shortcut != "Alt+F4") {
            // Alt+F4 is left out because the window system handles it itself and sends the window
            // a close event.
            a->setShortcut(QKeySequence(shortcut));
        }
        if (const char *tip = STRINGS_Get(c.id))
            a->setStatusTip(tip);
        const int id = c.id;
        connect(a, &QAction::triggered, this, [this, id] { RunCommand(id); });
        // Shortcuts keep working while full screen hides the menu bar.
        addAction(a);
        if (c.menu) {
            QMenu *m = menuFor(c.menu);
            // A separator also ends the current exclusive group, so the next checkable command in
            // this menu starts a new one. Without the erase, commands on both sides of the line
            // would uncheck each other.
            if (c.separatorBefore && !m->isEmpty()) {
                m->addSeparator();
                groups.erase(m);
            }
            m->addAction(a);
            if (c.checkable && CMD_ExclusiveMenu(c.menu)) {
                QActionGroup *&group = groups[m];
                if (!group) {
                    group = new QActionGroup(m);
                    // The checks follow the machine (UpdateCommands), not the clicks.
                    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
                }
                group->addAction(a);
            }
        }
        actions_[c.id] = a;
    }
    // If no command created that menu, the lookup yields a null pointer, which buildRecentMenus
    // accepts by doing nothing.
    buildRecentMenus(menus["&File"]);
}

void CMainFrame::buildRecentMenus(QMenu *file)
{
    if (!file)
        return;
    // Before Exit: one list per kind, filled as it opens; a chosen file is
    // opened as Autoboot opens it.
    QAction *exit = action(57665);
    QMenu *recent = new QMenu("Recent &files", file);
    recent->setObjectName("recent");
    // Both insertions go directly before Exit, so the order becomes the recent menu, the
    // separator, Exit.
    file->insertMenu(exit, recent);
    file->insertSeparator(exit);
    static constexpr const char *TITLES[RECENT_KINDS] = {"&Disks", "&Executables", "&Cartridges", "&States"};
    for (int kind = 0; kind < RECENT_KINDS; kind++) {
        QMenu *list = recent->addMenu(TITLES[kind]);
        list->setObjectName(QString("recent%1").arg(kind));
        connect(list, &QMenu::aboutToShow, this, [this, list, kind] { FillRecentMenu(list, kind); });
        FillRecentMenu(list, kind);
    }
}

void CMainFrame::FillRecentMenu(QMenu *list, int kind)
{
    list->clear();
    int n = 1;
    for (const std::string &path : RECENT_List(kind)) {
        // Qt reads a single ampersand as the mark of a mnemonic, so "R&B.atr" has to be written
        // "R&&B.atr" to show as it is.
        QString name = QFileInfo(QString::fromStdString(path)).fileName().replace("&", "&&");
        QAction *a = list->addAction(QString("&%1 %2").arg(n++).arg(name));
        a->setToolTip(QString::fromStdString(path));
        a->setStatusTip(QString::fromStdString(path));
        // These entries call Autoboot directly and bypass RunCommand, so its lock during a network
        // game has to be repeated here.
        a->setEnabled(!NetPlay_Active());
        // The path is captured by copy, as the list it comes from can change while the entry
        // exists.
        connect(a, &QAction::triggered, this, [this, path] { Autoboot(path); });
    }
    if (list->isEmpty())
        list->addAction("(none)")->setEnabled(false);
}

QAction *CMainFrame::action(int id) const
{
    auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

// Brings the actions in line with the machine by asking each command's update function for its
// state, text and check mark.
void CMainFrame::UpdateCommands()
{
    for (std::size_t i = 0; i < COMMAND_COUNT; i++) {
        const Command &c = COMMANDS[i];
        CmdUI ui;
        if (c.update)
            c.update(*this, c.id, ui);
        if (NetPlay_Active() && CMD_NoNet(c.id))
            ui.enabled = false;
        // buildMenus made an action for each row of the table, so the lookup finds one as long as
        // the menus are built first.
        QAction *a = action(c.id);
        a->setEnabled(ui.enabled);
        a->setText(ui.text.empty() ? a->property("menuText").toString().section('\t', 0, 0)
                                   : QString::fromStdString(ui.text));
        if (c.checkable)
            a->setChecked(ui.checked);
    }
}

// The common way to run a command by its number. False means that the number is unknown or the
// command is disabled now; true means that it ran, not that it succeeded.
bool CMainFrame::RunCommand(int id)
{
    const Command *c = FindCommand(id);
    if (!c)
        return false;
    // The state is asked for afresh and not read from the action, since shortcuts and pane clicks
    // arrive without a menu having opened to update it.
    CmdUI ui;
    if (c->update)
        c->update(*this, id, ui);
    if (NetPlay_Active() && CMD_NoNet(id))
        ui.enabled = false;
    if (!ui.enabled)
        return false;
    // A dialog is a menu loop of its own: nothing that menu mode holds back runs under it.
    const bool dialog = CMD_OpensDialog(id), wasMenuMode = menuMode;
    if (dialog)
        menuMode = true;
    c->run(*this, id);
    // Whatever setting the command changed reaches the host, even where the
    // command itself forgot to hand it over.
    HostSettings_Apply();
    // The earlier value is put back instead of false, because a command can run while menu mode is
    // already on.
    if (dialog)
        menuMode = wasMenuMode;
    UpdateCommands();
    UpdateTitle();
    // Has to follow UpdateTitle, which writes the speed into the same text pane. Clearing the note
    // makes it appear once.
    if (!statusNote.empty()) {
        tray_->setText(QString::fromStdString(statusNote));
        statusNote.clear();
    }
    tray_->refreshPanes();
    return true;
}

// The first match wins, so the order of the tests is the priority: a failed start outranks the
// monitor, which outranks a pause. With none of them, the text names machine and OS, such as
// "XL/XE (64 KB), built-in OS".
QString CMainFrame::stateText() const
{
    if (g_emuState & EMU_INIT)
        return STRINGS_Get(IDS_INITIALIZATION_FAILURE);
    if (!(g_emuState & (EMU_RUNNING | EMU_STOPPED)))
        return STRINGS_Get(IDS_RUNNING);
    if (g_emuState & EMU_MONITOR)
        return STRINGS_Get(IDS_RUNNING_MONITOR);
    if (g_emuState & EMU_PAUSED)
        return QString::fromStdString(STRINGS_Format(
            IDS_PAUSED_F9_CONTINUE, (g_inputState & INPUT_UNPAUSE_ON_KEY) ? STRINGS_Get(IDS_JOYSTICK_KEY) : ""));
    if (((g_miscState & MISC_STOP_WHEN_INACTIVE) && (g_emuState & EMU_INACTIVE)) || (g_emuState & EMU_STOPPED))
        return STRINGS_Get(IDS_STOPPED);
    // Which OS runs: the built-in one or the ROM file's name.
    const QString os = Morvante_osSource.empty() ? QString("built-in OS")
                                                 : QFileInfo(QString::fromStdString(Morvante_osSource)).fileName();
    return machineDescription() + ", " + os;
}

QString CMainFrame::LoadedFileName() const
{
    // The file last opened, else what the machine holds: cartridge, then drive 1.
    std::string path = lastOpened_;
    if (path.empty() && CART_type != CART_NONE)
        path = CART_fileRomCurrent;
    // Drive 1 is entry 0. The three words compared below mark a drive without a disk and must not
    // be taken for file names.
    const char *d1 = SIO_filename[0];
    if (path.empty() && *d1 && std::strcmp(d1, "None") && std::strcmp(d1, "Off") && std::strcmp(d1, "Empty"))
        path = d1;
    if (path.empty() || path == "None")
        return {};
    return QFileInfo(QString::fromLocal8Bit(path.c_str())).fileName();
}

// Writes the window title and the bar's text. In full screen the title is left alone and the state
// goes into the bar instead.
void CMainFrame::UpdateTitle(bool showPausedSpeed, int speed)
{
    const bool full = g_screenState & SCREEN_FULLSCREEN;
    const QString file = LoadedFileName();
    QString title = (full ? QString("  ") : QString::fromUtf8(TANDIVO_TITLE) + ": ") + stateText() +
                    (file.isEmpty() ? QString() : " - " + file);
    if (!full)
        setWindowTitle(title);
    // A speed of 0 or more is shown as given. A negative one means the measured speed, or 0 when
    // the machine is paused or not running, or when the caller asks for the paused display.
    int shown = speed >= 0 ? speed : (showPausedSpeed || !(g_emuState & EMU_RUNNING) || (g_emuState & EMU_PAUSED))
                                         ? 0 : EMU_speed.speed;
    QString status = QString("%1: %2%").arg(STRINGS_Get(IDS_SPEED)).arg(shown);
    if (full)
        status += "  " + stateText();
    tray_->setText(status);
}

void CMainFrame::StartEmulation()
{
    bool display = DISPLAY_Setup(false);
    // Sound is tried only once the display is set up.
    bool sound = display && SOUNDOUT_Start(true);
    if (display && sound && !(g_emuState & (EMU_INIT | EMU_ROMERROR))) {
        // An assignment, not an OR: it drops leftover bits such as a pause. The failure branch ORs
        // instead, which keeps a ROM error visible to the refresh below so that it can ask for the
        // images.
        g_emuState = EMU_RUNNING;
        g_miscState |= MISC_EMULATION_RUNNING;
        HostSettings_Apply();
        WriteSettingInt(SettingId::miscState, g_miscState);
        Timer_ResetPacing(true);
        ResetSpeedMeasurement(true);
    } else {
        g_emuState |= EMU_INIT;
    }
    view_->refresh();
    UpdateTitle();
    tray_->refreshPanes();
}

bool CMainFrame::RestartMachine() { return RestartMachine(Morvante_CurrentConfig()); }

bool CMainFrame::RestartMachine(const MachineConfig &config)
{
    // The start sets up the display and may ask for a cartridge type.
    EmuOwnership owner;
    const bool wasPaused = false;
    bool ok = Morvante_Start(config);
    // Cleared whether the start worked or not, as these belong to the machine that was just
    // replaced.
    ROMDLG_romsChanged = false;
    ANTIC_wsync_halt = false;
    g_refreshCounter = 0;
    // A start counts as running only if no error bit is set and there is a picture buffer to show.
    // The return value is that of Morvante_Start alone.
    if (ok && !(g_emuState & (EMU_INIT | EMU_ROMERROR)) && !DISPLAY_output.empty()) {
        g_emuState = EMU_RUNNING | (wasPaused ? EMU_PAUSED : 0);
        SOUNDOUT_Start(true);
        Timer_ResetPacing(true);
        ResetSpeedMeasurement(true);
    } else {
        g_emuState |= EMU_INIT;
    }
    view_->refresh();
    UpdateTitle();
    return ok;
}

void CMainFrame::TogglePause()
{
    if (!(g_emuState & EMU_RUNNING))
        return;
    const bool pausing = !(g_emuState & EMU_PAUSED);
    EMU_SetPaused(pausing);
    // The timer is started here but not stopped on resuming; PollWhilePaused stops it when it
    // finds the pause over.
    if (pausing)
        pauseTimer_.start();
    UpdateTitle();
    view_->refresh();
}

void CMainFrame::PollWhilePaused()
{
    // The pause was ended elsewhere since the last tick.
    if (!(g_emuState & EMU_PAUSED)) {
        pauseTimer_.stop();
        return;
    }
    EMU_Call([] { HostJoystick_PollPaused(); });
    // The poll itself can end the pause, hence the second test. In that case nobody else has
    // refreshed the title and picture.
    if (!(g_emuState & EMU_PAUSED)) {
        pauseTimer_.stop();
        UpdateTitle();
        view_->update();
    }
}

void CMainFrame::AskRomImages()
{
    // Asked again because the call was queued and the error may have been cleared in the meantime.
    if (!(g_emuState & EMU_ROMERROR) ||
        ShowMessage(this, IDS_ATARI_OS_BASIC_ROM, 0, MSG_WARNING | MSG_YESNO) != MSG_YES)
        return;
    RunCommand(ID_ROM_IMAGES);
}

void CMainFrame::Autoboot(const std::string &path)
{
    bool recognised;
    {
        // The inner block gives up ownership before the message box further down waits for the
        // user.
        EmuOwnership owner;   // may ask for a cartridge type
        recognised = AutobootImage(path.c_str(), true, true);
    }
    // Only a file that was recognised becomes the one named in the title and joins the recent
    // list.
    if (recognised) {
        lastOpened_ = path;
        RECENT_Add(path);
    }
    if (!recognised)
        ShowMessage(this, MSG_AUTOBOOT_UNKNOWN, 0, MSG_WARNING, path.c_str());
    UpdateTitle();
}

// Asks first about recordings, then about leaving. Either refusal ignores the event and keeps the
// window open, so nothing is stored and no network game is ended before both have passed.
void CMainFrame::closeEvent(QCloseEvent *event)
{
    {
        EmuLocks locks;
        // The recordings end with the program: nothing to tell about them.
        quiet_ = true;
        const bool stopped = ConfirmStopRecording(3, IDS_LEAVE_EMULATOR, noQuestions_);
        // Reset before the result is tested, so that notices appear again if the user decides to
        // stay.
        quiet_ = false;
        if (!stopped) {
            event->ignore();
            return;
        }
    }
    if ((g_miscState & MISC_CONFIRM_EXIT) && !noQuestions_ &&
        ShowMessage(this, IDS_SURE_EXIT_EMULATOR, 0, MSG_QUESTION | MSG_YESNO) != MSG_YES) {
        event->ignore();
        return;
    }
    // moveEvent updates these while the window is an ordinary one, so closing from full screen
    // stores its last windowed position.
    WriteSettingInt(SettingId::screenStartXPos, g_screenStartXPos);
    WriteSettingInt(SettingId::screenStartYPos, g_screenStartYPos);
    if (NetPlay_Active())
        ShutdownNetworkPlay();
    if (NETDLG_Prepared())
        NETDLG_Restore(*this);
    closeConfirmed_ = true;
    event->accept();
}

// Closes without asking, through the same closeEvent, for when nobody can be expected to answer.
void CMainFrame::CloseForShutdown()
{
    noQuestions_ = true;
    close();
}

void CMainFrame::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange) {
        const bool active = isActiveWindow();
        // Key releases go to whichever window is active next, so held keys are let go here.
        if (!active)
            HostKeyboard_ReleaseAll();
        EMU_Activate(active);
        // The state text can depend on whether the window is active.
        UpdateTitle();
    }
    QMainWindow::changeEvent(event);
}

void CMainFrame::moveEvent(QMoveEvent *event)
{
    if ((g_screenState & SCREEN_WINDOWED) && !isFullScreen() && !isMaximized()) {
        // The frame's corner, title bar included, is what move() in the constructor expects. Using
        // geometry() would shift the window by the frame's width and height at each start.
        g_screenStartXPos = frameGeometry().x();
        g_screenStartYPos = frameGeometry().y();
    }
    HostMouse_WindowMoved();   // a captured pointer is clipped to the view
    QMainWindow::moveEvent(event);
}

void CMainFrame::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The bars' heights are final only once they are shown.
    if (!shown_ && (g_screenState & SCREEN_WINDOWED) && !isMaximized() && !isFullScreen())
        ApplyPresetSize();
    // Limits the sizing to the first show; later ones keep the size the user has given the window.
    shown_ = true;
}

void CMainFrame::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent *event)
{
    if (DropFiles(event->mimeData()))
        event->acceptProposedAction();
}

// Opens the first of the dropped files and ignores the others. False means that it was no local
// file; a local file gives true even when its format is unknown.
bool CMainFrame::DropFiles(const QMimeData *mime)
{
    const QList<QUrl> urls = mime->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return false;
    std::string path = urls.first().toLocalFile().toStdString();
    {
        // A path too long for the setting is still opened, just not remembered for the dialog.
        EmuOwnership owner;
        // A drop names the file for the next Autoboot dialog, but only for this session.
        if (path.size() < SETTINGS_TEXT_MAX)
            Settings_SetText(g_fileAutoboot, path);
        // Shift attaches without booting; an unknown file is ignored.
        const bool boot = !(QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier);
        if (AutobootImage(path.c_str(), !(g_miscState & MISC_STOP_WHEN_INACTIVE), boot)) {
            lastOpened_ = path;
            RECENT_Add(path);
        }
        UpdateTitle();
    }
    return true;
}
