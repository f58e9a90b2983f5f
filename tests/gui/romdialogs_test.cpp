// The ROM images dialog on images made up here (four appended bytes steer a
// file's checksum onto a known image), the file associations dialog on a
// private data directory, and the setup wizard's page buttons.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "atari.h"
#include "cartridge.h"
#include "commands.h"
#include "fileassoc.h"
#include "flags.h"
#include "frontend_settings.h"
#include "guisupport.h"
#include "hostsettings.h"
#include "messages.h"
#include "romdialogs.h"
#include "settings.h"
#include "stringtable.h"
#include "testsupport.h"

namespace fs = std::filesystem;

namespace {

const RomImage &firstOfKind(RomKind kind)
{
    for (const RomImage &r : ROM_knownImages)
        if (r.kind == kind)
            return r;
    return ROM_knownImages[0];
}

// Types a path into a row field and leaves it.
void type(QWidget &dialog, int id, const std::string &text)
{
    auto *field = GuiTest_Control<QLineEdit>(dialog, id);
    field->setText(QString::fromStdString(text));
    emit field->editingFinished();
}

class RomDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        const char *name = testing::UnitTest::GetInstance()->current_test_info()->name();
        GuiTest_FreshSettings(name);
        WriteSettings();
        dir_ = std::string(TANDIVO_GUI_TEST_DIR) + "/" + name;
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        GuiTest_asked.clear();
        GuiTest_answer = MSG_OK;
        MSG_answerHook = GuiTest_Answer;
        FA_commandHook = nullptr;
        Morvante_machineType = MT_XLXE;
    }
    void TearDown() override
    {
        MSG_answerHook = nullptr;
        ROMDLG_dialogHook = nullptr;
    }

    // An image with the checksum of the first known image of `kind`; `seed`
    // varies the contents, so two files of one kind can differ in name only.
    std::string image(const char *name, RomKind kind, uint8_t seed = 1)
    {
        std::vector<uint8_t> data(64, seed);
        data = testsupport::WithChecksum(data, firstOfKind(kind).checksum);
        return write(name, data);
    }
    std::string write(const char *name, const std::vector<uint8_t> &data)
    {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(data.data()),
                                                    static_cast<std::streamsize>(data.size()));
        return path;
    }

    std::string dir_;
};

TEST_F(RomDialogTest, InfoNamesEachRowsImage)
{
    const std::string osb = image("osb.rom", ROM_OSB);
    const std::string other = write("other.rom", {1, 2, 3});
    std::snprintf(Morvante_romPathOSB, MORVANTE_PATH_MAX, "%s", osb.c_str());
    std::snprintf(Morvante_romPathXLXE, MORVANTE_PATH_MAX, "%s", other.c_str());
    // The OS-B image in the BASIC row is not a BASIC image.
    std::snprintf(Morvante_romPathBASIC, MORVANTE_PATH_MAX, "%s", osb.c_str());
    CRomImagesDlg dialog;
    EXPECT_EQ(dialog.InfoText(), std::string("OS-A\t| Not available\n") + "OS-B\t| " +
                                     firstOfKind(ROM_OSB).description + "\n" +
                                     "XL/XE\t| Unknown type\n5200\t| Not available\nBASIC\t| Unknown type\n");
}

TEST_F(RomDialogTest, AnImageOfAnotherKindAsks)
{
    const std::string osb = image("osb.rom", ROM_OSB);
    const std::string osa = image("osa.rom", ROM_OSA);
    const std::string unreadable = dir_ + "/missing.rom";
    const struct {
        const char *name;
        std::string path;
        int answer;
        int dontShow;
        bool asked;
        bool taken;
    } cases[] = {
        {"OS-B image declined", osb, MSG_CANCEL, 0, true, false},
        {"OS-B image accepted", osb, MSG_OK, 0, true, true},
        {"OS-B image silenced", osb, MSG_CANCEL, DONTSHOW_CRC_OSA, false, true},
        {"known OS-A image", osa, MSG_CANCEL, 0, false, true},
        {"unreadable file", unreadable, MSG_CANCEL, 0, false, true},
    };
    for (const auto &c : cases) {
        GuiTest_asked.clear();
        GuiTest_answer = c.answer;
        g_miscDontShowFlags = c.dontShow;
        CRomImagesDlg dialog;
        type(dialog, 1376, c.path);
        EXPECT_EQ(GuiTest_asked.size(), c.asked ? 1u : 0u) << c.name;
        if (c.asked && !GuiTest_asked.empty()) {
            EXPECT_EQ(GuiTest_asked[0], STRINGS_Get(59145)) << c.name;
        }
        EXPECT_EQ(dialog.rows[0].copy, c.taken ? c.path : "None") << c.name;
        EXPECT_EQ(GuiTest_Control<QLineEdit>(dialog, 1376)->text().toStdString(), c.taken ? c.path : "None") << c.name;
    }
    g_miscDontShowFlags = 0;
}

TEST_F(RomDialogTest, OkWritesExactlyTheChangedPaths)
{
    const std::string xl = image("xl.rom", ROM_XLXE, 1);
    const std::string xlCopy = image("xl-copy.rom", ROM_XLXE, 2);   // same checksum, other bytes
    const std::string basic = image("basic.rom", ROM_BASIC);
    const std::string a5200 = image("5200.rom", ROM_5200);
    std::snprintf(Morvante_romPathXLXE, MORVANTE_PATH_MAX, "%s", xl.c_str());
    WriteSettingString(SettingId::fileRomXLXE, xl.c_str());

    const struct {
        const char *name;
        MachineType machine;
        int field;
        std::string path;
        int result;
        std::set<std::string> keys;
    } cases[] = {
        {"same path, other case", MT_XLXE, 1378, xl.substr(0, xl.size() - 1) + "M", CRomImagesDlg::NOTHING, {}},
        {"5200 row on XL/XE", MT_XLXE, 1379, a5200, CRomImagesDlg::NOTHING, {"fileRom5200"}},
        {"same OS, other name", MT_XLXE, 1378, xlCopy, CRomImagesDlg::NOTHING, {"fileRomXLXE"}},
        {"BASIC on the 5200", MT_5200, 1380, basic, CRomImagesDlg::NOTHING, {"fileRomBASIC"}},
        {"OS in use changed", MT_XLXE, 1378, dir_ + "/missing.rom", CRomImagesDlg::RESTART, {"fileRomXLXE"}},
    };
    for (const auto &c : cases) {
        Morvante_machineType = c.machine;
        WriteSettings();
        const auto before = GuiTest_SettingsKeys();
        CRomImagesDlg dialog;
        type(dialog, c.field, c.path);
        dialog.accept();
        EXPECT_EQ(dialog.result, c.result) << c.name;
        EXPECT_EQ(dialog.isVisible(), false) << c.name;
        EXPECT_EQ(GuiTest_ChangedKeys(before, GuiTest_SettingsKeys()), c.keys) << c.name;
    }
    EXPECT_STREQ(Morvante_romPath5200, a5200.c_str());
    EXPECT_STREQ(Morvante_romPathBASIC, basic.c_str());
}

TEST_F(RomDialogTest, CompactDialogEditsOneOsAtATime)
{
    const std::string xl = image("xl.rom", ROM_XLXE);
    const std::string osb = image("osb.rom", ROM_OSB);
    const std::string basic = image("basic.rom", ROM_BASIC);
    g_screenState |= SCREEN_COMPACT_DIALOGS;
    HostSettings_Apply();
    const auto before = GuiTest_SettingsKeys();
    {
        CRomImagesDlg dialog;
        EXPECT_EQ(dialog.windowTitle().toStdString(), "ROM Image Selections");
        EXPECT_EQ(dialog.findChild<QWidget *>("1376"), nullptr) << "no row per OS";
        auto *selector = GuiTest_Control<QComboBox>(dialog, 1383);
        EXPECT_EQ(selector->currentText(), "XL/XE") << "it opens on the machine's OS";
        type(dialog, 1384, xl);
        GuiTest_Choose(dialog, 1383, 1);
        EXPECT_EQ(GuiTest_Control<QLineEdit>(dialog, 1384)->text().toStdString(), std::string(Morvante_romPathOSB));
        type(dialog, 1384, osb);
        GuiTest_Choose(dialog, 1383, 2);
        EXPECT_EQ(GuiTest_Control<QLineEdit>(dialog, 1384)->text().toStdString(), xl) << "the XL/XE path was kept";
        type(dialog, 1380, basic);
        dialog.accept();
        EXPECT_EQ(dialog.result, CRomImagesDlg::RESTART) << "the OS in use changed";
    }
    EXPECT_STREQ(Morvante_romPathXLXE, xl.c_str());
    EXPECT_STREQ(Morvante_romPathOSB, osb.c_str());
    EXPECT_EQ(GuiTest_ChangedKeys(before, GuiTest_SettingsKeys()),
              (std::set<std::string>{"fileRomOSB", "fileRomXLXE", "fileRomBASIC"}));
    g_screenState &= ~SCREEN_COMPACT_DIALOGS;
    HostSettings_Apply();
}

TEST_F(RomDialogTest, CancelStoresNothing)
{
    const std::string basic = image("basic.rom", ROM_BASIC);
    const auto before = GuiTest_SettingsKeys();
    ROMDLG_dialogHook = [](QDialog &d) {
        auto *field = d.findChild<QLineEdit *>("1380");
        field->setText("elsewhere.rom");
        emit field->editingFinished();
        return static_cast<int>(QDialog::Rejected);
    };
    EXPECT_EQ(ROMDLG_RomImages(nullptr), CRomImagesDlg::NOTHING);
    EXPECT_STREQ(Morvante_romPathBASIC, "None");
    EXPECT_TRUE(GuiTest_ChangedKeys(before, GuiTest_SettingsKeys()).empty());
}

TEST_F(RomDialogTest, SearchFillsTheRowsAndStoresNothing)
{
    fs::create_directories(dir_ + "/found/roms");
    fs::create_directories(dir_ + "/empty");
    image("found/roms/xl.rom", ROM_XLXE);
    static std::string folder;
    folder = dir_ + "/found";
    ROMDLG_folderHook = [](const std::string &) { return folder; };
    {
        CRomImagesDlg dialog;
        GuiTest_Control<QPushButton>(dialog, 1386)->click();
        EXPECT_STREQ(Morvante_romPathXLXE, "None");
        const std::string copy = dialog.rows[ROM_XLXE].copy;
        EXPECT_EQ(fs::path(copy).filename(), "xl.rom");
        EXPECT_STREQ(ROM_Identify(copy.c_str(), ROM_XLXE), firstOfKind(ROM_XLXE).description);
        EXPECT_EQ(GuiTest_Control<QLineEdit>(dialog, 1378)->text().toStdString(), copy);
        EXPECT_EQ(dialog.rows[ROM_OSA].copy, "None");
        EXPECT_EQ(GuiTest_asked, std::vector<std::string>{"Found 1 ROM images: XL/XE.\n\nOK in this dialog keeps them."})
            << "the search says what it found";
        GuiTest_asked.clear();
        EXPECT_TRUE(dialog.isEnabled());

        folder = dir_ + "/empty";
        GuiTest_Control<QPushButton>(dialog, 1386)->click();
        EXPECT_EQ(GuiTest_asked.back(), STRINGS_Get(59304));
        EXPECT_EQ(dialog.rows[ROM_XLXE].copy, copy);
    }
    ROMDLG_folderHook = nullptr;
}

TEST_F(RomDialogTest, AssociationsDialogShowsAndRegistersTheMask)
{
    const std::string data = dir_ + "/data";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    static std::vector<std::vector<std::string>> commands;
    commands.clear();
    FA_commandHook = [](const std::vector<std::string> &args) {
        commands.push_back(args);
        return true;
    };
    ROMDLG_programPath = "/opt/tandivo/tandivo";
    RegisterFileTypes(ASSOC_ATR | ASSOC_XEX, ROMDLG_programPath);
    commands.clear();
    {
        CFileAssociationsDlg dialog;
        // What is registered wins over the stored word, and is stored at once.
        EXPECT_EQ(g_miscFileAssociations, ASSOC_ATR | ASSOC_XEX);
        EXPECT_TRUE(GuiTest_Control<QCheckBox>(dialog, 1240)->isChecked());
        EXPECT_FALSE(GuiTest_Control<QCheckBox>(dialog, 1242)->isChecked());
        EXPECT_TRUE(GuiTest_Control<QCheckBox>(dialog, 1250)->isChecked());
        GuiTest_Control<QPushButton>(dialog, 1264)->click();
        GuiTest_Control<QCheckBox>(dialog, 1256)->setChecked(true);   // BIN
        dialog.accept();
    }
    EXPECT_EQ(g_miscFileAssociations, ASSOC_BIN);
    EXPECT_EQ(DetectFileTypes(ROMDLG_programPath), ASSOC_BIN);
    EXPECT_NE(GuiTest_SettingsText().find("miscFileAssociations=256"), std::string::npos);
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(),
              (std::vector<std::string>{"xdg-mime", "default", "tandivo-atari8-crt.desktop", "application/x-atari8-crt"}));
    FA_commandHook = nullptr;
    ROMDLG_programPath.clear();
    unsetenv("XDG_DATA_HOME");
}

TEST_F(RomDialogTest, WizardPagesAndButtons)
{
    // The shortcut page looks at the desktop and menu folders: keep them here.
    const std::string data = dir_ + "/data";
    const char *home = std::getenv("HOME");
    const std::string savedHome = home ? home : "";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
    setenv("HOME", dir_.c_str(), 1);
    static std::string basic;
    basic = image("basic.rom", ROM_BASIC);
    ROMDLG_dialogHook = [](QDialog &d) {
        auto *back = d.findChild<QPushButton *>("1600");
        auto *next = d.findChild<QPushButton *>("1601");
        auto *finish = d.findChild<QPushButton *>("1602");
        EXPECT_EQ(d.windowTitle().toStdString(), "Tandivo Setup Wizard: Step 1 of 3");
        EXPECT_FALSE(back->isEnabled());
        EXPECT_TRUE(next->isDefault());
        next->click();
        next->click();
        EXPECT_EQ(d.windowTitle().toStdString(), "Tandivo Setup Wizard: Step 3 of 3");
        EXPECT_TRUE(back->isEnabled());
        EXPECT_FALSE(next->isEnabled());
        EXPECT_TRUE(finish->isDefault());
        back->click();
        d.findChild<QCheckBox *>("1620")->setChecked(true);   // Start Menu
        auto *field = d.findChild<QLineEdit *>("1649");
        field->setText(QString::fromStdString(basic));
        emit field->editingFinished();
        finish->click();
        return d.result();
    };
    Morvante_machineType = MT_5200;
    bool restart = false;
    EXPECT_TRUE(RunSetupWizard(nullptr, restart));
    // BASIC counts as in use on the 5200 in the wizard.
    EXPECT_TRUE(restart);
    EXPECT_TRUE(FA_IsOurLauncher(data + "/applications/tandivo.desktop"));
    EXPECT_FALSE(fs::exists(dir_ + "/Desktop/tandivo.desktop"));
    EXPECT_STREQ(Morvante_romPathBASIC, basic.c_str());
    EXPECT_NE(GuiTest_SettingsText().find("fileRomBASIC=" + basic), std::string::npos);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", savedHome.c_str(), 1);
}

} // namespace

TEST_F(RomDialogTest, WizardSearchSaysHowManyImagesItFound)
{
    fs::create_directories(dir_ + "/found/deeper");
    image("found/xl.rom", ROM_XLXE);
    image("found/deeper/basic.rom", ROM_BASIC);
    static std::string folder;
    folder = dir_ + "/found";
    ROMDLG_folderHook = [](const std::string &) { return folder; };
    ROMDLG_dialogHook = [](QDialog &d) {
        d.findChild<QPushButton *>("1601")->click();   // to the ROM page
        d.findChild<QPushButton *>("1650")->click();   // Search
        return static_cast<int>(QDialog::Rejected);
    };
    bool restart = false;
    RunSetupWizard(nullptr, restart);
    ASSERT_EQ(GuiTest_asked.size(), 1u);
    EXPECT_EQ(GuiTest_asked[0].rfind("Found 2 ROM images: XL/XE, BASIC.", 0), 0u) << GuiTest_asked[0];
    ROMDLG_folderHook = nullptr;
    ROMDLG_dialogHook = nullptr;
}
