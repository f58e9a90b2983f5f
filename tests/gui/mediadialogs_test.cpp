// The media dialogs: drive classification and write protection on image
// files written here, OK committing drives, tape, folders and new images,
// the cartridge type list and the text conversion.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <sys/stat.h>
#include <vector>

#include "atari.h"
#include "cartridge.h"
#include "cassette.h"
#include "commands.h"
#include "convert.h"
#include "devices.h"
#include "guisupport.h"
#include "hostsettings.h"
#include "mediadialogs.h"
#include "messages.h"
#include "settings.h"
#include "sio.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The shared media_ prefix keeps these files apart in the common test directory: path("game.cas")
// gives media_game.cas there. The name no/such/folder.atr points below a folder that does not
// exist.
std::string path(const std::string &name) { return std::string(TANDIVO_GUI_TEST_DIR) + "/media_" + name; }

// Makes the file writable first, because an earlier run may have left it with mode 0444; for a
// file that does not exist yet the chmod fails and is ignored. The temporary stream closes at the
// end of its statement, so the bytes are written before a dialog opens the path.
std::string writeFile(const std::string &name, const Bytes &bytes)
{
    const std::string p = path(name);
    chmod(p.c_str(), 0644);
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char *>(bytes.data()),
                                                               static_cast<std::streamsize>(bytes.size()));
    return p;
}

// A file that cannot be opened gives an empty vector, so a missing output shows up as a wrong size
// or content.
Bytes readFile(const std::string &p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Builds a single-density ATR of 16 + 720 * 128 = 92176 bytes. Bytes 2 and 3 hold the data size in
// 16-byte units, low byte first: 0x1680 is 5760, and 5760 * 16 = 92160. Byte 4 is the sector size,
// 128. Byte 15 is the protect flag that the classification and mode tests vary.
Bytes atr(uint8_t protect)
{
    Bytes b(16 + 720 * 128, 0);
    b[0] = 0x96, b[1] = 0x02, b[2] = 0x80, b[3] = 0x16, b[4] = 0x80, b[15] = protect;
    return b;
}

// Chunks of a CAS: type, length, aux, data.
void chunk(Bytes &b, const char *type, const Bytes &data, int aux = 0)
{
    // The type must have at least four characters; exactly four are copied, without the
    // terminating zero. Length and aux follow low byte first: aux 600 becomes 0x58, 0x02 and a
    // length of 132 becomes 0x84, 0x00.
    b.insert(b.end(), type, type + 4);
    b.push_back(static_cast<uint8_t>(data.size())), b.push_back(static_cast<uint8_t>(data.size() >> 8));
    b.push_back(static_cast<uint8_t>(aux)), b.push_back(static_cast<uint8_t>(aux >> 8));
    b.insert(b.end(), data.begin(), data.end());
}

// The FUJI chunk carries the description the tape dialog shows. Only the data chunks count as
// blocks: blocks = 3 makes five chunks, yet the dialog says "Block 1 of 3".
Bytes casWithBlocks(int blocks)
{
    Bytes b;
    chunk(b, "FUJI", {'G', 'a', 'm', 'e'});
    chunk(b, "baud", {}, 600);
    for (int i = 0; i < blocks; i++)
        chunk(b, "data", Bytes(132, 0x55), 250);
    return b;
}

// Drives, tape, machine type, flags and hooks are process-wide, so SetUp gives them known values
// and TearDown releases media and hooks. A test that changes other globals has to restore them
// itself.
class MediaTest : public testing::Test {
protected:
    void SetUp() override
    {
        GuiTest_FreshSettings(testing::UnitTest::GetInstance()->current_test_info()->name());
        SIO_Initialise();
        for (int d = 1; d <= SIO_MAX_DRIVES; d++)
            SIO_SwitchOff(d);
        CASSETTE_Detach();
        g_miscState &= ~MISC_DISKS_READ_ONLY;
        HostSettings_Apply();
        Morvante_machineType = MT_XLXE;
        GuiTest_asked.clear();
        GuiTest_answer = MSG_YES;
        GuiTest_chosenFile.clear();
        MSG_answerHook = GuiTest_Answer;
        CMD_fileDialogHook = GuiTest_ChooseFile;
    }
    void TearDown() override
    {
        SIO_DetachAll();
        CASSETTE_Detach();
        MSG_answerHook = nullptr;
        CMD_fileDialogHook = nullptr;
        MEDIA_folderDialogHook = nullptr;
    }
};

const char *const ITEM[4] = {"Off", "Read/Write", "Read Only", "No Disk"};
constexpr int RW_ITEM = 1, RO_ITEM = 2;
const std::string NO_FORMAT = "Could not set write-protection because the file format does not support this.";

} // namespace

TEST_F(MediaTest, NamesAreClassifiedIntoSuggestedStates)
{
    const std::string readOnly = writeFile("ro.xfd", Bytes(128 * 720));
    chmod(readOnly.c_str(), 0444);
    mkdir(path("folder.atr").c_str(), 0755);
    // The table calls writeFile while it is being initialised, so the files exist before the loop
    // starts; missing.atr is never written. short.atr holds just the two signature bytes, too
    // little for a header, and therefore counts as DISK_OTHER and not as an ATR.
    struct Case {
        std::string name;
        DiskKind kind;
        int plain, withFlag;   // suggested state without and with MISC_DISKS_READ_ONLY
    } cases[] = {
        {"Off", DISK_OFF, SIO_OFF, SIO_OFF},
        {path("missing.atr"), DISK_MISSING, SIO_NO_DISK, SIO_NO_DISK},
        {writeFile("game.atr.gz", {0x1F, 0x8B}), DISK_COMPRESSED, SIO_READ_ONLY, SIO_READ_ONLY},
        {writeFile("game.dcm", {0xFA}), DISK_COMPRESSED, SIO_READ_ONLY, SIO_READ_ONLY},
        {readOnly, DISK_HOST_READ_ONLY, SIO_READ_ONLY, SIO_READ_ONLY},
        {path("folder.atr"), DISK_UNREADABLE, SIO_READ_ONLY, SIO_READ_ONLY},
        {writeFile("locked.atr", atr(1)), DISK_ATR_PROTECTED, SIO_READ_ONLY, SIO_READ_ONLY},
        {writeFile("open.atr", atr(0)), DISK_ATR_OPEN, SIO_READ_WRITE, SIO_READ_ONLY},
        {writeFile("plain.xfd", Bytes(128 * 720)), DISK_OTHER, SIO_READ_WRITE, SIO_READ_ONLY},
        {writeFile("short.atr", {0x96, 0x02}), DISK_OTHER, SIO_READ_WRITE, SIO_READ_ONLY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MEDIA_ClassifyDisk(c.name), c.kind);
        EXPECT_EQ(MEDIA_SuggestedState(c.kind), c.plain);
        // The flag changes just the two writable kinds: DISK_ATR_OPEN and DISK_OTHER go from
        // Read/Write to Read Only, the rest keep their state. It is cleared again at the end of
        // the pass, so the next plain check starts without it.
        g_miscState |= MISC_DISKS_READ_ONLY;
        HostSettings_Apply();
        EXPECT_EQ(MEDIA_SuggestedState(c.kind), c.withFlag);
        g_miscState &= ~MISC_DISKS_READ_ONLY;
        HostSettings_Apply();
    }
    chmod(readOnly.c_str(), 0644);
}

// chooseMode acts at once: no case presses OK, yet the protect byte in the file is compared right
// after the choice. For "unprotect yes" byte 15 goes from 1 to 0 and the row to Read/Write; after
// No the byte stays 1 and the row Read Only.
TEST_F(MediaTest, ModeChoicesFollowTheImageAndItsProtectByte)
{
    const std::string UNPROTECT = "Do you want to remove write-protection for the Atari disk image?";
    const std::string PROTECT = "Do you want to enable write-protection for the Atari disk image?";
    const Bytes XFD(92160), LOCKED = atr(1), OPEN = atr(0), GZIP = {0x1F, 0x8B};
    struct Case {
        const char *what;
        const char *file;       // written afresh from `content`; else the name as it stands
        Bytes content;
        int item, answer;
        int state;              // the row's state afterwards
        std::string asked;      // the message shown, or empty
        int protectByte;        // byte 15 afterwards, -1 when not an ATR
        bool flag = false;      // MISC_DISKS_READ_ONLY
        bool hostReadOnly = false;
    };
    // An XFD has no protect byte, so Read Only is refused and the row keeps its suggested state:
    // Read/Write without the flag, Read Only with it. With an open ATR the row becomes Read Only
    // after either answer; No merely leaves byte 15 at 0, so the protection is not stored in the
    // image.
    const Case cases[] = {
        {"xfd read only", "a.xfd", XFD, RO_ITEM, MSG_YES, SIO_READ_WRITE, NO_FORMAT, -1},
        {"xfd read only, flag", "a.xfd", XFD, RO_ITEM, MSG_YES, SIO_READ_ONLY, NO_FORMAT, -1, true},
        {"xfd read/write", "a.xfd", XFD, RW_ITEM, MSG_YES, SIO_READ_WRITE, "", -1},
        {"unprotect yes", "p.atr", LOCKED, RW_ITEM, MSG_YES, SIO_READ_WRITE, UNPROTECT, 0},
        {"unprotect no", "p.atr", LOCKED, RW_ITEM, MSG_NO, SIO_READ_ONLY, UNPROTECT, 1},
        {"protect yes", "u.atr", OPEN, RO_ITEM, MSG_YES, SIO_READ_ONLY, PROTECT, 1},
        {"protect no", "u.atr", OPEN, RO_ITEM, MSG_NO, SIO_READ_ONLY, PROTECT, 0},
        {"open atr with flag", "u.atr", OPEN, RW_ITEM, MSG_YES, SIO_READ_WRITE, "", 0, true},
        {"protected atr read only", "p.atr", LOCKED, RO_ITEM, MSG_YES, SIO_READ_ONLY, NO_FORMAT, 1},
        {"compressed", "c.atz", GZIP, RW_ITEM, MSG_YES, SIO_READ_ONLY,
         "Cannot write to a compressed disk image, mode remains Read Only.", -1},
        {"host read-only", "r.atr", LOCKED, RW_ITEM, MSG_YES, SIO_READ_ONLY,
         "Could not set to Read/Write because the file is marked Read Only.", 1, false, true},
        {"missing", nullptr, {}, RW_ITEM, MSG_YES, SIO_NO_DISK, "", -1},
        {"missing read only", nullptr, {}, RO_ITEM, MSG_YES, SIO_NO_DISK, NO_FORMAT, -1},
        {"off stays off", nullptr, {}, RO_ITEM, MSG_YES, SIO_OFF, NO_FORMAT, -1},
        {"no disk always", "u.atr", OPEN, 3, MSG_YES, SIO_NO_DISK, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = c.file ? writeFile(c.file, c.content)
                                 : c.state == SIO_OFF ? "Off" : path("none.atr");
        if (c.hostReadOnly)
            chmod(name.c_str(), 0444);
        if (c.flag)
            g_miscState |= MISC_DISKS_READ_ONLY;
        CDriveDlg dialog;
        dialog.setName(2, name);
        GuiTest_asked.clear();
        GuiTest_answer = c.answer;
        dialog.chooseMode(2, c.item);
        EXPECT_EQ(dialog.state(2), c.state);
        EXPECT_EQ(GuiTest_asked, c.asked.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.asked});
        if (c.protectByte >= 0) {
            EXPECT_EQ(readFile(name).at(15), c.protectByte);
        }
        // The mode box must agree with the row. Apart from Off, the states run opposite to the
        // items: 4 - state gives item 1 for Read/Write (3), 2 for Read Only (2) and 3 for No Disk
        // (1). Off does not fit that formula and takes item 0.
        EXPECT_EQ(dialog.findChild<QComboBox *>("1018")->currentText().toStdString(),
                  ITEM[c.state == SIO_OFF ? 0 : 4 - c.state]);
        EXPECT_EQ(dialog.findChild<QLineEdit *>("1010")->isReadOnly(), c.state == SIO_OFF);
        g_miscState &= ~MISC_DISKS_READ_ONLY;
        HostSettings_Apply();
        chmod(name.c_str(), 0644);
    }
}

// Dialog rows and settings keys count drives from 1, the SIO arrays from 0: row 3 is checked in
// SIO_filename[2] and as pathDiskDrive3.
TEST_F(MediaTest, DriveOkAttachesTheRowsAndWritesThePaths)
{
    const std::string xfd = writeFile("d3.xfd", Bytes(92160));
    const std::string protectedAtr = writeFile("d4.atr", atr(1));
    ASSERT_TRUE(SIO_AttachImage(6, writeFile("d6.xfd", Bytes(92160)).c_str(), false));
    CDriveDlg dialog;
    dialog.setName(3, xfd);
    dialog.setName(4, protectedAtr);
    const std::string vanishing = writeFile("d5.atr", atr(0));
    dialog.setName(5, vanishing);
    std::remove(vanishing.c_str());   // gone by OK: the attach fails
    dialog.chooseMode(6, 0);
    dialog.accept();
    // One drive that fails to attach does not stop OK: the dialog is accepted, the other rows take
    // effect and drive 5 ends as Empty with No Disk.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.changed);
    EXPECT_STREQ(SIO_filename[2], xfd.c_str());
    EXPECT_EQ(SIO_status[2], SIO_READ_WRITE);
    EXPECT_STREQ(SIO_filename[3], protectedAtr.c_str());
    EXPECT_EQ(SIO_status[3], SIO_READ_ONLY);
    EXPECT_STREQ(SIO_filename[4], "Empty");
    EXPECT_EQ(SIO_status[4], SIO_NO_DISK);
    EXPECT_STREQ(SIO_filename[5], "Off");
    EXPECT_EQ(SIO_status[5], SIO_OFF);
    const std::string file = GuiTest_SettingsText();
    EXPECT_NE(file.find("pathDiskDrive3=" + xfd), std::string::npos);
    EXPECT_NE(file.find("pathDiskDrive6=Off"), std::string::npos);

    // The read-only switch acts at once and survives Cancel; Clear all empties the rows.
    CDriveDlg again;
    again.findChild<QAbstractButton *>("1805")->click();
    EXPECT_TRUE(g_miscState & MISC_DISKS_READ_ONLY);
    again.clearAll();
    again.reject();
    EXPECT_TRUE(g_miscState & MISC_DISKS_READ_ONLY);
    EXPECT_STREQ(SIO_filename[2], xfd.c_str());
    CDriveDlg cleared;
    cleared.clearAll();
    cleared.accept();
    for (int d = 0; d < SIO_MAX_DRIVES; d++)
        EXPECT_STREQ(SIO_filename[d], "Off") << d;
}

TEST_F(MediaTest, NewDiskImagesHaveTheirSizeAndHeader)
{
    // The header counts 16-byte units: 0x2080 * 16 = 133120, which is 1040 sectors of 128 bytes.
    // Double density has 0x2CE8 * 16 = 183936, because the three boot sectors stay at 128 bytes: 3
    // * 128 + 717 * 256. tiny.xfd has 2 sectors in 512 bytes, so with its boot size choice even
    // the boot sectors are 256 bytes long.
    struct Case {
        const char *name;
        int format, sectors, sectorSize, bootSize;
        Bytes header;       // empty: no header
        std::size_t data;
    } cases[] = {
        {"medium.atr", 1, 0, 0, 0, {0x96, 0x02, 0x80, 0x20, 0x80, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}, 133120},
        {"single.XFD", 0, 0, 0, 0, {}, 92160},
        {"double.atr", 2, 0, 0, 0, {0x96, 0x02, 0xE8, 0x2C, 0x00, 0x01, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}, 183936},
        {"tiny.xfd", 3, 2, 1, 1, {}, 512},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GuiTest_chosenFile = path(c.name);
        std::remove(GuiTest_chosenFile.c_str());
        CNewDiskImageDlg dialog;
        EXPECT_TRUE(dialog.attach());
        EXPECT_EQ(dialog.drive(), 2);
        dialog.chooseFormat(c.format);
        if (c.format == 3) {
            dialog.sectors->setValue(c.sectors);
            dialog.sectorSize->setCurrentIndex(c.sectorSize);
            EXPECT_TRUE(dialog.bootSize->isEnabled());
            dialog.bootSize->setCurrentIndex(c.bootSize);
        }
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.name, GuiTest_chosenFile);
        const Bytes image = readFile(GuiTest_chosenFile);
        // The size must match before std::equal, which reads header.size() bytes of the image
        // unchecked. For an XFD the header is empty, so it compares nothing and returns true.
        ASSERT_EQ(image.size(), c.header.size() + c.data);
        EXPECT_TRUE(std::equal(c.header.begin(), c.header.end(), image.begin()));
    }
    // A file that cannot be created keeps the dialog open.
    GuiTest_chosenFile = path("no/such/folder.atr");
    CNewDiskImageDlg dialog;
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    // The list is not cleared after the loop, so a single entry also shows that the four images
    // created above raised no message.
    ASSERT_EQ(GuiTest_asked.size(), 1u);
    EXPECT_EQ(GuiTest_asked[0], "The file '" + GuiTest_chosenFile + "' could not be opened.");
}

// commitName attaches the tape at once, before OK. OK keeps the tape and its position and stores
// the name; Cancel brings back the tape and position from before the dialog.
TEST_F(MediaTest, TapeRecorderPositionsAndCommits)
{
    const std::string cas = writeFile("game.cas", casWithBlocks(3));
    const std::string raw = writeFile("raw.bin", Bytes(300, 1));
    CTapeDlg dialog;
    EXPECT_EQ(dialog.positionText(), "No tape attached");
    EXPECT_FALSE(dialog.slider->isEnabled());
    dialog.commitName(cas);
    EXPECT_TRUE(GuiTest_asked.empty());
    EXPECT_EQ(dialog.descriptionText(), "Game");
    EXPECT_EQ(dialog.positionText(), "Block 1 of 3");
    // One more than the number of blocks: positions 1 to 3 are the blocks and 4 is the end of the
    // tape.
    EXPECT_EQ(dialog.slider->maximum(), 4);
    EXPECT_TRUE(dialog.slider->isEnabled());
    dialog.slider->setValue(3);
    EXPECT_EQ(dialog.positionText(), "Block 3 of 3");
    dialog.slider->setValue(4);
    EXPECT_EQ(dialog.positionText(), "End of tape");
    dialog.slider->setValue(2);
    dialog.accept();
    EXPECT_STREQ(CASSETTE_Name(), cas.c_str());
    EXPECT_EQ(CASSETTE_Position(), 2);
    EXPECT_NE(GuiTest_SettingsText().find("fileTape=" + cas), std::string::npos);

    // A raw file asks first; refused, no tape is left. Cancel brings the first tape back.
    CTapeDlg other;
    GuiTest_answer = MSG_CANCEL;
    other.commitName(raw);
    ASSERT_EQ(GuiTest_asked.size(), 1u);
    // rfind with position 0 looks at the start of the text alone, so a result of 0 means the
    // message begins with this sentence. Whatever follows it is not checked.
    EXPECT_EQ(GuiTest_asked[0].rfind("The selected file was not recognized as a CAS image.", 0), 0u);
    EXPECT_STREQ(CASSETTE_Name(), "None");
    GuiTest_answer = MSG_OK;
    other.commitName(raw);
    EXPECT_EQ(other.descriptionText(), "Not a CAS image");
    EXPECT_STREQ(CASSETTE_Name(), raw.c_str());
    other.reject();
    EXPECT_STREQ(CASSETTE_Name(), cas.c_str());
    EXPECT_EQ(CASSETTE_Position(), 2);

    CTapeDlg ejecting;
    ejecting.eject();
    EXPECT_EQ(ejecting.positionText(), "No tape attached");
    ejecting.accept();
    EXPECT_STREQ(CASSETTE_Name(), "None");
    EXPECT_NE(GuiTest_SettingsText().find("fileTape=None"), std::string::npos);
}

TEST_F(MediaTest, NewTapeImageIsAnEmptyCasWithItsDescription)
{
    GuiTest_chosenFile = path("new.cas");
    std::remove(GuiTest_chosenFile.c_str());
    CNewTapeImageDlg dialog;
    EXPECT_TRUE(dialog.attach());
    dialog.description->setText("My tape");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.name, GuiTest_chosenFile);
    // The dialog creates the file and reports its name; the test attaches it to read it back.
    // Without a data chunk the position text is "Empty tape" instead of a block number.
    ASSERT_TRUE(CASSETTE_Attach(GuiTest_chosenFile.c_str()));
    EXPECT_TRUE(CASSETTE_IsCas());
    EXPECT_STREQ(CASSETTE_Description(), "My tape");
    EXPECT_EQ(CASSETTE_PositionText(), "Empty tape");
}

TEST_F(MediaTest, HardDiskFoldersAreStoredAtOk)
{
    const std::string folder = path("hdir");
    mkdir(folder.c_str(), 0755);
    // The hook returns a full path with a trailing slash, while the field shows ./media_hdir,
    // relative to the test directory and without the slash. /tmp, entered below, stays absolute.
    MEDIA_folderDialogHook = [](const std::string &, const std::string &) { return path("hdir") + "/"; };
    CHarddiskDlg dialog;
    dialog.findChild<QAbstractButton *>("1151")->click();
    EXPECT_EQ(dialog.fields[1]->text().toStdString(), "./media_hdir");
    dialog.fields[0]->setText("");
    // setText does not emit editingFinished, the signal sent when a user leaves the field, so it
    // is emitted by hand. An empty folder becomes "." and the emptied field 4 gets its default,
    // H1:>DOS;>DOS.
    emit dialog.fields[0]->editingFinished();
    dialog.fields[2]->setText("/tmp");
    emit dialog.fields[2]->editingFinished();
    dialog.fields[4]->setText("");
    emit dialog.fields[4]->editingFinished();
    // Planted after the dialog was filled, so the checks below pass only if OK writes the fields
    // over these values.
    std::snprintf(HDEV_pathHardDisk[0], HDEV_PATH_MAX, "old");
    std::snprintf(HDEV_pathHardDiskExe, HDEV_PATH_MAX, "H2:");
    dialog.accept();
    EXPECT_STREQ(HDEV_pathHardDisk[0], ".");
    EXPECT_STREQ(HDEV_pathHardDisk[1], "./media_hdir");
    EXPECT_STREQ(HDEV_pathHardDisk[2], "/tmp");
    EXPECT_STREQ(HDEV_pathHardDiskExe, "H1:>DOS;>DOS");
    const std::string file = GuiTest_SettingsText();
    for (const char *line : {"pathHardDisk1=.", "pathHardDisk2=./media_hdir", "pathHardDisk3=/tmp",
                             "pathHardDiskExe=H1:>DOS;>DOS"})
        EXPECT_NE(file.find(line), std::string::npos) << line;
}

TEST_F(MediaTest, CartridgeTypeListHoldsTheTypesOfTheSizeForTheMachine)
{
    for (MachineType machine : {MT_XLXE, MT_5200}) {
        Morvante_machineType = machine;
        CCartridgeTypeDlg dialog(nullptr, 8);
        const std::vector<int> types = CART_TypesForSize(8, machine == MT_5200);
        ASSERT_EQ(dialog.list->count(), static_cast<int>(types.size()));
        for (int i = 0; i < dialog.list->count(); i++) {
            const int t = dialog.list->item(i)->data(Qt::UserRole).toInt();
            EXPECT_EQ(t, types[static_cast<std::size_t>(i)]);
            EXPECT_EQ(CART_types[t].sizeKb, 8);
            EXPECT_EQ(CART_types[t].is5200, machine == MT_5200);
            EXPECT_EQ(dialog.list->item(i)->text().toStdString(), CART_types[t].name);
        }
        EXPECT_EQ(dialog.type(), types.front());
        dialog.list->setCurrentRow(dialog.list->count() - 1);
        EXPECT_EQ(dialog.type(), types.back());
    }
    Morvante_machineType = MT_XLXE;
    EXPECT_EQ(SelectCartridgeType(3), 0);   // no type has 3 KB
}

TEST_F(MediaTest, TextConversionInBlocks)
{
    // To Atari, CR LF becomes 0x9B, but the lone CR at the end stays 0x0D. To PC, 0x9B becomes CR
    // LF, so the output can outgrow the input: 3 bytes give 4.
    struct Case {
        const char *what;
        Bytes in;
        int charset, direction;
        Bytes out;
    } cases[] = {
        {"to atari", {0x41, 0x0D, 0x0A, 0x42, 0x0D}, CONVERT_EOL_ONLY, CONVERT_TO_ATARI, {0x41, 0x9B, 0x42, 0x0D}},
        {"to pc", {0x41, 0x9B, 0x42}, CONVERT_EOL_ONLY, CONVERT_TO_PC, {0x41, 0x0D, 0x0A, 0x42}},
        {"panther to pc", {0x11, 0x9B, 0x7B}, CONVERT_PANTHER, CONVERT_TO_PC, {0xA5, 0x0D, 0x0A, 0xA3}},
        {"capek to atari", {0xC1, 0x0D, 0x0A, 0xE4}, CONVERT_CAPEK, CONVERT_TO_ATARI, {0x01, 0x9B, 0x7F}},
    };
    // A CR ending the first 4096-byte block and its LF beginning the next make one end of line.
    Bytes split(4095, 'x');
    // 4095 + 1 = 4096 bytes put the CR last in the first block; LF and y open the second. The 4098
    // bytes shrink to 4097.
    split.push_back(0x0D), split.push_back(0x0A), split.push_back('y');
    Bytes joined(4095, 'x');
    joined.push_back(0x9B), joined.push_back('y');
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FILE *in = std::fopen(writeFile("in.txt", c.in).c_str(), "rb");
        FILE *out = std::fopen(path("out.txt").c_str(), "wb");
        ASSERT_TRUE(in && out);
        EXPECT_TRUE(MEDIA_ConvertText(in, out, c.charset, c.direction));
        std::fclose(in);
        std::fclose(out);
        EXPECT_EQ(readFile(path("out.txt")), c.out);
    }

    // Through the command, with the type dialog's default and then back.
    auto acceptDialog = [] {
        // Must be queued before the command is called. The zero timer fires in the event loop the
        // modal dialog runs while the command waits, and accepts that dialog; without it the
        // command would wait for a user. With no modal dialog open the timer does nothing.
        QTimer::singleShot(0, [] {
            if (QWidget *w = QApplication::activeModalWidget())
                static_cast<QDialog *>(w)->accept();
        });
    };
    writeFile("split.txt", split);
    CMD_fileDialogHook = [](bool save, const std::string &, const std::string &, const std::string &,
                            const std::string &) { return save ? path("atari.txt") : path("split.txt"); };
    acceptDialog();
    MEDIA_ConvertTextCommand(CONVERT_TO_ATARI);
    EXPECT_EQ(readFile(path("atari.txt")), joined);
    CMD_fileDialogHook = [](bool save, const std::string &, const std::string &, const std::string &,
                            const std::string &) { return save ? path("back.txt") : path("atari.txt"); };
    acceptDialog();
    MEDIA_ConvertTextCommand(CONVERT_TO_PC);
    EXPECT_EQ(readFile(path("back.txt")), split);

    // A source that cannot be read names the host's reason.
    CMD_fileDialogHook = [](bool, const std::string &, const std::string &, const std::string &,
                            const std::string &) { return path("absent.txt"); };
    acceptDialog();
    MEDIA_ConvertTextCommand(CONVERT_TO_PC);
    // One entry also shows that the two conversions above raised no message, since the list was
    // not cleared in between.
    ASSERT_EQ(GuiTest_asked.size(), 1u);
    EXPECT_EQ(GuiTest_asked[0], "Error reading the text file!\nNo such file or directory");
}

TEST_F(MediaTest, ConversionAndBootTypeDialogsDescribeTheirChoice)
{
    // The button ids in the group are the conversion numbers, so button 2 gives CONVERT_CAPEK. The
    // direction decides which character set a label names first.
    CConvertTypeDlg toPc(nullptr, CONVERT_TO_PC);
    EXPECT_EQ(toPc.windowTitle().toStdString(), "ATASCII to ASCII");
    EXPECT_EQ(toPc.choice(), 0);
    EXPECT_EQ(toPc.description->text().toStdString(), "Does converting End Of Line (EOL) characters only.");
    EXPECT_EQ(toPc.group->button(1)->text().toStdString(), "&Panther to Win-1250 (pl)");
    toPc.group->button(2)->click();
    EXPECT_EQ(toPc.choice(), CONVERT_CAPEK);
    EXPECT_EQ(toPc.description->text().toStdString(),
              "Does converting between Capek (Czech letters standard) and Win-1250.");
    CConvertTypeDlg toAtari(nullptr, CONVERT_TO_ATARI);
    EXPECT_EQ(toAtari.windowTitle().toStdString(), "ASCII to ATASCII");
    EXPECT_EQ(toAtari.group->button(2)->text().toStdString(), "Win-1250 (cz) to &Capek");

    CBootTypeDlg boot;
    EXPECT_EQ(boot.choice(), 0);
    EXPECT_EQ(boot.description->text().toStdString(), "3 * 128 bytes");
    boot.group->button(2)->click();
    EXPECT_EQ(boot.choice(), 2);
    EXPECT_EQ(boot.description->text().toStdString(), "3 * 128 bytes of data + 3 * 128 bytes reserved");
}

TEST_F(MediaTest, XfdToAtrCommandWritesTheImageOrSaysWhy)
{
    Bytes xfd(720 * 128);
    // The first byte of the first and of the last sector (128 * 719 = 92032) are marked, so that
    // shifted or cut data shows.
    xfd[0] = 0x11, xfd[128 * 719] = 0x22;
    writeFile("conv.xfd", xfd);
    CMD_fileDialogHook = [](bool save, const std::string &, const std::string &, const std::string &,
                            const std::string &) { return save ? path("conv.atr") : path("conv.xfd"); };
    MEDIA_XfdToAtrCommand();
    EXPECT_TRUE(GuiTest_asked.empty());
    const Bytes image = readFile(path("conv.atr"));
    // Asserted before the iterator arithmetic below, which would run past the end of a missing or
    // short file.
    ASSERT_EQ(image.size(), 16 + xfd.size());
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 6), (Bytes{0x96, 0x02, 0x80, 0x16, 0x80, 0x00}));
    EXPECT_TRUE(std::equal(xfd.begin(), xfd.end(), image.begin() + 16));

    writeFile("conv.xfd", Bytes(1000));   // not whole sectors
    MEDIA_XfdToAtrCommand();
    EXPECT_EQ(GuiTest_asked, std::vector<std::string>{"The XFD file is corrupt!"});
}

TEST_F(MediaTest, CompactDriveDialogShowsOneRowBehindTheSelector)
{
    g_screenState |= SCREEN_COMPACT_DIALOGS;
    HostSettings_Apply();
    CDriveDlg dialog;
    // The layout is fixed when the dialog is built, so the flag can go right away. Clearing it
    // before the checks keeps it from reaching other tests if an ASSERT stops this one.
    g_screenState &= ~SCREEN_COMPACT_DIALOGS;
    HostSettings_Apply();
    auto *selector = dialog.findChild<QComboBox *>("1027");
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->currentIndex(), 0);
    // isHidden() and not isVisible(), because the dialog is never shown and isVisible() would be
    // false for every row. Selector index 0 stands for drive 1 with name field 1009, index 3 for
    // drive 4 with field 1012.
    EXPECT_FALSE(dialog.findChild<QLineEdit *>("1009")->isHidden());
    EXPECT_TRUE(dialog.findChild<QLineEdit *>("1012")->isHidden());
    selector->setCurrentIndex(3);
    EXPECT_TRUE(dialog.findChild<QLineEdit *>("1009")->isHidden());
    EXPECT_FALSE(dialog.findChild<QLineEdit *>("1012")->isHidden());
}
