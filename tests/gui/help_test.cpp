// The help window: every shipped page and its links, the pages made from
// the command table, F1 in the main window and the dialogs' help.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QLabel>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QTextDocument>
#include <QtTest/QTest>
#include <filesystem>
#include <functional>
#include <memory>

#include "appicon.h"
#include "commands.h"
#include "emuloop.h"
#include "frontend_settings.h"
#include "flags.h"
#include "guisupport.h"
#include "help.h"
#include "inputdialogs.h"
#include "mainframe.h"
#include "messages.h"
#include "optiondialogs.h"

namespace {

class HelpTest : public testing::Test {
protected:
    // The order matters: the settings are made fresh before the main frame is built, so the window
    // starts from them and not from what an earlier test left. The message hook is also in place
    // by then, so a message raised while the frame is built has an answer.
    void SetUp() override
    {
        GuiTest_FreshSettings(testing::UnitTest::GetInstance()->current_test_info()->name());
        // Adds the mute bit with |= so the other sound bits keep the values they got from the
        // fresh settings.
        g_soundState |= SOUND_MUTE;
        MSG_answerHook = GuiTest_Answer;
        frame = std::make_unique<CMainFrame>();
        CMD_helpHook = HELP_ShowTopic;
    }
    void TearDown() override
    {
        // The frame goes first, while the message hook is still set, so a message raised during
        // its destruction still finds it.
        frame.reset();
        MSG_answerHook = nullptr;
        // Tests leave their own lambda in this hook; clearing it keeps one test's answer out of
        // the next.
        OPT_dialogHook = nullptr;
    }
    std::unique_ptr<CMainFrame> frame;
};

// Needs a help window that has been shown before: HELP_Browser() can be null until then, and it is
// dereferenced here without a check.
QString shownText() { return HELP_Browser()->toPlainText(); }

} // namespace

TEST_F(HelpTest, EveryPageOpensAndItsLinksLeadToPages)
{
    // The expected page differs from the requested one in two cases: an anchor is cut off, so
    // "settings#graphics" is the page "settings", and an unknown name falls back to "index".
    struct Case { const char *page, *expectPage, *mustSay; } cases[] = {
        {"index", "index", "Getting started"},
        {"start", "start", "Autoboot image"},
        {"keyboard", "keyboard", "KP0"},
        {"layout", "layout", "Keyboard layout"},
        {"media", "media", "Attach cartridge"},
        {"settings#graphics", "settings", "Whole multiples"},
        {"monitor", "monitor", "HISTORY"},
        {"shortcuts", "shortcuts", "Alt+Enter"},
        {"no such page", "index", "Getting started"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        HELP_Show(c.page);
        EXPECT_EQ(HELP_CurrentPage().toStdString(), c.expectPage);
        EXPECT_TRUE(shownText().contains(c.mustSay)) << shownText().left(200).toStdString();
        // Every link names a page that is there (or is the web).
        const QString html = HELP_Browser()->document()->toHtml();
        // The capture stops at a quote or a #, so "settings.html#graphics" would give
        // "settings.html", while a link within the page gives an empty string and is skipped
        // below.
        QRegularExpression href("href=\"([^\"#]*)");
        // Walks the copy of the HTML taken above, because following a link replaces the browser's
        // document.
        for (auto m = href.globalMatch(html); m.hasNext();) {
            const QString target = m.next().captured(1);
            if (target.isEmpty() || target.startsWith("http"))
                continue;
            // Follows the link as a click would. Comparing the page name with the link's target
            // also catches a link that opens some page, but not the one it names.
            HELP_Browser()->setSource(QUrl(target));
            EXPECT_FALSE(shownText().isEmpty()) << target.toStdString();
            EXPECT_EQ((HELP_CurrentPage() + ".html").toStdString(), target.toStdString());
            // Returns to the page under test, so that every link is followed from there and not
            // from the page opened last.
            HELP_Show(c.page);
        }
    }
    // The keyboard picture is drawn for the layout page.
    HELP_Show("layout");
    // Asks the browser for the picture directly. A variant that holds no image converts to a null
    // QImage of width 0, so the size checks also catch a missing picture.
    const QImage picture =
        HELP_Browser()->loadResource(QTextDocument::ImageResource, QUrl("keyboard.png")).value<QImage>();
    EXPECT_GT(picture.width(), 600);
    EXPECT_GT(picture.height(), 250);
}

TEST_F(HelpTest, ShortcutsPageListsEveryKeyOfTheCommandTable)
{
    const QString html = HELP_ShortcutsHtml();
    int keys = 0;
    for (std::size_t i = 0; i < COMMAND_COUNT; i++) {
        const Command &c = COMMANDS[i];
        // The key is the accelerator if the command has one, otherwise whatever follows the tab in
        // its menu text. A null text or one without a tab gives an empty key, and the command is
        // skipped.
        const QString key = c.accel ? QString(c.accel) : QString::fromUtf8(c.text ? c.text : "").section('\t', 1);
        if (key.isEmpty())
            continue;
        keys++;
        EXPECT_TRUE(html.contains("<b>" + key.toHtmlEscaped() + "</b>")) << c.id << " " << key.toStdString();
    }
    // Without this count the test would pass if the loop found no keys at all.
    EXPECT_GT(keys, 20);
    EXPECT_TRUE(html.contains("Atari &gt; Reset &gt; Cold")) << "the menu path, without mnemonics";
    // This is how the menu text "&Cold" would look if it were escaped with its mnemonic still in
    // it.
    EXPECT_FALSE(html.contains("&amp;Cold"));
}

TEST_F(HelpTest, F1OpensHelpUnlessTheArrowsUseIt)
{
    frame->show();
    frame->activateWindow();
    // Qt ties keyboard shortcuts to the active window, so without one the key presses below would
    // prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    frame->view()->setFocus();
    // The help window may still be open from an earlier test in the same process. The empty page
    // name expected below depends on its being closed.
    if (HELP_Browser())
        HELP_Browser()->window()->close();
    g_inputKeyArrowsMode = 2;
    QTest::keyClick(frame->view(), Qt::Key_F1);
    EXPECT_EQ(HELP_CurrentPage(), "") << "F1 is the Atari's up arrow here";
    g_inputKeyArrowsMode = 1;
    QTest::keyClick(frame->view(), Qt::Key_F1);
    EXPECT_EQ(HELP_CurrentPage(), "index");
    HELP_Browser()->window()->close();
}

TEST_F(HelpTest, DialogsHelpButtonOpensItsPage)
{
    struct Case { const char *title, *page; } cases[] = {
        {"Graphics Options", "settings"}, {"Keyboard Options", "keyboard"}, {"Drive Selections", "media"},
        {"Configure Keyset A", "settings"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        QDialog dialog;
        dialog.setWindowTitle(c.title);
        // The dialog is the parent and deletes the box, so the raw new needs no matching delete.
        new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
        // Stands in for the user: it looks up the button by its object name, clicks it and rejects
        // the dialog. EXPECT_NE does not stop the lambda, hence the separate test before the
        // click.
        OPT_dialogHook = [](QDialog &d) {
            auto *help = d.findChild<QAbstractButton *>("help");
            EXPECT_NE(help, nullptr);
            if (help)
                help->click();
            return static_cast<int>(QDialog::Rejected);
        };
        DLG_Run(dialog, OPT_dialogHook);
        // The page is read after the dialog has ended, so the help window has to outlive it.
        EXPECT_EQ(HELP_CurrentPage().toStdString(), c.page);
        HELP_Browser()->window()->close();
    }
    // A dialog without a page gets no button.
    QDialog plain;
    // Has the same button box as the dialogs above, so only the title can account for the missing
    // button.
    plain.setWindowTitle("Log File");
    new QDialogButtonBox(QDialogButtonBox::Ok, &plain);
    OPT_dialogHook = [](QDialog &d) {
        EXPECT_EQ(d.findChild<QAbstractButton *>("help"), nullptr);
        return static_cast<int>(QDialog::Rejected);
    };
    DLG_Run(plain, OPT_dialogHook);
}

TEST_F(HelpTest, DialogLabelsUseTheirMnemonicsAndTitlesFit)
{
    // Functions rather than finished dialogs, so each dialog is built on its turn and destroyed
    // before the next one.
    const std::function<QDialog *()> makers[] = {
        [] { return new CSoundDlg; },    [] { return new CPerformanceDlg; }, [] { return new CSettingsDlg; },
        [] { return new CGraphicsDlg; }, [] { return new CPaletteDlg; },     [] { return new CJoystickDlg; },
        [] { return new CKeyboardDlg; }, [] { return new CMouseDlg; },
    };
    for (const auto &make : makers) {
        std::unique_ptr<QDialog> dialog(make());
        SCOPED_TRACE(dialog->windowTitle().toStdString());
        for (QLabel *label : dialog->findChildren<QLabel *>()) {
            const QString text = label->text();
            // A single & marks a mnemonic, which only a label with a buddy shows as one.
            if (text.contains(QRegularExpression("&[^&]"))) {
                EXPECT_NE(label->buddy(), nullptr) << text.toStdString() << " shows its & literally";
            }
            EXPECT_FALSE(text.contains("assigment")) << text.toStdString();
        }
        // The dialog is rejected at once; it is run only so that its width is measured after
        // DLG_Run has had it.
        OPT_dialogHook = [](QDialog &) { return static_cast<int>(QDialog::Rejected); };
        DLG_Run(*dialog, OPT_dialogHook);
        // The larger of the minimum and the preferred width has to hold the title plus 150 pixels:
        // a title 200 pixels wide needs at least 350.
        EXPECT_GE(std::max(dialog->minimumWidth(), dialog->sizeHint().width()),
                  dialog->fontMetrics().horizontalAdvance(dialog->windowTitle()) + 150)
            << "room for the whole title";
    }
    // Options that mean nothing on Linux are not shown; their bits stay bound.
    CGraphicsDlg graphics;
    EXPECT_EQ(graphics.findChild<QCheckBox *>("1096")->text().toStdString(), "Draw in &software (no OpenGL)");
    CKeyboardDlg keyboard;
    // The dialog is never shown here, so isVisible() would be false for every child. isHidden() is
    // true only for a box that was hidden explicitly.
    EXPECT_TRUE(keyboard.findChild<QCheckBox *>("1303")->isHidden()) << "Ctrl+Esc";
    EXPECT_EQ(keyboard.findChild<QCheckBox *>("1302")->text().toStdString(), "Use the &desktop's key repeat rate");
}

TEST_F(HelpTest, ExclusiveMenuChoicesAreRadioItems)
{
    struct Case { int id; bool exclusive; } cases[] = {
        {32806, true},  // machine type
        {32813, true},  // memory size
        {32823, true},  // video system
        {32857, true},  // stretching
        {33071, true},  // scaling
        {33074, true},  // smooth pixels, a set of its own
        {32853, false}, // drive activity: a toggle
        {32875, false}, // mute
    };
    for (const Case &c : cases) {
        QAction *a = frame->action(c.id);
        ASSERT_NE(a, nullptr) << c.id;
        // An action without a group counts as not exclusive; the null test has to come first.
        EXPECT_EQ(a->actionGroup() != nullptr && a->actionGroup()->isExclusive(), c.exclusive) << c.id;
    }
    // In one shared exclusive group, choosing a smoothing would uncheck the scaling.
    EXPECT_NE(frame->action(33071)->actionGroup(), frame->action(33074)->actionGroup())
        << "scaling and smoothing are two choices";
    EXPECT_EQ(frame->action(32806)->actionGroup(), frame->action(32809)->actionGroup());
}

TEST_F(HelpTest, IconOnTheWindowAndInstalledBesideTheDesktopEntries)
{
    EXPECT_FALSE(frame->windowIcon().isNull());
    const QImage small = APPICON_Draw(16), large = APPICON_Draw(256);
    EXPECT_EQ(small.size(), QSize(16, 16));
    // A QRgb holds alpha in its top byte, so the shift leaves only that; the colour checks below
    // mask it out instead.
    EXPECT_EQ(large.pixel(4, 4) >> 24, 0u) << "transparent outside the rounded square";
    EXPECT_EQ(large.pixel(128, 50) & 0xFFFFFF, 0xF0F0F0u) << "the T";
    EXPECT_EQ(large.pixel(30, 150) & 0xFFFFFF, 0xE04020u) << "the first stripe";

    const std::string home = std::string(TANDIVO_GUI_TEST_DIR) + "/icon-home";
    // Removes what an earlier run installed, so the files found below can only come from this one.
    std::filesystem::remove_all(home);
    ASSERT_TRUE(APPICON_Install(home));
    for (int size : {16, 32, 48, 256}) {
        // arg() replaces both %1 marks, giving for example "16x16". A file that is missing or
        // unreadable loads as a null image of size 0 by 0 and fails the check.
        const QImage png(QString::fromStdString(home) + QString("/icons/hicolor/%1x%1/apps/tandivo.png").arg(size));
        EXPECT_EQ(png.size(), QSize(size, size)) << size;
    }
    QFile svg(QString::fromStdString(home) + "/icons/hicolor/scalable/apps/tandivo.svg");
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    EXPECT_TRUE(svg.readAll().contains("<svg"));
    EXPECT_TRUE(APPICON_Install(home)) << "installing again replaces the files";
}
