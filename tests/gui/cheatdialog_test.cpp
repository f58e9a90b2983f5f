// The cheat dialog: Memo and Search rows, enable rules, locks reaching the
// frame step, Cancel restoring the trainer, trainer files and their
// messages, and the collision switches reaching GTIA.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <cstring>
#include <functional>
#include <memory>

#include "atari.h"
#include "cheatdialog.h"
#include "commands.h"
#include "emuloop.h"
#include "gtia.h"
#include "guisupport.h"
#include "hostsettings.h"
#include "mainframe.h"
#include "memory.h"
#include "messages.h"
#include "profile.h"
#include "settings.h"

namespace {

// Puts the bytes under the given name in the test folder and returns the full path, which the
// tests hand to GuiTest_chosenFile as the user's choice.
std::string writeBytes(const std::string &name, const std::vector<uint8_t> &bytes)
{
    const std::string path = std::string(TANDIVO_GUI_TEST_DIR) + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

// Builds a trainer file in memory with memo value 4, search value 5 and lock value 9. The three
// differ so that a load which mixes up the fields shows in the spin boxes.
std::vector<uint8_t> trainerBytes(uint32_t lockSwitch, std::vector<uint32_t> addresses)
{
    TrainerFile f{4, 5, 9, lockSwitch != 0, std::move(addresses)};
    return TRAINER_FileBytes(f);
}

// Reads the value back from the settings file and not from the program's variables, so a test can
// tell that OK saved the choice as well as applying it.
int setting(const char *key)
{
    int value = -1;
    Profile_GetInt(Settings_FilePath().c_str(), SETTINGS_SECTION, key, value);
    return value;
}

// Gives each test fresh settings, a zeroed trainer memory and hooks that stand in for message
// boxes and file dialogs. Messages collect in GuiTest_asked, the reply comes from GuiTest_answer
// and the picked file from GuiTest_chosenFile, so no test waits for a user.
class CheatDialog : public testing::Test {
protected:
    void SetUp() override
    {
        GuiTest_FreshSettings(testing::UnitTest::GetInstance()->current_test_info()->name());
        GuiTest_asked.clear();
        GuiTest_chosenFile.clear();
        GuiTest_answer = MSG_OK;
        MSG_answerHook = GuiTest_Answer;
        CMD_fileDialogHook = GuiTest_ChooseFile;
        std::memset(mem.get(), 0, TRAINER_MEMORY_SIZE);
    }
    void TearDown() override
    {
        MSG_answerHook = nullptr;
        CMD_fileDialogHook = nullptr;
        // Set by CheatCommand::run below and cleared here for both fixtures, so a script cannot
        // drive the dialog of a later test.
        CHEAT_execHook = nullptr;
    }
    static QStringList rowTexts(const CCheatDlg &d)
    {
        QStringList out;
        for (int i = 0; i < d.rows->count(); i++)
            out << d.rows->item(i)->text();
        return out;
    }
    std::unique_ptr<uint8_t[]> mem{new uint8_t[TRAINER_MEMORY_SIZE]};
    // Must stay declared after mem: members are initialised in declaration order, and the trainer
    // is built on the pointer mem already owns.
    TrainerState trainer{mem.get()};
};

TEST_F(CheatDialog, MemoThenSearchShowsTheChangedCounter)
{
    // Both cells hold 3 when Memo runs, so both are candidates. Only $0700 then drops to 2, and
    // the search for 2 leaves that one address, 7 x 256 = 1792.
    mem[0x0600] = mem[0x0700] = 3;
    CCheatDlg d(trainer, nullptr);
    EXPECT_EQ(d.windowTitle(), "Cheat Options");
    EXPECT_FALSE(d.searchButton->isEnabled()) << "no memo list yet";
    d.memoValue->setValue(3);
    d.memoButton->click();
    EXPECT_EQ(d.rows->count(), 0) << "Memo leaves no rows";
    EXPECT_TRUE(d.searchButton->isEnabled());
    EXPECT_FALSE(d.rows->isEnabled());
    mem[0x0700] = 2;
    d.searchValue->setValue(2);
    d.searchButton->click();
    EXPECT_EQ(rowTexts(d), QStringList{"$0700 (01792)"});
    EXPECT_TRUE(d.rows->isEnabled());
    EXPECT_TRUE(d.changed());
    EXPECT_EQ(d.rows->font().family(), "Courier New");
}

TEST_F(CheatDialog, EnableRulesFollowTheRowsAndTheSwitches)
{
    // The addresses come without the lock mark, so both rows start unchecked and the lock and save
    // controls have nothing to work on.
    trainer.Load({0x0600, 0x0700});
    CCheatDlg d(trainer, nullptr);
    EXPECT_FALSE(d.lockIn->isEnabled());
    EXPECT_FALSE(d.saveButton->isEnabled());
    EXPECT_FALSE(d.searchButton->isEnabled()) << "a Load leaves no memo list";
    EXPECT_FALSE(d.changed()) << "filling the rows is no change";
    d.rows->item(1)->setCheckState(Qt::Checked);
    EXPECT_TRUE(d.changed());
    EXPECT_TRUE(d.lockIn->isEnabled());
    EXPECT_TRUE(d.saveButton->isEnabled());
    EXPECT_FALSE(d.lockValue->isEnabled()) << "until Lock in is set";
    d.lockIn->setChecked(true);
    EXPECT_TRUE(d.lockValue->isEnabled());

    for (QCheckBox *kind : d.collisionKinds)
        EXPECT_FALSE(kind->isEnabled());
    d.noCollisions->setChecked(true);
    for (QCheckBox *kind : d.collisionKinds)
        EXPECT_TRUE(kind->isEnabled());

    CHEAT_networkPlay = [] { return true; };
    // The hook is a plain function and sends no signal when it is replaced. Changing a row is what
    // makes the dialog work out its enable rules again.
    d.rows->item(0)->setCheckState(Qt::Checked);
    EXPECT_FALSE(d.memoButton->isEnabled());
    EXPECT_FALSE(d.loadButton->isEnabled());
    EXPECT_FALSE(d.noCollisions->isEnabled());
    // The hook is global and outlives the dialog, so network play has to be answered with no again
    // for the tests that follow.
    CHEAT_networkPlay = [] { return false; };
}

// The mask has one bit for each kind, 1 << index: kinds 2 and 3 give 4 + 8 = 12. The last case
// leaves the main switch off and still expects 15, so the chosen kinds are kept apart from whether
// the cheat is on.
TEST_F(CheatDialog, CollisionSwitchesReachGtiaAtOk)
{
    struct Case {
        const char *name;
        bool disable;
        std::vector<int> kinds;
        int mask;
    } cases[] = {
        {"PlayerPlayerOnly", true, {0}, 1},
        {"MissileKinds", true, {2, 3}, 12},
        {"AllKindsSwitchedOffAgain", false, {0, 1, 2, 3}, 15},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with the switch off in the variable, the settings file and GTIA, so a
        // result cannot be left over from the case before.
        g_miscState &= ~MISC_NO_COLLISIONS;
        HostSettings_Apply();
        WriteSettingInt(SettingId::miscState, g_miscState);
        Settings_ApplyMiscState();
        GTIA_collisionCheatMask = 0;
        CCheatDlg d(trainer, nullptr);
        d.noCollisions->setChecked(c.disable);
        // setChecked works on a disabled box too, which the last case needs because its main
        // switch stays off.
        for (int k : c.kinds)
            d.collisionKinds[k]->setChecked(true);
        d.accept();
        EXPECT_EQ(GTIA_collisionCheat, c.disable);
        EXPECT_EQ(GTIA_collisionCheatMask, c.mask);
        EXPECT_EQ(setting("miscCheatCollisions"), c.mask);
        EXPECT_EQ((setting("miscState") & MISC_NO_COLLISIONS) != 0, c.disable);
    }
}

TEST_F(CheatDialog, LoadReportsEveryBadFileAndChangesNothing)
{
    std::vector<uint8_t> wrongMagic = trainerBytes(1, {0x80000600});
    // Each copy is spoiled in one place: a letter of the magic, the version byte, or the last
    // byte, which leaves the final address incomplete. The first two earn a message of their own
    // before the general one, the others only the general one.
    wrongMagic[1] = '9';
    std::vector<uint8_t> oldVersion = trainerBytes(1, {0x80000600});
    oldVersion[3] = 0;
    std::vector<uint8_t> cut = trainerBytes(1, {0x80000600});
    cut.pop_back();
    struct Case {
        const char *name;
        std::string path;
        std::vector<std::string> messages;
    } cases[] = {
        {"WrongMagic", writeBytes("magic.a8t", wrongMagic),
         {"Not an Atari trainer information file.", "Read trainer information file failed."}},
        {"OldVersion", writeBytes("old.a8t", oldVersion),
         {"Incorrect/old version of trainer information file.", "Read trainer information file failed."}},
        {"Short", writeBytes("short.a8t", cut), {"Read trainer information file failed."}},
        {"Missing", std::string(TANDIVO_GUI_TEST_DIR) + "/none.a8t", {"Read trainer information file failed."}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GuiTest_asked.clear();
        // Starts from a locked address, so a failed load that cleared or replaced the list would
        // show in the comparison with the copy taken next.
        trainer.Load({0x0700 | TRAINER_LOCK_MARK});
        const TrainerState before = trainer;
        CCheatDlg d(trainer, nullptr);
        GuiTest_chosenFile = c.path;
        d.loadButton->click();
        EXPECT_EQ(GuiTest_asked, c.messages);
        EXPECT_TRUE(trainer == before);
        EXPECT_FALSE(d.changed());
        EXPECT_FALSE(d.lockIn->isChecked());
    }
}

TEST_F(CheatDialog, ALoadedLockSwitchReachesMiscStateAtOk)
{
    // $12345 lies beyond the 64 KB address space and is dropped, while $0600 = 1536 stays. The
    // file's lock switch is on, so the load has to tick Lock in as well as the row.
    GuiTest_chosenFile = writeBytes("game.a8t", trainerBytes(1, {0x12345 | TRAINER_LOCK_MARK, 0x0600 | TRAINER_LOCK_MARK}));
    CCheatDlg d(trainer, nullptr);
    d.loadButton->click();
    EXPECT_TRUE(GuiTest_asked.empty());
    EXPECT_EQ(rowTexts(d), QStringList{"$0600 (01536)"}) << "$12345 is dropped";
    EXPECT_EQ(d.rows->item(0)->checkState(), Qt::Checked);
    EXPECT_TRUE(d.lockIn->isChecked());
    EXPECT_EQ(d.memoValue->value(), 4);
    EXPECT_EQ(d.searchValue->value(), 5);
    EXPECT_EQ(d.lockValue->value(), 9);
    EXPECT_FALSE(d.searchButton->isEnabled());
    d.accept();
    EXPECT_TRUE(g_miscState & MISC_TRAINER_LOCK);
    EXPECT_EQ(setting("miscState") & MISC_TRAINER_LOCK, MISC_TRAINER_LOCK);
    EXPECT_EQ(setting("miscCheatLock"), 9);
    EXPECT_EQ(setting("miscCheatMemo"), 4);
    EXPECT_EQ(trainer.LockedAddresses(), std::vector<uint32_t>{0x0600});
    EXPECT_EQ(trainer.lockCount, 1);
}

TEST_F(CheatDialog, SaveWritesTheCheckedRowsAndReportsAFailure)
{
    // Three rows with the first and last checked: the file must hold these two with their lock
    // marks and leave out $0700. Lock in is never ticked, so lockOn is read back as false although
    // a lock value is stored.
    trainer.Load({0x0600, 0x0700, 0x0800});
    CCheatDlg d(trainer, nullptr);
    d.rows->item(0)->setCheckState(Qt::Checked);
    d.rows->item(2)->setCheckState(Qt::Checked);
    d.lockValue->setValue(7);
    GuiTest_chosenFile = std::string(TANDIVO_GUI_TEST_DIR) + "/saved.a8t";
    d.saveButton->click();
    EXPECT_TRUE(GuiTest_asked.empty());
    TrainerFile back;
    ASSERT_EQ(TRAINER_ReadFile(GuiTest_chosenFile, back), TRAINER_FILE_OK);
    EXPECT_EQ(back.addresses, (std::vector<uint32_t>{0x0600 | TRAINER_LOCK_MARK, 0x0800 | TRAINER_LOCK_MARK}));
    EXPECT_EQ(back.lockValue, 7u);
    EXPECT_FALSE(back.lockOn);

    // The folders in this path do not exist, so the file cannot be created and the failure message
    // must appear.
    GuiTest_chosenFile = std::string(TANDIVO_GUI_TEST_DIR) + "/no/such/folder/x.a8t";
    d.saveButton->click();
    EXPECT_EQ(GuiTest_asked, std::vector<std::string>{"Save trainer information file failed."});
    EXPECT_EQ(CCheatDlg::DefaultFileName(), "ataritrn.a8t");
}

// The command on the running machine, through the menu table and the frame step.
class CheatCommand : public CheatDialog {
protected:
    void SetUp() override
    {
        // The base comes first because the frame built below starts from the fresh settings and
        // may already need the message hooks.
        CheatDialog::SetUp();
        g_soundState |= SOUND_MUTE;
        HostSettings_Apply();
        frame = std::make_unique<CMainFrame>();
        ASSERT_TRUE(GuiTest_StartMachine());
        frame->StartEmulation();
        // Lifts the limit to 100% Atari speed, so the frame steps in the tests do not have to keep
        // real time.
        miscState |= MISC_FULL_SPEED;
        g_trainer.Clear();
    }
    void TearDown() override
    {
        // The frame goes while the message hook is still set, so a question asked during its
        // shutdown would be answered by the hook.
        frame.reset();
        g_trainer.Clear();
        CheatDialog::TearDown();
    }
    // Runs the menu command with a script in place of the user: the script works on the dialog,
    // closes it and returns its result. It is a plain function pointer, so the lambdas passed in
    // cannot capture and reach the machine through globals.
    static void run(int (*script)(CCheatDlg &))
    {
        CHEAT_execHook = script;
        const Command *c = FindCommand(32924);
        ASSERT_NE(c, nullptr);
        ASSERT_STREQ(c->text, "Cheat &options...");
        c->run(*g_mainFrame, 32924);
    }
    int &miscState = g_miscState;
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(CheatCommand, ALockHoldsItsValueEveryFrameAlsoOverRom)
{
    constexpr uint16_t OS_ROM = 0xE000;
    ASSERT_EQ(MEMORY_attr[OS_ROM], MEMORY_ROM);
    // The lock writes over the ROM byte in MEMORY_space itself, so the original has to be kept to
    // put back later.
    const uint8_t rom = MEMORY_space[OS_ROM];
    g_trainer.Load({0x0600, OS_ROM});
    run([](CCheatDlg &d) {
        d.rows->item(0)->setCheckState(Qt::Checked);
        d.rows->item(1)->setCheckState(Qt::Checked);
        d.lockIn->setChecked(true);
        d.lockValue->setValue(9);
        d.accept();
        return d.result();
    });
    EXPECT_TRUE(miscState & MISC_TRAINER_LOCK);
    EXPECT_EQ(g_trainer.lockCount, 2);
    for (int f = 0; f < 5; f++) {
        // Plays the part of a program that changes the cell between frames. The step must bring it
        // back to 9 each time.
        MEMORY_space[0x0600] = 1;
        ASSERT_EQ(RunFrameStep(), 1);
        EXPECT_EQ(MEMORY_space[0x0600], 9);
        EXPECT_EQ(MEMORY_space[OS_ROM], 9);
    }
    // The OS has to be whole again before the cold start runs it.
    MEMORY_space[OS_ROM] = rom;
    Morvante_ColdStart();
    EXPECT_TRUE(g_trainer.results.empty()) << "a reset ends the locks";
}

TEST_F(CheatCommand, CancelAfterMemoAndSearchRestoresTheTrainer)
{
    g_trainer.Load({0x0600 | TRAINER_LOCK_MARK, 0x0700});
    const TrainerState before = g_trainer;
    // Memo drops the loaded rows and with them the lock, so the trainer really differs when reject
    // is called. Equality afterwards shows that the old state was put back, lock count included.
    run([](CCheatDlg &d) {
        d.memoButton->click();
        d.searchButton->click();
        EXPECT_TRUE(d.changed());
        d.reject();
        return d.result();
    });
    EXPECT_TRUE(g_trainer == before);
    EXPECT_EQ(g_trainer.lockCount, 1);
    // OK keeps what the dialog did.
    run([](CCheatDlg &d) {
        d.memoButton->click();
        d.accept();
        return d.result();
    });
    // Memo leaves no rows but fills the memo list, and this time both must outlive the dialog.
    EXPECT_TRUE(g_trainer.results.empty());
    EXPECT_FALSE(g_trainer.memo.empty());
}

} // namespace
