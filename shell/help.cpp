/*
 * Shows the help pages in one text browser window and works out which page belongs to a dialog
 * title, a menu command or a help topic number. The lookups all end in a page name with an
 * optional "#anchor", which HELP_Show turns into a URL. The browser takes most pages from the
 * program's resources, but builds the shortcuts page from the command table and paints the
 * keyboard picture when they are asked for. The window is built at the first request and shared
 * through one static record. A filter on the application, installed once, gives dialogs their
 * title width and Help button as they are first shown.
 */
#include "help.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "commands.h"
#include "dialoghelp.h"
#include "mainframe.h"
#include "stringtable.h"

namespace {

// The page names HELP_Show accepts. The tables below may use only these before the "#", since
// another name would open the contents.
constexpr const char *PAGES[] = {"index", "start", "keyboard", "layout", "media", "settings", "monitor", "shortcuts"};

// The Atari XL keyboard row by row: the key's legend, the PC key that
// types it with the default layout, and its width in quarter keys.
struct LayoutKey {
    const char *atari, *pc;
    int quarters;
};
constexpr LayoutKey ROW0[] = {
    {"ESC", "Esc", 4}, {"1 !", "1", 4}, {"2 \"", "2", 4}, {"3 #", "3", 4}, {"4 $", "4", 4}, {"5 %", "5", 4},
    {"6 &", "6", 4}, {"7 '", "7", 4}, {"8 @", "8", 4}, {"9 (", "9", 4}, {"0 )", "0", 4},
    {"< CLEAR", "Shift+, Home", 4}, {"> INSERT", "Shift+. Ins", 4}, {"BACK S", "Backspace", 6},
    {"BREAK", "Pause", 5},
};
constexpr LayoutKey ROW1[] = {
    {"TAB", "Tab", 6}, {"Q", "Q", 4}, {"W", "W", 4}, {"E", "E", 4}, {"R", "R", 4}, {"T", "T", 4}, {"Y", "Y", 4},
    {"U", "U", 4}, {"I", "I", 4}, {"O", "O", 4}, {"P", "P", 4}, {"- _", "-", 4}, {"= |", "=", 4},
    {"RETURN", "Enter", 9},
};
constexpr LayoutKey ROW2[] = {
    {"CONTROL", "Ctrl", 7}, {"A", "A", 4}, {"S", "S", 4}, {"D", "D", 4}, {"F", "F", 4}, {"G", "G", 4},
    {"H", "H", 4}, {"J", "J", 4}, {"K", "K", 4}, {"L", "L", 4}, {"; :", ";", 4}, {"+ \\", "Shift+=", 4},
    {"* ^", "Shift+8", 4}, {"CAPS", "Caps Lock", 8},
};
constexpr LayoutKey ROW3[] = {
    {"SHIFT", "Shift", 9}, {"Z", "Z", 4}, {"X", "X", 4}, {"C", "C", 4}, {"V", "V", 4}, {"B", "B", 4},
    {"N", "N", 4}, {"M", "M", 4}, {", [", ",", 4}, {". ]", ".", 4}, {"/ ?", "/", 4}, {"SHIFT", "Shift", 7},
    {"\u2588", "End", 6},
};
// The nameless first key is a gap of 14 quarter keys that moves the space bar to the right;
// keyboardPicture draws nothing for it.
constexpr LayoutKey ROW4[] = {{"", "", 14}, {"SPACE", "Space", 36}};
constexpr LayoutKey CONSOLE[] = {
    {"HELP", "Page Down", 8}, {"START", "F2", 8}, {"SELECT", "F3", 8}, {"OPTION", "F4", 8}, {"RESET", "F5", 8},
};
// The count is written by hand in LAYOUT_ROWS and has to follow a change in the length of a row's
// array.
struct LayoutRow {
    const LayoutKey *keys;
    int count;
};
constexpr LayoutRow LAYOUT_ROWS[] = {
    {CONSOLE, 5}, {ROW0, 15}, {ROW1, 14}, {ROW2, 14}, {ROW3, 13}, {ROW4, 2},
};

QImage keyboardPicture()
{
    constexpr int QUARTER = 11, KEY_HEIGHT = 48, GAP = 4, MARGIN = 8;
    // The widest rows are 63 quarters: the last key ends at 8 + 63 * 11 - 4 = 697 pixels, just
    // inside the width of 2 * 8 + 62 * 11 = 698. A wider row would be cut off.
    QImage image(MARGIN * 2 + 62 * QUARTER, MARGIN * 2 + 6 * (KEY_HEIGHT + GAP) + GAP * 2, QImage::Format_RGB32);
    image.fill(QColor(60, 50, 40));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QFont legend = p.font(), pc = p.font();
    legend.setPixelSize(11);
    legend.setBold(true);
    pc.setPixelSize(10);
    int y = MARGIN;
    for (int r = 0; r < static_cast<int>(sizeof LAYOUT_ROWS / sizeof LAYOUT_ROWS[0]); r++) {
        int x = MARGIN;
        for (int k = 0; k < LAYOUT_ROWS[r].count; k++) {
            const LayoutKey &key = LAYOUT_ROWS[r].keys[k];
            // The gap is taken from the key's own width, so a key of 4 quarters is drawn 40 pixels
            // wide in a step of 44 and the columns stay on the quarter grid.
            const QRect box(x, y, key.quarters * QUARTER - GAP, KEY_HEIGHT);
            x += key.quarters * QUARTER;
            // Tested after x has moved on, so that a nameless key still takes up its space.
            if (!*key.atari)
                continue;
            p.setPen(Qt::NoPen);
            p.setBrush(r == 0 ? QColor(200, 150, 60) : QColor(40, 35, 30));
            p.drawRoundedRect(box, 4, 4);
            p.setPen(Qt::white);
            p.setFont(legend);
            p.drawText(box.adjusted(3, 4, -3, -KEY_HEIGHT / 2), Qt::AlignCenter, QString::fromUtf8(key.atari));
            p.setPen(QColor(130, 200, 255));
            p.setFont(pc);
            p.drawText(box.adjusted(2, KEY_HEIGHT / 2, -2, -3), Qt::AlignCenter | Qt::TextWordWrap, key.pc);
        }
        // The console keys in row 0 get 8 pixels more below them, which sets them apart from the
        // keyboard; the image height includes this.
        y += KEY_HEIGHT + GAP + (r == 0 ? GAP * 2 : 0);
    }
    return image;
}

// The shortcuts page and the keyboard picture are made, not shipped.
class HelpBrowser : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;
    // QTextBrowser calls this for a page and for the pictures the page refers to. Just the file
    // name is compared, so the two made resources are found whatever path the link carries.
    QVariant loadResource(int type, const QUrl &name) override
    {
        if (type == QTextDocument::HtmlResource && name.fileName() == "shortcuts.html")
            return HELP_ShortcutsHtml();
        if (type == QTextDocument::ImageResource && name.fileName() == "keyboard.png")
            return keyboardPicture();
        return QTextBrowser::loadResource(type, name);
    }
};

// Both pointers are set together in build and cleared together when the window is destroyed, so a
// test of window covers browser too.
struct HelpLocals {
    QDialog *window = nullptr;
    QTextBrowser *browser = nullptr;
};
HelpLocals s;

QString plainMenuText(const QString &text)
{
    QString t = text.section('\t', 0, 0);
    // Removes an ampersand that is not followed by another: "&Open" gives "Open", and "A && B"
    // keeps one of its two and gives "A & B".
    t.remove(QRegularExpression("&(?!&)"));
    return t.trimmed();
}

bool knownPage(const QString &name)
{
    for (const char *p : PAGES)
        if (name == p)
            return true;
    return false;
}

// Called from HELP_Show while there is no window. Closing merely hides the window, so the page and
// the history are still there when it is shown again.
void build()
{
    s.window = new QDialog(g_mainFrame, Qt::Window);
    s.window->setObjectName("help");
    s.window->setWindowTitle("Tandivo Help");
    s.window->resize(720, 560);
    auto *layout = new QVBoxLayout(s.window);
    auto *buttons = new QHBoxLayout;
    auto *back = new QPushButton("&Back", s.window);
    auto *home = new QPushButton("&Contents", s.window);
    auto *close = new QPushButton("Close", s.window);
    buttons->addWidget(back);
    buttons->addWidget(home);
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    s.browser = new HelpBrowser(s.window);
    // Page names are relative, such as "media.html", and are looked up in this resource folder.
    s.browser->setSearchPaths({":/help"});
    s.browser->setOpenExternalLinks(true);
    layout->addWidget(s.browser, 1);
    QObject::connect(back, &QPushButton::clicked, s.browser, &QTextBrowser::backward);
    QObject::connect(s.browser, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
    // backwardAvailable reports later changes; the button has to start disabled by hand because
    // there is no history yet.
    back->setEnabled(false);
    QObject::connect(home, &QPushButton::clicked, s.window, [] { HELP_Show("index"); });
    QObject::connect(close, &QPushButton::clicked, s.window, &QDialog::close);
    // The main frame owns the window and deletes it with itself. Clearing the record then keeps
    // later calls from using dead pointers and lets HELP_Show build the window anew.
    QObject::connect(s.window, &QObject::destroyed, [] { s = {}; });
}

// The page of each dialog with help, by its template number.
struct TemplatePage {
    int templateId;
    const char *page;
};
constexpr TemplatePage TEMPLATE_PAGES[] = {
    {132, "settings#graphics"}, {133, "settings#graphics"}, {135, "settings#sound"},  {136, "settings#input"},
    {138, "keyboard"},          {139, "keyboard"},          {140, "media#disks"},     {142, "media#harddisks"},
    {143, "settings#atari"},    {144, "settings#atari"},    {145, "settings#performance"},
    {147, "settings"},          {150, "settings#input"},    {152, "settings#palette"}, {154, "settings#roms"},
    {156, "media#disks"},       {157, "media#cartridges"},  {158, "settings#input"},  {160, "media"},
};

// Menu commands with a page of their own; the rest go by their menu.
struct CommandPage {
    int id;
    const char *page;
};
constexpr CommandPage COMMAND_PAGES[] = {{32934, "layout"}, {32935, "shortcuts"}};
struct MenuPage {
    const char *menu, *page;
};
// The menu texts are spelled as in the command table, ampersand included, and are compared as
// beginnings, so commands in a submenu such as "View/..." find the page of their top menu.
constexpr MenuPage MENU_PAGES[] = {
    {"&File", "media"}, {"Atari", "settings#atari"}, {"Input", "keyboard"}, {"View", "settings#window"},
    {"Sound", "settings#sound"}, {"Misc", "settings"},
};

QString templatePage(int templateId)
{
    for (const TemplatePage &t : TEMPLATE_PAGES)
        if (t.templateId == templateId)
            return t.page;
    return "index";
}

QString commandPage(int id)
{
    for (const CommandPage &c : COMMAND_PAGES)
        if (c.id == id)
            return c.page;
    // A command that is unknown or has no menu falls through to the contents, as does one whose
    // menu is not in MENU_PAGES.
    if (const Command *c = FindCommand(id); c && c->menu)
        for (const MenuPage &m : MENU_PAGES)
            if (QString(c->menu).startsWith(m.menu))
                return m.page;
    return "index";
}

} // namespace

QString HELP_PageFor(const QString &title)
{
    const DialogHelp *help = DLGHELP_Find(title);
    // A dialog known to DLGHELP_Find but missing from TEMPLATE_PAGES gets the contents page; the
    // empty string is kept for dialogs without help.
    return help ? templatePage(help->templateId) : QString();
}

QString HELP_PageForTopic(int topic)
{
    // The ranges are tested from the highest base down, since a control topic would also pass the
    // lower tests. A dialog topic of 0x2008C, for example, is 0x20000 + 140 and gives
    // "media#disks".
    if (topic >= DLGHELP_CONTROL_TOPIC) {
        // A control's topic: the page of the dialog it is in.
        const QWidget *dialog = QApplication::activeModalWidget();
        const QString page = dialog ? HELP_PageFor(dialog->windowTitle()) : QString();
        return page.isEmpty() ? QString("index") : page;
    }
    if (topic >= DLGHELP_DIALOG_TOPIC)
        return templatePage(topic - DLGHELP_DIALOG_TOPIC);
    if (topic >= CMD_HELP_TOPIC_BASE)
        return commandPage(topic - CMD_HELP_TOPIC_BASE);
    return "index";
}

void HELP_ShowTopic(int topic) { HELP_Show(HELP_PageForTopic(topic)); }

namespace {

// Every dialog as it is first shown: wide enough for its whole title (the
// window manager cuts a long one short otherwise), and its help attached.
class DialogWatcher : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Installed on the application, the filter sees the events of its objects in general, so
        // the cheap type tests come first. The "prepared" property marks a dialog at its first
        // Show, so that showing it again changes nothing.
        if (event->type() == QEvent::Show && watched->isWidgetType())
            if (auto *dialog = qobject_cast<QDialog *>(watched); dialog && !dialog->property("prepared").isValid()) {
                dialog->setProperty("prepared", true);
                HELP_FitTitle(*dialog);
                HELP_Attach(*dialog);
            }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void HELP_FitTitle(QDialog &dialog)
{
    // The title bar's font is the desktop's; the dialog's font with room for
    // the buttons and icon of the frame is near enough.
    const int needed = dialog.fontMetrics().horizontalAdvance(dialog.windowTitle()) + 150;
    // The minimum is raised when neither it nor the natural width of the layout already has room
    // for the title.
    if (dialog.minimumWidth() < needed && dialog.sizeHint().width() < needed)
        dialog.setMinimumWidth(needed);
}

void HELP_WatchDialogs()
{
    static DialogWatcher *watcher = nullptr;
    // Repeated calls install nothing more, and a call before the application object exists does
    // nothing and can be made again later. The application owns the watcher.
    if (!watcher && qApp) {
        watcher = new DialogWatcher(qApp);
        qApp->installEventFilter(watcher);
    }
}

void HELP_Attach(QDialog &dialog)
{
    const QString page = HELP_PageFor(dialog.windowTitle());
    // The "helpPage" property doubles as the mark of a dialog already served, so a second call
    // adds no second button.
    if (page.isEmpty() || dialog.property("helpPage").isValid())
        return;
    dialog.setProperty("helpPage", page);
    // A dialog without a button box keeps the property but gets no button.
    if (auto *box = dialog.findChild<QDialogButtonBox *>()) {
        QPushButton *help = box->addButton(QDialogButtonBox::Help);
        help->setObjectName("help");
        QObject::connect(help, &QPushButton::clicked, &dialog, [page] { HELP_Show(page); });
    }
}

QString HELP_ShortcutsHtml()
{
    QString html = "<html><head><title>Keyboard shortcuts</title></head><body><h1>Keyboard shortcuts</h1>"
                   "<p>Every menu command that has a key. Keys the Atari itself reads are on the "
                   "<a href=\"keyboard.html\">keyboard</a> page.</p><table cellpadding=\"3\">"
                   "<tr><th align=\"left\">Keys</th><th align=\"left\">Command</th></tr>";
    for (std::size_t i = 0; i < COMMAND_COUNT; i++) {
        const Command &c = COMMANDS[i];
        const QString text = c.text ? QString::fromUtf8(c.text) : QString();
        // The key comes from accel where there is one, else from the part of the menu text after
        // the tab. A command with neither is left out of the page.
        const QString keys = c.accel ? QString(c.accel) : text.section('\t', 1);
        if (keys.isEmpty())
            continue;
        QString where = c.menu ? QString(c.menu) : QString();
        QStringList path;
        for (const QString &part : where.split('/', Qt::SkipEmptyParts))
            path << plainMenuText(part);
        if (c.text)
            path << plainMenuText(text);
        // A command with menu text is shown by its path, such as "View > Zoom"; one without is
        // named by the string with the command's number, or left blank if there is none.
        const QString name = c.text ? path.join(" > ") : QString(STRINGS_Get(c.id) ? STRINGS_Get(c.id) : "");
        // Escaping keeps keys and names with "<" or "&" from being read as markup. Both values go
        // into one arg call, so a "%2" inside the first is not replaced.
        html += QString("<tr><td><b>%1</b></td><td>%2</td></tr>").arg(keys.toHtmlEscaped(), name.toHtmlEscaped());
    }
    return html + "</table></body></html>";
}

void HELP_Show(const QString &page)
{
    if (!s.window)
        build();
    // "media#disks" becomes the file "media.html" with the fragment "disks". An unknown name opens
    // index.html, with whatever anchor was given.
    const QString name = page.section('#', 0, 0);
    const QString anchor = page.section('#', 1);
    const QString file = (knownPage(name) ? name : QString("index")) + ".html";
    QUrl url(file);
    if (!anchor.isEmpty())
        url.setFragment(anchor);
    s.browser->setSource(url);
    s.window->show();
    s.window->raise();
    s.window->activateWindow();
}

QString HELP_CurrentPage()
{
    if (!s.window || !s.window->isVisible())
        return {};
    // The file name has no fragment, so "media.html#disks" is reported as "media".
    return s.browser->source().fileName().section('.', 0, 0);
}

QTextBrowser *HELP_Browser() { return s.browser; }
