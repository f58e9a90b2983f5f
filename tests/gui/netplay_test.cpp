// Network play in the window: the game dialog, the machine prepared for a
// game and given back, the network-play lock and the status pane.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

#include "atari.h"
#include "cartridge.h"
#include "commands.h"
#include "emuloop.h"
#include "guisupport.h"
#include "hostsettings.h"
#include "mainframe.h"
#include "messages.h"
#include "netplay.h"
#include "netplaydialog.h"
#include "settings.h"
#include "sio.h"
#include "testsupport.h"

namespace {

class NetPlayWindow : public testing::Test {
protected:
    void SetUp() override
    {
        GuiTest_FreshSettings(testing::UnitTest::GetInstance()->current_test_info()->name());
        g_soundState |= SOUND_MUTE;
        HostSettings_Apply();
        MSG_answerHook = GuiTest_Answer;
        frame = std::make_unique<CMainFrame>();
        ASSERT_TRUE(GuiTest_StartMachine());
        frame->StartEmulation();
        dir = testsupport::TempDir();
    }
    void TearDown() override
    {
        // The order matters: the network game ends first, the media are removed through EMU_Call
        // while the window still exists, and the hook goes last, so that a message raised while
        // the window is destroyed is still answered.
        ShutdownNetworkPlay();
        EMU_Call([] {
            SIO_DetachAll();
            CART_Remove();
        });
        frame.reset();
        MSG_answerHook = nullptr;
    }

    // A blank single-density disk and an 8 KB standard cartridge.
    void attachDiskAndCartridge()
    {
        // resize fills up with zeros, so the protect byte 15 is 0 and the drive comes up
        // Read/Write, which the tape test needs to see drive one change. In the cartridge header
        // the four bytes after CART hold the type, high byte first: 1.
        std::vector<uint8_t> atr = {0x96, 0x02, 0x80, 0x16, 0x80, 0x00};
        atr.resize(16 + 720 * 128);
        disk = testsupport::WriteFile(dir, "racer.atr", atr);
        std::vector<uint8_t> cart = {'C', 'A', 'R', 'T', 0, 0, 0, 1};
        cart.resize(16 + 8192);
        cartridge = testsupport::WriteFile(dir, "shooter.car", cart);
        EMU_Call([this] {
            ASSERT_TRUE(SIO_AttachImage(1, disk.c_str(), false));
            ASSERT_EQ(CART_Insert(cartridge.c_str()), 0);
        });
    }

    std::unique_ptr<CMainFrame> frame;
    std::string dir, disk, cartridge;
};

TEST_F(NetPlayWindow, GameDialogOffersWhatIsAttached)
{
    const Command *c = FindCommand(32904);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->text, "&Network game...");
    EXPECT_STREQ(c->menu, "Input");
    {
        // The inner block ends this dialog before the media are attached, and a new one is then
        // built for them. With nothing attached the list holds a single placeholder, and both the
        // list and Connect are disabled.
        CKailleraDlg dialog(frame.get());
        EXPECT_EQ(dialog.medium->count(), 1);
        EXPECT_EQ(dialog.medium->currentText().toStdString(), "No image");
        EXPECT_FALSE(dialog.medium->isEnabled());
        EXPECT_EQ(dialog.name->text().toStdString(), "To play a game attach the game image first!");
        EXPECT_FALSE(dialog.connectButton->isEnabled());
    }
    attachDiskAndCartridge();
    CKailleraDlg dialog(frame.get());
    ASSERT_EQ(dialog.medium->count(), 2);
    EXPECT_EQ(dialog.medium->itemText(0).toStdString(), "Cartridge image");
    EXPECT_EQ(dialog.medium->itemText(1).toStdString(), "Disk image");
    EXPECT_TRUE(dialog.medium->isEnabled());
    // The cartridge comes first and is preselected. Its file name is shown without folder and
    // extension: shooter.car becomes shooter.
    EXPECT_EQ(dialog.name->text().toStdString(), "shooter");
    dialog.medium->setCurrentIndex(1);
    EXPECT_EQ(dialog.name->text().toStdString(), "racer");
    EXPECT_EQ(dialog.chosenKind(), NETGAME_DISK);
    EXPECT_TRUE(dialog.connectButton->isEnabled());
    EXPECT_FALSE(dialog.frameSkip->isEnabled()) << "frame skip follows its check box";
    dialog.skipFrames->setChecked(true);
    EXPECT_TRUE(dialog.frameSkip->isEnabled());
}

TEST_F(NetPlayWindow, DiskGameRemovesTheCartridgeAndGivesItBack)
{
    attachDiskAndCartridge();
    // Stands for a setting the user had before the game: Prepare clears it, and Restore has to
    // bring it back together with the cartridge.
    g_miscState |= MISC_NO_COLLISIONS;
    HostSettings_Apply();
    NETDLG_Prepare(*frame, NETGAME_DISK);
    EXPECT_EQ(CART_type, CART_NONE) << "the cartridge would boot before the disk";
    EXPECT_EQ(SIO_filename[0], disk);
    EXPECT_FALSE(g_miscState & MISC_NO_COLLISIONS);
    NETDLG_Restore(*frame);
    EXPECT_NE(CART_type, CART_NONE);
    EXPECT_EQ(CART_path, cartridge);
    EXPECT_TRUE(g_miscState & MISC_NO_COLLISIONS);
    EXPECT_NE(GuiTest_SettingsText().find("miscState"), std::string::npos);
}

TEST_F(NetPlayWindow, TapeGameTakesDriveOneOutUntilTheEnd)
{
    attachDiskAndCartridge();
    // No tape is attached; the kind passed in is enough. Drive one was Read/Write before, so a
    // different status proves that it was taken out.
    NETDLG_Prepare(*frame, NETGAME_TAPE);
    EXPECT_NE(SIO_status[0], SIO_READ_WRITE);
    EXPECT_TRUE(Morvante_bootTape);
    EXPECT_EQ(CART_type, CART_NONE);
    NETDLG_Restore(*frame);
    EXPECT_EQ(SIO_filename[0], disk);
    EXPECT_FALSE(Morvante_bootTape);
}

TEST_F(NetPlayWindow, LockGreysTheMachineCommandsAndThePaneFollows)
{
    frame->tray()->refreshPanes();
    // Finds the pane by the start of its tooltip. When no child matches it returns an empty
    // string, so the comparison fails with a readable difference and no null pointer is used.
    auto pane = [&] {
        for (QObject *child : frame->tray()->children())
            if (auto *w = qobject_cast<QWidget *>(child); w && w->toolTip().startsWith("Network game"))
                return w->toolTip().toStdString();
        return std::string();
    };
    EXPECT_EQ(pane(), "Network game: Inactive");
    const bool patch = Morvante_sioPatch;
    ASSERT_TRUE(StartNetworkPlay(NetPlayOptions{}));
    // Commands and panes are refreshed by hand after each start and stop, so that the checks see
    // the new state.
    frame->UpdateCommands();
    frame->tray()->refreshPanes();
    EXPECT_EQ(pane(), "Network game: Preparing...");
    // The command must refuse to run, not merely look grey, so the patch setting is compared too.
    // After the shutdown the same command runs and flips it.
    EXPECT_FALSE(frame->RunCommand(32829)) << "SIO patch is no-net";
    EXPECT_EQ(Morvante_sioPatch, patch);
    EXPECT_FALSE(frame->action(32829)->isEnabled());
    EXPECT_FALSE(frame->action(32904)->isEnabled()) << "network play is already active";
    EXPECT_TRUE(frame->action(32827)->isEnabled()) << "full speed still works";
    ShutdownNetworkPlay();
    frame->UpdateCommands();
    frame->tray()->refreshPanes();
    EXPECT_EQ(pane(), "Network game: Inactive");
    EXPECT_TRUE(frame->RunCommand(32829));
    EXPECT_NE(Morvante_sioPatch, patch);
}

} // namespace
