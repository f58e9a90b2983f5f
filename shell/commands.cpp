/*
 * Carries out the emulator's menu and keyboard commands and says, for each menu item, whether it
 * is ticked, greyed or renamed. Each row of COMMANDS ties an id to a handler and an optional
 * update rule; families of similar items share one handler, which turns the id into a mode or
 * drive number. Handlers follow one path: ask the user, alter the global state under EMU_Call,
 * changeMachine or a lock object, then write the setting. changeMachine also ends input movies.
 * The hook pointers, when set, replace dialogs and other desktop services.
 */
#include "commands.h"

#include "netplay.h"
#include "netplaydialog.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QUrl>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>

#include "antic.h"
#include "artifact.h"
#include "atari.h"
#include "autoboot.h"
#include "binload.h"
#include "cartridge.h"
#include "cassette.h"
#include "cheatdialog.h"
#include "controller.h"
#include "display.h"
#include "filesmalldlg.h"
#include "emuloop.h"
#include "help.h"
#include "keyboard.h"
#include "recent.h"
#include "gtia.h"
#include "hostsettings.h"
#include "hostutil.h"
#include "joystick.h"
#include "keyboard.h"
#include "inputdialogs.h"
#include "log.h"
#include "mainframe.h"
#include "mediadialogs.h"
#include "messages.h"
#include "monitorwindow.h"
#include "mouse.h"
#include "movie.h"
#include "netplay.h"
#include "optiondialogs.h"
#include "romdialogs.h"
#include "pacing.h"
#include "palette.h"
#include "pokey.h"
#include "rdevice.h"
#include "rewind.h"
#include "screenshot.h"
#include "settings.h"
#include "sio.h"
#include "soundout.h"
#include "state.h"
#include "stringids.h"
#include "stringtable.h"
#include "video.h"

// While this is null CMD_FileDialog shows a real dialog. When set, it receives the save flag, the
// title, the raw filter text, the default extension and the unprocessed start path, and its return
// value is taken as the user's choice, with an empty string standing for Cancel.
std::string (*CMD_fileDialogHook)(bool, const std::string &, const std::string &, const std::string &,
                                  const std::string &) = nullptr;

std::string CMD_FindDocumentation(const std::string &exeDir)
{
    // The program's own folder is tried before the relative documentation folder, so a copy lying
    // beside the program wins. The result is a canonical path without links or ".." parts; an
    // empty string means that neither place has the file, and webPage then tries the build's
    // folder.
    const std::string name = STRINGS_Get(IDS_DOCUMENTATION_FILE);
    for (const std::string &dir : {exeDir, exeDir + "/" + TANDIVO_DOC_FROM_BIN}) {
        const QFileInfo file(QString::fromStdString(dir + "/" + name));
        if (file.isFile())
            return file.canonicalFilePath().toStdString();
    }
    return {};
}

// The recorder takes the emulated picture, not the drawn one, so it works
// with either drawing; only the full screen's modes are left out.
bool CMD_VideoRecordable()
{
    // Both tests are needed because the two bits are separate flags in g_screenState: the windowed
    // bit has to be set and the full-screen bit clear.
    return (g_screenState & SCREEN_WINDOWED) && !(g_screenState & SCREEN_FULLSCREEN);
}

namespace {

// These counts are the wrap-around points for nextArtifacting and nextAutofire. They have to match
// the number of rows in the Artifacting and Autofire menus; a mode added to a menu alone could be
// picked there but never reached by its cycling key.
constexpr int ARTIFACT_MODES = 5;
constexpr int AUTOFIRE_MODES = 3;

// "desc|pattern|desc|pattern||" as a Qt filter.
QString qtFilter(const std::string &filter)
{
    // For example "Disk images (*.atr;*.xfd)|*.atr;*.xfd||" splits into a description, a pattern
    // and two empty parts. The first pair gives "Disk images (*.atr *.xfd)" and the empty
    // description that follows ends the loop.
    QStringList parts = QString::fromStdString(filter).split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            break;
        QString pattern = parts[i + 1];
        // Qt separates the patterns inside one filter with spaces, where the string table uses
        // semicolons.
        pattern.replace(';', ' ');
        QString desc = parts[i];
        // A description that already lists its patterns in brackets is cut at the bracket, or the
        // list would appear twice. A bracket at position 0 is left alone, since cutting there
        // would leave no description at all.
        int paren = desc.indexOf('(');
        out << (paren > 0 ? desc.left(paren).trimmed() : desc) + " (" + pattern + ")";
    }
    return out.join(";;");
}

// The start path walked up to the nearest existing folder.
QString startPath(const std::string &start)
{
    // An empty path and the settings' word "None" both mean that no file was chosen yet, so the
    // dialog opens in the current folder.
    QFileInfo info(QString::fromStdString(start.empty() || start == "None" ? "." : start));
    if (info.exists())
        return info.absoluteFilePath();
    // The file name is kept while its folder is walked upwards, so the dialog still proposes it.
    // With "/home/games/old/x.atr" and only /home left on the disk, the result is "/home/x.atr".
    // The loop also stops at the root, which has no parent to go on to.
    QString name = info.fileName();
    QFileInfo dir(info.absolutePath());
    while (!dir.exists() && dir.absoluteFilePath() != "/")
        dir = QFileInfo(dir.absolutePath());
    return dir.absoluteFilePath() + "/" + name;
}

// SIO_filename holds either a path or one of the words "None", "Off" and "Empty", so a drive has
// an image when its entry is none of these and not blank. Drives count from 1 and the array from
// 0; the caller must pass a number from 1 to SIO_MAX_DRIVES.
bool driveHasImage(int drive)
{
    const char *p = SIO_filename[drive - 1];
    return *p && std::strcmp(p, "None") && std::strcmp(p, "Off") && std::strcmp(p, "Empty");
}

// Atari binary files begin with the two bytes FF FF. A file that cannot be opened or is shorter
// than two bytes fails the read and so counts as no executable, which gives loadExecutable one
// message for all these cases.
bool isExecutable(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char head[2] = {};
    return in.read(reinterpret_cast<char *>(head), 2) && head[0] == 0xFF && head[1] == 0xFF;
}

// A reset brings a crashed machine back to life.
void resumeIfStopped()
{
    // The state is assigned, not masked, so a pause or any other bit set beside EMU_STOPPED is
    // dropped too. The ANTIC halt is cleared as well, or the revived machine could still be
    // waiting for a line that ended with the crash. A machine that is not stopped is left
    // untouched.
    if (g_emuState & EMU_STOPPED) {
        g_emuState = EMU_RUNNING;
        ANTIC_wsync_halt = false;
        g_refreshCounter = 0;
        SOUNDOUT_Resume();
    }
}

// A change the movie's input cannot hold ends the movie being recorded or
// played, so that no movie replays to other frames than it was made with.
void changeMachine(const std::function<void()> &change)
{
    // Callers capture their locals by reference and read them in the next statement, so this
    // relies on EMU_Call returning after the closure has run. Both movie directions are ended
    // before the change is made, so no frame of the changed machine can reach the movie.
    EMU_Call([&] {
        MOVIE_StopPlayback();
        MOVIE_StopRecording();
        change();
    });
}

// Revives a crashed machine first, since a cold start of a stopped one would leave the emulation
// standing still. Both steps happen inside one changeMachine, so a running movie ends before the
// start.
void coldStart()
{
    changeMachine([] {
        resumeIfStopped();
        Morvante_ColdStart();
    });
}

// Drops the result of RestartMachine. Commands that report a failed restart or depend on it, such
// as memorySize, recordMovie and playMovie, call RestartMachine themselves.
void restartPlain(CMainFrame &f) { f.RestartMachine(); }

// --- File ---

void autobootImage(CMainFrame &f, int)
{
    // The last image used is the dialog's starting point. It is stored before the boot is tried,
    // so the next dialog opens there even if the image does not start.
    std::string path =
        CMD_FileDialog(false, STRINGS_Get(IDS_AUTOBOOT_IMAGE), IDS_ATARI_IMAGES_ATR_XFD_FILTER, "atr", g_fileAutoboot);
    if (path.empty())
        return;
    if (path != g_fileAutoboot) {
        Settings_SetText(g_fileAutoboot, path);
        WriteSettingString(SettingId::fileAutoboot, path.c_str());
    }
    f.Autoboot(path);
}

// Rejects files without the FF FF header before touching the machine, then makes sure there is a
// running machine to load into, and loads under changeMachine. A wrong file therefore costs the
// user neither the program in progress nor a movie.
void loadExecutable(CMainFrame &f, int)
{
    std::string path =
        CMD_FileDialog(false, STRINGS_Get(IDS_LOAD_EXECUTABLE), IDS_ATARI_EXECUTABLES_XEX_COM_FILTER, "xex", g_pathExe);
    if (path.empty())
        return;
    if (!isExecutable(path)) {
        ShowMessage(&f, IDS_FILE_NOT_AN_EXECUTABLE, 0, MSG_ERROR, path.c_str());
        return;
    }
    // A machine that was never built or has crashed cannot run the program, so it is rebuilt
    // first. A healthy machine is not restarted here.
    if (g_emuState & (EMU_INIT | EMU_STOPPED))
        restartPlain(f);
    // The folder is remembered, not the file, so the next dialog opens among the executables
    // without proposing one. The recent list below takes the full path, and that only after a
    // successful load.
    Settings_SetText(g_pathExe, QFileInfo(QString::fromStdString(path)).absolutePath().toStdString());
    WriteSettingString(SettingId::pathExe, g_pathExe);
    bool ok;
    changeMachine([&] { ok = BINLOAD_Load(path.c_str()); });
    if (!ok)
        ShowMessage(&f, IDS_EXECUTABLE_NOT_LOADED, 0, MSG_ERROR, path.c_str());
    else
        RECENT_Add(path);
}

// Serves all eight drive items: the position of the id in CMD_ATTACH_DRIVES plus 1 is the drive,
// so the id of the third item gives drive 3. The stored path goes through AUTOBOOT_ResolvePath for
// the dialog, and the chosen one through AUTOBOOT_PortablePath before it is used and stored.
void attachDisk(CMainFrame &, int id)
{
    const int drive = CMD_ATTACH_DRIVES.index(id) + 1;
    std::string title = STRINGS_Format(IDS_SELECT_DISK_INSERT_INTO, drive);
    std::string path =
        CMD_FileDialog(false, title, IDS_DISK_IMAGES_FILTER, "atr", AUTOBOOT_ResolvePath(SIO_filename[drive - 1]));
    if (path.empty())
        return;
    path = AUTOBOOT_PortablePath(path.c_str());
    changeMachine([&] {
        // Name and status have to be copied before the detach, which changes the drive's entries;
        // without the copies there would be nothing to go back to when the new image fails.
        const std::string previous = SIO_filename[drive - 1];
        const int previousStatus = SIO_status[drive - 1];
        SIO_DetachImage(drive);
        // The new disk takes its write protection from the general "disks read only" switch,
        // whereas a disk put back below keeps the protection it had before. A drive that was on
        // but empty needs no step of its own, since the detach has already left it so.
        if (SIO_AttachImage(drive, path.c_str(), g_miscState & MISC_DISKS_READ_ONLY)) {
            RECENT_Add(path);
        } else {
            Log_Print("Disk File %s not found", path.c_str());
            // The disk that was in the drive goes back in.
            if (previousStatus == SIO_READ_ONLY || previousStatus == SIO_READ_WRITE)
                SIO_AttachImage(drive, previous.c_str(), previousStatus == SIO_READ_ONLY);
            else if (previousStatus == SIO_OFF)
                SIO_SwitchOff(drive);
        }
        // Written on the failure path as well, so the stored drive names match whatever the drives
        // hold in the end.
        WritePathSettings();
    });
}

// With "Turn disk drive off when disk is detached" the drive is left Off:
// an empty drive that is on makes the OS retry its boot for ever.
void detachDrive(int drive)
{
    if (g_miscState & MISC_DRIVE_OFF_ON_DETACH)
        SIO_SwitchOff(drive);
    else
        SIO_DetachImage(drive);
}

// A drive the detach commands act on; drive 1 is the network game's.
bool detachable(int drive, bool all)
{
    // While a network game runs, drive 1 is refused here for both "All" and the single item. The
    // menu rules and detachDisks share this test, so an item is enabled exactly when choosing it
    // would act.
    if (drive == 1 && NetPlay_Active())
        return false;
    // An "Empty" drive counts for "All" when detaching is set to switch drives off. With that
    // preference on and drive 3 empty, "All" turns drive 3 off, while the item for drive 3 alone
    // stays disabled because there is no image to take out.
    return driveHasImage(drive) ||
           (all && (g_miscState & MISC_DRIVE_OFF_ON_DETACH) && std::strcmp(SIO_filename[drive - 1], "Empty") == 0);
}

void detachDisks(CMainFrame &, int id)
{
    changeMachine([id] {
        // One loop serves both the "All" item and the eight single ones. The test for
        // ID_DETACH_ALL comes first, so CMD_DETACH_DRIVES is not asked for the position of an id
        // that is not one of its drives.
        for (int d = 1; d <= SIO_MAX_DRIVES; d++)
            if ((id == ID_DETACH_ALL || CMD_DETACH_DRIVES.index(id) + 1 == d) && detachable(d, id == ID_DETACH_ALL))
                detachDrive(d);
        WritePathSettings();
    });
}

void turnDisk(CMainFrame &f, int)
{
    // The flag carries the result out of the closure. The names are saved and the status note is
    // set only if the disk was turned; the note then shows the image that is now in drive 1, which
    // is entry 0 of the array.
    bool turned = false;
    changeMachine([&] {
        turned = SIO_TurnDisk();
        if (turned)
            WritePathSettings();
    });
    if (turned)
        f.statusNote = SIO_filename[0];
}

void attachTape(CMainFrame &f, int)
{
    std::string path = CMD_FileDialog(false, STRINGS_Get(IDS_SELECT_TAPE_IMAGE_ATTACH), IDS_CASSETTE_IMAGES_CAS_FILTER,
                                      "cas", CASSETTE_fileTape);
    if (path.empty())
        return;
    path = AUTOBOOT_PortablePath(path.c_str());
    // RecogniseImage is asked about this one kind of image. A file it does not take for a tape
    // needs the user's consent, and declining ends the command before the old tape is touched.
    int kind = IMAGE_TAPE;
    // Any file can be a tape: the OS writes its records to whatever is there.
    if (!RecogniseImage(path.c_str(), kind) && !ShowWarning(IDS_FILE_NOT_A_CAS_IMAGE, DONTSHOW_NOT_CAS, true))
        return;
    bool ok = false;
    changeMachine([&] {
        // The old tape leaves before the new one is tried and is not put back on failure, unlike a
        // disk in attachDisk. That is why the stored name becomes "None" when the attach fails: it
        // has to describe an empty recorder.
        CASSETTE_Detach();
        ok = CASSETTE_Attach(path.c_str());
        std::snprintf(CASSETTE_fileTape, sizeof CASSETTE_fileTape, "%s", ok ? path.c_str() : "None");
        WriteSettingString(SettingId::fileTape, CASSETTE_fileTape);
    });
    // Called for failure as well as success, because the previous tape is gone in either case.
    MEDIA_TapeChanged();
    if (!ok)
        ShowMessage(&f, IDS_INSERT_CASSETTE_FILE_OPERATION, 0, MSG_ERROR);
}

void detachTape(CMainFrame &, int)
{
    // The stored name becomes the word "None", which enableDetachTape looks for, so the menu item
    // goes grey once the tape is out.
    changeMachine([] {
        CASSETTE_Detach();
        std::snprintf(CASSETTE_fileTape, sizeof CASSETTE_fileTape, "None");
        WriteSettingString(SettingId::fileTape, CASSETTE_fileTape);
    });
    MEDIA_TapeChanged();
}

// The machine with its cartridge as they are, so that a failed or cancelled
// attach puts both back and the program in progress goes on.
class KeptMachine {
public:
    // Takes full copies of the cartridge image, its type and path and a snapshot of the machine.
    // It must be built before CART_Insert, which overwrites these globals.
    KeptMachine() : cartImage_(CART_image), cartType_(CART_type), cartPath_(CART_path)
    {
        STATE_SaveSnapshot(snapshot_);
    }
    void restore()
    {
        // The order matters. The cartridge variables come first because CART_Start works from
        // them, and the snapshot is loaded last so that whatever CART_Start did to the machine is
        // replaced by the saved state.
        CART_image = cartImage_;
        CART_type = cartType_;
        CART_path = cartPath_;
        CART_Start();
        if (!STATE_LoadSnapshot(snapshot_.data(), snapshot_.size()))
            Log_Print("The machine could not be put back as it was");
    }

private:
    std::vector<uint8_t> snapshot_, cartImage_;
    int cartType_;
    std::string cartPath_;
};

// Inserts first and judges afterwards: a positive result from CART_Insert means the type is
// ambiguous, a negative one is an error, and zero is success. The machine is kept beforehand so
// that a cancel or failure can be undone, and movies are ended only once the cartridge stays in.
// This is why the work is not wrapped in changeMachine.
void attachCartridge(CMainFrame &f, int)
{
    std::string path =
        CMD_FileDialog(false, STRINGS_Get(IDS_SELECT_ROM_USE_INSERTED), IDS_CARTRIDGE_IMAGES_CAR_ROM_FILTER, "rom",
                       AUTOBOOT_ResolvePath(CART_fileRomCartridge));
    if (path.empty())
        return;
    path = AUTOBOOT_PortablePath(path.c_str());
    // An image of ambiguous type asks the user for its type.
    EmuOwnership owner;
    KeptMachine kept;
    int result = CART_Insert(path.c_str());
    if (result > 0) {
        // The positive result is handed on as the image size in kilobytes, which narrows the types
        // offered. Type 0 means that the user cancelled, so the old cartridge and the machine go
        // back as they were.
        int type = CMD_AskCartType(result);
        if (type == 0) {
            kept.restore();
            return;
        }
        CART_type = type;
        CART_Start();
        // Clearing the result makes the chosen type count as a plain success, so the error branch
        // below is skipped.
        result = 0;
    }
    if (result < 0) {
        int reason = result == CART_CANT_OPEN      ? IDS_CANNOT_OPEN_FILE
                     : result == CART_BAD_FORMAT   ? IDS_BAD_FORMAT
                     : result == CART_BAD_CHECKSUM ? IDS_BAD_CHECKSUM
                                                   : IDS_UNKNOWN_ERROR;
        // A bad checksum is only a warning: the image is in.
        if (result != CART_BAD_CHECKSUM)
            kept.restore();
        ShowMessage(&f, IDS_CARTRIDGE_NOT_ATTACHED, 0, MSG_ERROR, path.c_str(), STRINGS_Get(reason));
        if (result != CART_BAD_CHECKSUM)
            return;
    }
    MOVIE_StopPlayback();
    MOVIE_StopRecording();
    RECENT_Add(path);
    // Two names are kept: the current one describes what is in the slot and goes to "None" on
    // detaching, while the other survives detaching and tells the file dialog and the ROM
    // converter where to start.
    std::snprintf(CART_fileRomCurrent, sizeof CART_fileRomCurrent, "%s", path.c_str());
    std::snprintf(CART_fileRomCartridge, sizeof CART_fileRomCartridge, "%s", path.c_str());
    WriteSettingString(SettingId::fileRomCartridge, CART_fileRomCartridge);
    WriteSettingString(SettingId::fileRomCurrent, CART_fileRomCurrent);
    WriteSettingInt(SettingId::sysCartType, CART_type);
    if (g_miscState & MISC_REBOOT_CARTRIDGE)
        Morvante_ColdStart();
}

void detachCartridge(CMainFrame &, int)
{
    // The type is written after CART_Remove so that the settings hold the empty slot's type and
    // not that of the cartridge just taken out. The cold start depends on the reboot preference
    // and comes last, with the slot already empty.
    changeMachine([] {
        CART_Remove();
        std::snprintf(CART_fileRomCurrent, sizeof CART_fileRomCurrent, "None");
        WriteSettingString(SettingId::fileRomCurrent, CART_fileRomCurrent);
        WriteSettingInt(SettingId::sysCartType, CART_type);
        if (g_miscState & MISC_REBOOT_CARTRIDGE)
            Morvante_ColdStart();
    });
}

void loadState(CMainFrame &f, int)
{
    std::string path =
        CMD_FileDialog(false, STRINGS_Get(IDS_LOAD_STATE), IDS_STATE_FILES_A8S_FILTER, "a8s", g_fileState);
    if (path.empty())
        return;
    if (path != g_fileState) {
        Settings_SetText(g_fileState, path);
        WriteSettingString(SettingId::fileState, path.c_str());
    }
    bool ok;
    // Sampled before loading, so the choice between redrawing a still picture and simply running
    // on rests on what the user had and not on anything the load may do to the state bits.
    const bool paused = g_emuState & EMU_PAUSED;
    changeMachine([&] {
        ok = STATE_Load(path.c_str());
        // The screen is not in the state: a paused machine would go on showing
        // the old picture. Its first frame is drawn from a copy, and the
        // machine stays exactly as loaded.
        if (ok && paused) {
            // Three steps: save the state just loaded, run one frame to have a picture drawn, then
            // load the saved state again, which takes back the frame's effect on the machine. If
            // the snapshot cannot be made the frame is not run, since it could not be undone.
            std::vector<uint8_t> loaded;
            if (STATE_SaveSnapshot(loaded)) {
                Morvante_Frame(FrameInput{}, true);
                STATE_LoadSnapshot(loaded.data(), loaded.size());
                // Both display buffers get the new picture, or the older one could still show up
                // later. A buffer that is the source itself is skipped, because memcpy must not be
                // given overlapping memory.
                for (uint8_t *buffer : {DISPLAY_bufferA, DISPLAY_bufferB})
                    if (buffer && VIDEO_frame && buffer != VIDEO_frame)
                        std::memcpy(buffer, VIDEO_frame, DISPLAY_FRAME_BYTES);
            }
        }
    });
    if (!ok) {
        ShowMessage(&f, IDS_STATE_FILE_NOT_LOADED, 0, MSG_ERROR);
        return;
    }
    RECENT_Add(path);
    // A running machine runs on from the loaded state.
    if (paused) {
        // The copy above replaced the whole picture, including any pause text, so the text is
        // drawn again into both buffers before they are shown.
        DISPLAY_DrawPauseText(DISPLAY_bufferA);
        DISPLAY_DrawPauseText(DISPLAY_bufferB);
        DISPLAY_Present();
    }
    f.UpdateTitle();
}

void saveState(CMainFrame &f, int id)
{
    // The verbose form asks for consent before the file dialog. Saving goes through EMU_Call and
    // not changeMachine, because it leaves the machine as it was and a movie can therefore go on.
    const bool verbose = id == ID_SAVE_STATE_VERBOSE;
    if (verbose && ShowMessage(&f, IDS_VERBOSE_STATE_FILE_INCLUDES, 0, MSG_QUESTION | MSG_YESNO) != MSG_YES)
        return;
    std::string start = !*g_fileState || std::strcmp(g_fileState, "None") == 0 ? "atarisav.a8s" : g_fileState;
    std::string path = CMD_FileDialog(true, STRINGS_Get(IDS_SAVE_STATE), IDS_STATE_FILES_A8S_FILTER, "a8s", start);
    if (path.empty())
        return;
    // The name is remembered before the save is tried, so after a failure the dialog proposes the
    // same file again.
    Settings_SetText(g_fileState, path);
    WriteSettingString(SettingId::fileState, path.c_str());
    bool ok;
    EMU_Call([&] { ok = STATE_Save(path.c_str(), verbose); });
    if (!ok)
        ShowMessage(&f, IDS_STATE_FILE_NOT_SAVED, 0, MSG_ERROR);
}

// --- Input movies ---

// The log's last entry: the reason the movie code gave.
std::string lastLogEntry()
{
    // Entries end with CR LF. In "A\r\nB\r\n" the last ending is at 4 and the one before it at 1,
    // so the text from 3 up to 4, "B", is returned. With a single entry there is no earlier ending
    // and the text is taken from the beginning. It must be called before anything else is logged.
    const std::string text = Log_Snapshot();
    std::size_t end = text.rfind("\r\n");
    std::size_t start = end == std::string::npos ? std::string::npos : text.rfind("\r\n", end - 1);
    start = start == std::string::npos ? 0 : start + 2;
    return text.substr(start, end - start);
}

// A movie starts from a fresh machine whose RANDOM starts from a known seed.
void recordMovie(CMainFrame &f, int)
{
    std::string path =
        CMD_FileDialog(true, STRINGS_Get(IDS_RECORD_INPUT_MOVIE), IDS_INPUT_MOVIES_TDM_FILTER, "tdm", f.movieFileName);
    if (path.empty())
        return;
    f.movieFileName = path;
    EmuOwnership owner;
    MOVIE_StopPlayback();
    MOVIE_StopRecording();
    // A negative seed means that none is fixed, so the clock supplies one. It has to be in place
    // before the restart, since the fresh machine starts from it. The seed stays set afterwards,
    // and a seed that was already fixed is used as it is.
    if (POKEY_randomSeed < 0)
        POKEY_randomSeed = static_cast<long long>(std::time(nullptr));
    // The restart comes first and recording begins only if it worked, so the first recorded input
    // belongs to the new machine's first frames. Either failure gives the same message with the
    // reason from the log.
    if (!f.RestartMachine() || !MOVIE_StartRecording(path.c_str()))
        ShowMessage(&f, IDS_INPUT_MOVIE_NOT_RECORDED, 0, MSG_ERROR, lastLogEntry().c_str());
}

void playMovie(CMainFrame &f, int)
{
    std::string path =
        CMD_FileDialog(false, STRINGS_Get(IDS_PLAY_INPUT_MOVIE), IDS_INPUT_MOVIES_TDM_FILTER, "tdm", f.movieFileName);
    if (path.empty())
        return;
    f.movieFileName = path;
    // The header is read on its own first because the machine needs the movie's seed before
    // playback starts. An unreadable file ends the command with nothing changed but the remembered
    // file name.
    MovieHeader header;
    if (!MOVIE_ReadHeader(path.c_str(), header)) {
        ShowMessage(&f, IDS_INPUT_MOVIE_NOT_PLAYED, 0, MSG_ERROR, lastLogEntry().c_str());
        return;
    }
    // The movie is checked against this machine before anything changes.
    EmuOwnership owner;
    // The present seed is kept so that a movie refused by MOVIE_StartPlayback leaves the machine's
    // seed as it was. The movie's own seed must already be set for that call and for the restart
    // after it.
    const long long seed = POKEY_randomSeed;
    POKEY_randomSeed = header.randomSeed;
    if (!MOVIE_StartPlayback(path.c_str())) {
        POKEY_randomSeed = seed;
        ShowMessage(&f, IDS_INPUT_MOVIE_NOT_PLAYED, 0, MSG_ERROR, lastLogEntry().c_str());
        return;
    }
    // A recording is given up only after the new movie was accepted. Playback is set up before the
    // restart, so the movie is ready from the fresh machine's beginning; if the restart fails,
    // playback is ended again.
    MOVIE_StopRecording();
    if (!f.RestartMachine()) {
        MOVIE_StopPlayback();
        ShowMessage(&f, IDS_INPUT_MOVIE_NOT_PLAYED, 0, MSG_ERROR, lastLogEntry().c_str());
    }
}

void stopMovie(CMainFrame &f, int)
{
    bool written = true;
    EMU_Call([&] {
        MOVIE_StopPlayback();
        // MOVIE_StopRecording reports whether the recorded file was written properly. Stopping
        // playback has no result to look at, so the message concerns recordings only.
        written = MOVIE_StopRecording();
    });
    if (!written)
        ShowMessage(&f, IDS_INPUT_MOVIE_NOT_RECORDED, 0, MSG_ERROR, lastLogEntry().c_str());
}

void exitProgram(CMainFrame &f, int) { f.close(); }

// --- Atari ---

int ramSizeFor(MachineType type)
{
    // Each machine type that has a choice of memory remembers its last size. A type without such
    // an entry gives a null pointer and falls back to 16 KB.
    const int *remembered = Morvante_RememberedRamSize(type);
    return remembered ? *remembered : 16;
}

void setMachineType(CMainFrame &f, MachineType type)
{
    // Choosing the type already in use does nothing and asks nothing. Declining to stop a
    // recording cancels the switch before any state has changed.
    if (type == Morvante_machineType || !ConfirmStopRecording(3, IDS_CHANGE_EMULATED_SYSTEM_SETTINGS))
        return;
    changeMachine([type] {
        // Since the type is known to differ here, the test is true just when the switch goes to or
        // from the 5200. A cartridge is not carried across that border, while moving between the
        // other types leaves it in.
        if ((type == MT_5200 || Morvante_machineType == MT_5200) && CART_type != CART_NONE) {
            CART_Remove();
            std::snprintf(CART_fileRomCurrent, sizeof CART_fileRomCurrent, "None");
            WriteSettingString(SettingId::fileRomCurrent, CART_fileRomCurrent);
            WriteSettingInt(SettingId::sysCartType, CART_type);
        }
        Morvante_machineType = type;
        // The size comes from the new type's memory, so each type returns to its own last size.
        // Only the type is written to the settings here; sizes are stored by memorySize when they
        // are chosen.
        Morvante_ramSize = ramSizeFor(type);
        WriteSettingInt(SettingId::sysMachineType, type);
    });
    restartPlain(f);
}

void machineType(CMainFrame &f, int id) { setMachineType(f, static_cast<MachineType>(CMD_MACHINES.index(id))); }

// Steps through the four types and wraps round, type 3 being followed by type 0. It passes through
// setMachineType, so the same question is asked and the cartridge rule applies.
void nextMachineType(CMainFrame &f, int) { setMachineType(f, static_cast<MachineType>((Morvante_machineType + 1) % 4)); }

// A size is allowed when the current machine has a variant with it. memorySize and checkMemory
// both ask here, so a size greyed in the menu is also refused when the command arrives another
// way.
bool sizeAllowed(int size) { return Morvante_FindVariant(Morvante_machineType, size) != nullptr; }

void memorySize(CMainFrame &f, int id)
{
    const int size = MORVANTE_menuRamSizes[CMD_RAM_SIZES.index(id)];
    if (size == Morvante_ramSize || !sizeAllowed(size))
        return;
    changeMachine([size] {
        Morvante_ramSize = size;
        // KEYS is indexed by the machine type and has three entries, so the null test guards it
        // too: a type without a remembered size must get null from Morvante_RememberedRamSize, or
        // the index would run past the array. A new type with its own size needs a key here.
        static constexpr SettingId KEYS[] = {SettingId::sysRamSizeOSA, SettingId::sysRamSizeOSB,
                                             SettingId::sysRamSizeXLXE};
        if (int *remembered = Morvante_RememberedRamSize(Morvante_machineType)) {
            *remembered = size;
            WriteSettingInt(KEYS[Morvante_machineType], size);
        }
    });
    // The new size takes effect through this rebuild. The size has been stored already, so it
    // stays chosen even if the ROM images for it cannot be loaded.
    if (!f.RestartMachine())
        Log_Print("Failed loading specified Atari OS ROM or BASIC!\r\nCheck filename under the 'Atari/ROM images' menu.");
}

// Flips between PAL and NTSC. With the reboot preference the machine is rebuilt; otherwise it runs
// on and just the frame pacing is set up for the new system's rate.
void switchVideoSystem(CMainFrame &f)
{
    if (!ConfirmStopRecording(3, IDS_CHANGE_EMULATED_SYSTEM_SETTINGS))
        return;
    changeMachine([] {
        Morvante_tvSystem = Morvante_tvSystem == TV_PAL ? TV_NTSC : TV_PAL;
        WriteSettingInt(SettingId::sysTVMode, Morvante_tvSystem);
    });
    if (g_miscState & MISC_REBOOT_VIDEO) {
        restartPlain(f);
    } else {
        EMU_Call([] {
            Timer_SetupPacing(g_miscSpeedPercent, Morvante_tvSystem == TV_PAL);
            Timer_ResetPacing(false);
        });
    }
    // The sound output is started anew on both branches, after the new system is in place.
    EmuLocks locks;
    SOUNDOUT_Start(false);
}

void videoSystem(CMainFrame &f, int id)
{
    const int wanted = id == ID_VIDEO_PAL ? TV_PAL : TV_NTSC;
    // Picking the system already in use is ignored, so no recording is interrupted for nothing.
    // The accelerator has no such test, since it always asks for the other system.
    if (wanted != Morvante_tvSystem)
        switchVideoSystem(f);
}

void toggleVideoSystem(CMainFrame &f, int) { switchVideoSystem(f); }

void fullSpeed(CMainFrame &f, int)
{
    if (!ConfirmStopRecording(1, IDS_TOGGLE_FULL_SPEED_MODE) || f.menuMode)
        return;
    EMU_ToggleFullSpeed();
}

void pause(CMainFrame &f, int)
{
    if (!f.menuMode)
        f.TogglePause();
}

// --- Rewind and run-ahead ---

void rewindCommand(CMainFrame &, int)
{
    // Rewinding can be held by more than one source, each with its own bit. The menu item looks at
    // and flips the menu's bit alone, so it acts as a switch whatever the other sources are doing.
    EMU_SetRewindHeld(EMU_REWIND_MENU, !(EMU_RewindHeld() & EMU_REWIND_MENU));
}

void toggleRewind(CMainFrame &, int)
{
    EMU_Call([] {
        REWIND_enabled = !REWIND_enabled;
        // The history is thrown away in both directions. Switching off frees it, and switching on
        // starts from nothing, so rewinding cannot jump over the gap to a time before the history
        // was stopped.
        REWIND_Clear();
    });
    WriteSettingInt(SettingId::rewindEnabled, REWIND_enabled);
}

void runAhead(CMainFrame &, int id)
{
    // The position in CMD_RUN_AHEAD is itself the number of frames, so "Off" has to stay at
    // position 0 and the others must go up by one: the third id gives 2 frames.
    const int frames = CMD_RUN_AHEAD.index(id);
    EMU_Call([frames] { REWIND_runAhead = frames; });
    WriteSettingInt(SettingId::runAheadFrames, REWIND_runAhead);
}

void sioPatch(CMainFrame &f, int)
{
    if (f.menuMode)
        return;
    changeMachine([] {
        Morvante_sioPatch = !Morvante_sioPatch;
        WriteSettingInt(SettingId::sysEnableSIOPatch, Morvante_sioPatch);
        // The flag alone has no effect on an OS already in memory; this call puts the patches in
        // or takes them out to match it, so it has to follow the change.
        Morvante_RepatchOS();
    });
}

// The device patches of the OS, each a switch and its settings key.
struct PatchSwitch {
    // The switch is held as a pointer to its global, so devicePatch can flip it and checkPatch can
    // read it without a case for each device.
    int id;
    bool *on;
    SettingId key;
};
const PatchSwitch PATCH_SWITCHES[] = {
    {ID_H_PATCH, &Morvante_hPatch, SettingId::sysEnableHPatch},
    {ID_P_PATCH, &Morvante_pPatch, SettingId::sysEnablePPatch},
    {ID_R_PATCH, &Morvante_rPatch, SettingId::sysEnableRPatch},
};

// The row is found by the distance from the first id, so the ids of the H:, P: and R: items must
// be consecutive and in the order of the table. There is no range test, and other ids must not be
// passed.
const PatchSwitch &patchSwitch(int id) { return PATCH_SWITCHES[id - PATCH_SWITCHES[0].id]; }

void devicePatch(CMainFrame &, int id)
{
    changeMachine([id] {
        const PatchSwitch &p = patchSwitch(id);
        *p.on = !*p.on;
        WriteSettingInt(p.key, *p.on);
        // R: drops its connections before the patch changes under it.
        if (id == ID_R_PATCH)
            RDEV_Shutdown();
        Morvante_RepatchOS();
    });
}

void disableBasic(CMainFrame &, int)
{
    changeMachine([] {
        Morvante_basicDisabled = !Morvante_basicDisabled;
        WriteSettingInt(SettingId::sysDisableBasic, Morvante_basicDisabled);
    });
    // The changed setting is stored either way, but the running program goes on unless the user
    // prefers a restart. The movie has ended in both cases, since the flag was changed through
    // changeMachine.
    if (g_miscState & MISC_REBOOT_BASIC)
        coldStart();
}

void reset(CMainFrame &f, int id)
{
    // On the 5200 both reset commands lead to a cold start.
    const bool cold = id == ID_RESET_COLD || Morvante_machineType == MT_5200;
    // A machine still in its initial state cannot be reset, so it is built instead, after a
    // question if a recording runs.
    if (g_emuState & EMU_INIT) {
        if (ConfirmStopRecording(3, IDS_REINITIALISE_EMULATED_SYSTEM))
            restartPlain(f);
        return;
    }
    if (cold) {
        // Changed ROM images need the machine built anew.
        if (ROMDLG_romsChanged)
            restartPlain(f);
        else
            coldStart();
        return;
    }
    changeMachine([] {
        // As in coldStart, a crashed machine is set running first, so that the warm start has
        // something to act on.
        resumeIfStopped();
        Morvante_WarmStart();
    });
}

void restartEmulation(CMainFrame &f, int)
{
    if (!ConfirmStopRecording(3, IDS_REINITIALISE_EMULATED_SYSTEM))
        return;
    // The empty change is there for what changeMachine does by itself: it ends playback and
    // recording before the machine is rebuilt.
    changeMachine([] {});
    restartPlain(f);
}

// --- Input ---

void setAutofire(int mode)
{
    if (mode == g_inputJoyAutofireMode)
        return;
    // The steps build on each other: the mode is set, HostSettings_Apply passes it on, and then
    // the joysticks are initialised with it. Being one EMU_Call, the machine does not run on a
    // half-applied setting.
    EMU_Call([mode] {
        g_inputJoyAutofireMode = mode;
        HostSettings_Apply();
        HostJoystick_Initialise(false);
    });
    WriteSettingInt(SettingId::inputJoyAutofireMode, mode);
}

void autofire(CMainFrame &, int id) { setAutofire(CMD_AUTOFIRE_MODES.index(id)); }
// Goes through the same function as the menu, so the setting is stored too. From mode 2 the next
// is (2 + 1) % 3, which is mode 0 again.
void nextAutofire(CMainFrame &, int) { setAutofire((g_inputJoyAutofireMode + 1) % AUTOFIRE_MODES); }

void captureMouse(CMainFrame &, int) { EMU_Call([] { HostMouse_ToggleCapture(); }); }

void mouseDevice(CMainFrame &, int id)
{
    const int mode = CMD_MOUSE_MODES.index(id);
    if (mode == CONTROLLER_mouseMode)
        return;
    EMU_Call([mode] { CONTROLLER_mouseMode = mode; });
    WriteSettingInt(SettingId::inputMouseMode, mode);
}

void arrowKeys(CMainFrame &, int id)
{
    const int mode = CMD_ARROW_MODES.index(id);
    if (mode == g_inputKeyArrowsMode)
        return;
    // The host keyboard has an arrow mode of its own, set by HostKeyboard_SetArrowMode, so the
    // global and that copy must change together. clearSettings makes the same call after it has
    // put the settings back.
    EMU_Call([mode] {
        g_inputKeyArrowsMode = mode;
        HostSettings_Apply();
        HostKeyboard_SetArrowMode(mode);
    });
    WriteSettingInt(SettingId::inputKeyArrowsMode, mode);
}

// --- View ---

void fullScreen(CMainFrame &, int)
{
    if (!ConfirmStopRecording(1, IDS_CHANGE_CURRENT_DISPLAY_MODE))
        return;
    EmuLocks locks;
    // The emulation thread is used in windowed mode only, so it must stop before the display
    // leaves the window.
    if (g_screenState & SCREEN_WINDOWED)
        StopEmulationThread();
    if (!DISPLAY_ToggleFullScreen())
        DISPLAY_FallBackToWindow(true);
    // Reached after a switch back to the window and also when the switch to full screen failed and
    // fell back to it, so the thread stopped above is started again. If it will not start, the
    // threaded preference is cleared and stored, and emulation goes on without it.
    if ((g_screenState & SCREEN_WINDOWED) && (g_miscState & MISC_THREADED) && !StartEmulationThread()) {
        g_miscState &= ~MISC_THREADED;
        HostSettings_Apply();
        WriteSettingInt(SettingId::miscState, g_miscState);
    }
}

void stretching(CMainFrame &, int id)
{
    const int mode = CMD_STRETCH_MODES.index(id);
    if (!ConfirmStopRecording(1, IDS_CHANGE_CURRENT_DISPLAY_MODE))
        return;
    EmuLocks locks;
    // This comes before the test for an unchanged mode, so choosing Smooth again while it is
    // active still builds the blend table.
    if (mode == STRETCH_SMOOTH)
        DISPLAY_BuildBlendTable(true);
    if (mode == g_screenStretchMode)
        return;
    g_screenStretchMode = mode;
    // The new mode is applied before DISPLAY_Setup, which has to see it. If the display cannot be
    // set up that way, the fallback to the window keeps the picture visible.
    HostSettings_Apply();
    WriteSettingInt(SettingId::screenStretchMode, mode);
    if (!DISPLAY_Setup(true))
        DISPLAY_FallBackToWindow(true);
    DISPLAY_Present();
}

// How the picture fills the window, and whether scaling blends pixels:
// only the drawing changes, the machine's output stays as it is.
constexpr int SCALING_FIRST_ID = ID_SCALING_WHOLE_MULTIPLES, SMOOTH_SCALING_ID = ID_SMOOTH_PIXELS,
              WINDOW_SIZE_FIRST_ID = ID_WINDOW_336x240;

void scaling(CMainFrame &f, int id)
{
    // The Scaling menu holds two independent choices, told apart by id. Smooth and the id just
    // below it, Sharp, set the blending; the other ids give the fill mode as their distance from
    // the first, 0 to 2. The ids must therefore stay consecutive and Sharp directly before Smooth.
    if (id == SMOOTH_SCALING_ID || id == SMOOTH_SCALING_ID - 1) {
        g_screenSmoothScaling = id == SMOOTH_SCALING_ID;
        WriteSettingInt(SettingId::screenSmoothScaling, g_screenSmoothScaling);
    } else {
        g_screenScaling = id - SCALING_FIRST_ID;
        WriteSettingInt(SettingId::screenScaling, g_screenScaling);
    }
    f.view()->refresh();
}

void crtLook(CMainFrame &f, int)
{
    g_screenCrtLook = !g_screenCrtLook;
    WriteSettingInt(SettingId::screenCrtLook, g_screenCrtLook);
    f.view()->refresh();
}

// The window's preset sizes: the output of the two window modes, the window
// shaped around it again.
void windowSize(CMainFrame &f, int id)
{
    const int bit = id == WINDOW_SIZE_FIRST_ID ? SCREEN_WINDOW_336x240 : SCREEN_WINDOW_672x480;
    if (!ConfirmStopRecording(1, 59174))
        return;
    EmuLocks locks;
    // The two size bits exclude each other, so both are cleared before the chosen one is set.
    g_screenState = (g_screenState & ~(SCREEN_WINDOW_336x240 | SCREEN_WINDOW_672x480)) | bit;
    HostSettings_Apply();
    WriteSettingInt(SettingId::screenState, g_screenState);
    // In full screen the choice is stored for later and nothing is redrawn now.
    if (!(g_screenState & SCREEN_WINDOWED))
        return;
    // A maximized window keeps its size whatever is asked of it, so it is brought back to normal
    // before the display is set up with the new size.
    if (f.isMaximized())
        f.showNormal();
    if (!DISPLAY_Setup(true))
        DISPLAY_FallBackToWindow(true);
    DISPLAY_Present();
}

// The clipboard's text typed into the machine, as a person would type it.
void pasteText(CMainFrame &, int)
{
    const QString text = QGuiApplication::clipboard()->text();
    if (!text.isEmpty())
        HostKeyboard_Type(text.toStdString());
}

void enablePaste(CMainFrame &, int, CmdUI &ui)
{
    // The 5200 has a keypad instead of a keyboard to type on, and a machine that is not built yet
    // cannot take keys.
    ui.enabled = Morvante_machineType != MT_5200 && !(g_emuState & EMU_INIT);
}

void setArtifacting(int mode)
{
    EMU_Call([mode] {
        ANTIC_artif_mode = mode;
        ANTIC_artif_mode = mode;
        ARTIFACT_Setup();
    });
    WriteSettingInt(SettingId::screenArtifactMode, mode);
}

void artifacting(CMainFrame &, int id)
{
    // Choosing the mode in use does nothing. The accelerator needs no such test, because with five
    // modes the next one always differs.
    if (CMD_ARTIFACT_MODES.index(id) != ANTIC_artif_mode)
        setArtifacting(CMD_ARTIFACT_MODES.index(id));
}

void nextArtifacting(CMainFrame &, int) { setArtifacting((ANTIC_artif_mode + 1) % ARTIFACT_MODES); }

void showFlag(CMainFrame &, int id)
{
    // Flips one bit and leaves the others alone. The sector counter's bit survives while the drive
    // activity display is off, although checkShow greys its item then.
    g_miscState ^= id == ID_SHOW_DISK_DRIVE_ACTIVITY ? MISC_SHOW_DRIVE_LED : MISC_SHOW_SECTOR;
    HostSettings_Apply();
    WriteSettingInt(SettingId::miscState, g_miscState);
}

void screenshot(CMainFrame &f, int id)
{
    const bool interlaced = id == ID_SCREENSHOT_INTERLACED;
    // Held across the file dialog, so the picture saved is the one that was showing when the
    // command was given.
    EmuLocks locks;
    // The next free automatic name is proposed until the user picks another.
    char automatic[SCREENSHOT_NAME_MAX];
    SCREENSHOT_FindFreeName(automatic);
    // The name counts as automatic while it starts with "atari". After accepting atari003.png the
    // next free number is proposed again; after choosing game.png that name is proposed from then
    // on. A name of the user's own that begins with "atari" is treated as automatic too.
    bool useAutomatic = f.screenshotName == "atari000.pcx" ||
                        QFileInfo(QString::fromStdString(f.screenshotName)).fileName().startsWith("atari");
    std::string proposal = useAutomatic ? automatic : f.screenshotName;
    std::string title =
        STRINGS_Format(IDS_SAVE_ATARI_SCREENSHOT_FILE, STRINGS_Get(interlaced ? IDS_INTERLACED : IDS_NORMAL));
    std::string path = CMD_FileDialog(true, title, IDS_ATARI_SCREENSHOT_FILES_PNG_FILTER, "png", proposal);
    if (path.empty())
        return;
    // File names are compared without their folders, so saving under the proposed name in another
    // folder does not become a new proposal.
    if (QFileInfo(QString::fromStdString(path)).fileName() != QFileInfo(QString::fromStdString(proposal)).fileName())
        f.screenshotName = path;
    if (!SCREENSHOT_Save(path.c_str(), interlaced))
        ShowMessage(&f, IDS_ATARI_SAVE_SCREENSHOT_OPERATION, 0, MSG_ERROR);
}

void graphicsTest(CMainFrame &f, int)
{
    // Only the drawing is timed: the machine waits, and goes on afterwards.
    const bool pauseHere = (g_emuState & EMU_RUNNING) && !(g_emuState & EMU_PAUSED);
    if (pauseHere)
        f.TogglePause();
    if (ShowMessage(&f, IDS_HIT_RETURN_BEGIN_GRAPHICS, 0, MSG_INFO | MSG_OKCANCEL) == MSG_OK) {
        EmuLocks locks;
        int ms = DISPLAY_PerformanceTest();
        // The total is divided by 30 to give the time per picture. A total of 750 ms gives 25.0
        // and adds the warning; 600 ms gives exactly 20.0, which does not.
        double average = ms / 30.0;
        ShowMessage(&f, IDS_RENDER_TIME_RESULT, IDS_PERFORMANCE_TEST_RESULTS, MSG_INFO, ms, average,
                    average > 20.0 ? STRINGS_Get(IDS_WARNING_TIME_TOO_SLOW) : "");
    }
    if (pauseHere)
        f.TogglePause();
}

// On Linux the window's picture is drawn in software instead of through the
// accelerated presentation.
void softwarePresentation(CMainFrame &, int)
{
    if (!ConfirmStopRecording(1, IDS_CHANGE_CURRENT_DISPLAY_MODE))
        return;
    EmuLocks locks;
    g_screenState ^= SCREEN_GDI_WINDOW;
    HostSettings_Apply();
    WriteSettingInt(SettingId::screenState, g_screenState);
    if (!DISPLAY_Setup(true))
        DISPLAY_FallBackToWindow(true);
    DISPLAY_Present();
}

void stateIndicators(CMainFrame &f, int)
{
    g_miscState ^= MISC_STATE_INDICATORS;
    HostSettings_Apply();
    WriteSettingInt(SettingId::miscState, g_miscState);
    // The indicators are part of the tray's layout, so it is arranged anew to make room for them
    // or to close the gap.
    f.tray()->layOut();
}

// The Atari's picture as the screenshots have it: 336 x 240 in host colours.
QImage atariPicture()
{
    // Each line of the frame begins with 24 columns that are not part of the picture. The columns
    // used are 24 to 359, so the stride VIDEO_FRAME_WIDTH must be at least 360. Without a frame
    // the picture stays black.
    constexpr int width = 336, height = 240, firstColumn = 24;
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    if (!VIDEO_frame)
        return image;
    for (int y = 0; y < height; y++) {
        const uint8_t *line = VIDEO_frame + y * VIDEO_FRAME_WIDTH + firstColumn;
        auto *out = reinterpret_cast<uint32_t *>(image.scanLine(y));
        // The frame holds one palette index per pixel. The table supplies the colour, and the top
        // byte is filled for the 32-bit format.
        for (int x = 0; x < width; x++)
            out[x] = 0xFF000000u | PALETTE_table[line[x]];
    }
    return image;
}

void printScreen(CMainFrame &f, int)
{
    QImage picture;
    {
        // The locks cover just the copying, so the machine is free to run while the print dialog
        // is open, and the page still shows the moment of the command.
        EmuLocks locks;
        picture = atariPicture();
    }
    QPrinter printer;
    if (CMD_printerHook) {
        if (!CMD_printerHook(printer))
            return;
    } else {
        QPrintDialog dialog(&printer, &f);
        if (dialog.exec() != QDialog::Accepted)
            return;
    }
    QPainter painter;
    if (!painter.begin(&printer)) {
        ShowMessageText(&f, "The picture could not be printed: the printer did not start.", "Tandivo", MSG_ERROR);
        return;
    }
    // The viewport is the printable page in device pixels. The placement uses the width alone; the
    // picture begins at the top edge.
    const QRect page = painter.viewport();
    const PrintRect r = CMD_PrintPlacement(page.width(), picture.width(), picture.height());
    painter.drawImage(QRect(r.x, r.y, r.width, r.height), picture);
    painter.end();
}

// --- Sound ---

void stereo(CMainFrame &, int)
{
    // The video's sound stream cannot change its format midway.
    if ((g_miscState & MISC_VIDEO_WITH_SOUND) && !ConfirmStopRecording(1, IDS_CHANGE_SOUND_OUTPUT_SETTINGS))
        return;
    if (!ConfirmStopRecording(2, IDS_CHANGE_SOUND_OUTPUT_SETTINGS))
        return;
    // The flag and the restart of the sound output go together, since the output has to be opened
    // again with the new number of channels.
    EMU_Call([] {
        POKEY_enableStereo = !POKEY_enableStereo;
        SOUNDOUT_Start(false);
    });
    WriteSettingInt(SettingId::soundEnableStereo, POKEY_enableStereo);
}

void mute(CMainFrame &, int)
{
    EmuLocks locks;
    if (!ConfirmStopRecording(2, IDS_CHANGE_SOUND_OUTPUT_SETTINGS))
        return;
    g_soundState ^= SOUND_MUTE;
    // Unmuting needs an output to play through. If neither output bit is set, the wave output is
    // chosen, or the sound would be unmuted and still silent.
    if (!(g_soundState & SOUND_MUTE) && !(g_soundState & (SOUND_WAVEOUT | SOUND_DIRECTSOUND)))
        g_soundState |= SOUND_WAVEOUT;
    HostSettings_Apply();
    WriteSettingInt(SettingId::soundState, g_soundState);
    SOUNDOUT_Start(false);
}

void saveSound(CMainFrame &f, int)
{
    EmuLocks locks;
    // The same item starts and stops: while a recording runs, choosing it closes the WAV file and
    // asks nothing. The tick from checkSaveSound shows which of the two it will be.
    if (SOUNDOUT_Recording()) {
        SOUNDOUT_StopWav();
        return;
    }
    // Recording while muted is allowed; this merely tells the user that nothing will be heard
    // meanwhile.
    if (g_soundState & SOUND_MUTE)
        ShowMessage(&f, IDS_SOUND_WILL_NOT_BE_HEARD, 0, MSG_INFO);
    if (!ShowWarning(IDS_CHOSEN_RECORD_SOUND_OUTPUT, DONTSHOW_SOUND_RECORD, true))
        return;
    std::string path =
        CMD_FileDialog(true, STRINGS_Get(IDS_NAME_WAV_FILE_SAVE), IDS_WAV_FILES_WAV_FILTER, "wav", f.soundFileName);
    if (path.empty())
        return;
    f.soundFileName = path;
    SOUNDOUT_StartWav(path.c_str());
}

void soundTest(CMainFrame &f, int)
{
    EmuLocks locks;
    // The test is of use only while the machine runs with its sound on, so otherwise an
    // explanation is shown in place of a result.
    if (!(g_emuState & EMU_RUNNING) || (g_soundState & SOUND_MUTE)) {
        ShowMessage(&f, IDS_TEST_ONLY_EFFECTIVE_WHEN, 0, MSG_INFO);
        return;
    }
    if (ShowMessage(&f, IDS_HIT_RETURN_BEGIN_SOUND, 0, MSG_INFO | MSG_OKCANCEL) != MSG_OK)
        return;
    constexpr int passes = 60;
    int bytes = 0;
    // The time covers all 60 passes, and the message gives the total as well as the time of one:
    // 90 ms in total is shown as 1.5 ms a pass.
    const int ms = SOUNDOUT_TimeFill(passes, &bytes);
    ShowMessage(&f, IDS_SOUND_TEST_RESULT, IDS_PERFORMANCE_TEST_RESULTS, MSG_INFO, bytes, ms,
                ms / static_cast<double>(passes));
}

// --- Video ---

// The choice of video coding, in place of a compressor dialog.
int askVideoCoding()
{
    if (CMD_videoCodingHook)
        return CMD_videoCodingHook();
    QDialog dialog(g_mainFrame);
    dialog.setWindowTitle("Video Compression");
    auto *layout = new QVBoxLayout(&dialog);
    auto *coding = new QComboBox(&dialog);
    // The list position is the return value, so the order is part of the contract with the video
    // recorder: 0 for full frames, 1 for run-length, and -1 when the dialog is cancelled.
    coding->addItem("Full Frames (Uncompressed)");
    coding->addItem("Run-length (RLE8)");
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(coding);
    layout->addWidget(buttons);
    return dialog.exec() == QDialog::Accepted ? coding->currentIndex() : -1;
}

void saveVideo(CMainFrame &f, int id)
{
    EmuLocks locks;
    // The kind is written into g_miscState before the recording test. While a recording runs,
    // checkSaveVideo leaves only its own kind enabled, so stopping it from the menu does not
    // change the flag.
    if (id == ID_SAVE_VIDEO_WITH_SOUND)
        g_miscState |= MISC_VIDEO_WITH_SOUND;
    else
        g_miscState &= ~MISC_VIDEO_WITH_SOUND;
    HostSettings_Apply();
    WriteSettingInt(SettingId::miscState, g_miscState);
    if (VIDEO_Recording()) {
        VIDEO_StopRecording();
        return;
    }
    if (!ShowWarning(IDS_CHOSEN_RECORD_VIDEO_OUTPUT, DONTSHOW_VIDEO_RECORD, true))
        return;
    std::string path =
        CMD_FileDialog(true, STRINGS_Get(IDS_NAME_AVI_FILE_SAVE), IDS_VIDEO_FILES_AVI_FILTER, "avi", f.videoFileName);
    if (path.empty())
        return;
    f.videoFileName = path;
    // The recorder calls back for the coding, so the function has to be in place before recording
    // starts.
    VIDEO_host.chooseCoding = askVideoCoding;
    VIDEO_StartRecording(path.c_str(), g_miscState & MISC_VIDEO_WITH_SOUND);
}

// --- Misc ---

// The Misc menu's switches, each a bit of "miscState".
struct MiscSwitch {
    int id;
    int bit;
};
constexpr MiscSwitch MISC_SWITCHES[] = {
    {ID_STOP_WHEN_INACTIVE, MISC_STOP_WHEN_INACTIVE},
    {ID_REUSE_EMULATOR_WINDOW, MISC_REUSE_WINDOW},
    {ID_RUN_AT_HIGH_PRIORITY, MISC_HIGH_PRIORITY},
    {ID_CONFIRM_ON_EXIT, MISC_CONFIRM_EXIT},
};

int miscBit(int id)
{
    for (const MiscSwitch &m : MISC_SWITCHES)
        if (m.id == id)
            return m.bit;
    // An id outside the table gives no bit: toggleMisc then changes nothing, and checkMisc shows
    // the item without a tick.
    return 0;
}

void toggleMisc(CMainFrame &f, int id)
{
    g_miscState ^= miscBit(id);
    HostSettings_Apply();
    // The system may refuse the higher priority, and CMD_ApplyProcessPriority then clears the bit
    // again. The setting is written after this so that it holds the outcome and not the wish.
    if (id == ID_RUN_AT_HIGH_PRIORITY)
        CMD_ApplyProcessPriority(&f);
    WriteSettingInt(SettingId::miscState, g_miscState);
}

void romToCart(CMainFrame &f, int)
{
    // The dialog opens in the folder of the last cartridge; the closing slash marks it as a
    // folder, so no file name is proposed.
    const std::string folder = QFileInfo(QString::fromStdString(AUTOBOOT_ResolvePath(CART_fileRomCartridge)))
                                   .absolutePath().toStdString() + "/";
    std::string path =
        CMD_FileDialog(false, STRINGS_Get(IDS_SELECT_ROM_IMAGE_CONVERT), IDS_ROM_IMAGES_ROM_BIN_FILTER, "rom", folder);
    if (path.empty())
        return;
    std::vector<uint8_t> image;
    if (!CART_ReadRom(path.c_str(), image)) {
        ShowMessage(&f, IDS_ERROR_READING_ROM_IMAGE, 0, MSG_WARNING);
        return;
    }
    // Raw images come in whole kilobytes; anything else is no ROM dump.
    if (image.empty() || image.size() % 1024 != 0)
        return;
    const int type = CMD_AskCartType(static_cast<int>(image.size() / 1024));
    if (type == 0)
        return;
    std::string target = CMD_FileDialog(true, STRINGS_Get(IDS_NAME_CART_FILE_SAVE), IDS_CART_IMAGES_CAR_FILTER, "car",
                                        CART_CartFileName(path));
    if (target.empty())
        return;
    if (!CART_WriteCartFile(target.c_str(), type, image))
        ShowMessage(&f, IDS_ERROR_SAVING_CART_IMAGE, 0, MSG_WARNING);
}

void clearSettings(CMainFrame &f, int)
{
    if (ShowMessage(&f, IDS_EVERY_SETTING_GOES_BACK, 0, MSG_QUESTION | MSG_YESNO) != MSG_YES)
        return;
    // The emulation is held until the restart at the end, so the machine does not run with new
    // settings on its old configuration.
    EmuOwnership owner;
    changeMachine([] {
        InitialiseSettings(true);
        HostSettings_Apply();
    });
    // Arrow mode, process priority and the tray's layout are kept outside the settings, so each is
    // brought into line by hand after the defaults are back.
    HostKeyboard_SetArrowMode(g_inputKeyArrowsMode);
    CMD_ApplyProcessPriority(&f);
    f.tray()->layOut();
    f.RestartMachine();
}

void monitor(CMainFrame &f, int)
{
    if (!EMU_hooks.runMonitor)
        return;
    // Remembered here because the display is switched below, and the same value decides at the end
    // whether to go back to full screen.
    const bool wasFullScreen = g_screenState & SCREEN_FULLSCREEN;
    int result;
    {
        EmuOwnership owner;
        // The mouse and its pointer are given back to the user first, since the monitor is worked
        // in a window of its own.
        if (HostMouse_Captured())
            HostMouse_ToggleCapture();
        DISPLAY_ShowPointer();
        if (wasFullScreen && !DISPLAY_ToggleFullScreen())
            DISPLAY_FallBackToWindow(true);
        // The monitor bit and the disabled main window last exactly as long as runMonitor, so no
        // menu command can change the machine behind the monitor's back.
        g_emuState |= EMU_MONITOR;
        f.UpdateTitle();
        f.setEnabled(false);
        result = EMU_hooks.runMonitor();
        f.setEnabled(true);
        g_emuState &= ~EMU_MONITOR;
        if (wasFullScreen && !DISPLAY_ToggleFullScreen())
            DISPLAY_FallBackToWindow(true);
    }
    f.raise();
    f.activateWindow();
    // QUIT and EXIT in the monitor end the program.
    if (result == 0)
        QMetaObject::invokeMethod(&f, [&f] { f.close(); }, Qt::QueuedConnection);
}

void cheatOptions(CMainFrame &f, int) { CHEAT_Options(&f); }

void toggleCollisions(CMainFrame &, int)
{
    EMU_Call([] {
        g_miscState ^= MISC_NO_COLLISIONS;
        // The bit in g_miscState is the stored preference; Settings_ApplyMiscState passes it on to
        // the parts of the machine that act on it.
        Settings_ApplyMiscState();
        HostSettings_Apply();
    });
    WriteSettingInt(SettingId::miscState, g_miscState);
}

void threaded(CMainFrame &, int)
{
    EmuLocks locks;
    // In full screen just the preference changes, and fullScreen starts the thread on the way back
    // to the window. In a window the thread is stopped or started at once, and if it cannot start
    // the function returns with the preference still off.
    if (g_miscState & MISC_THREADED) {
        if (g_screenState & SCREEN_WINDOWED)
            StopEmulationThread();
        g_miscState &= ~MISC_THREADED;
    } else {
        if ((g_screenState & SCREEN_WINDOWED) && !StartEmulationThread())
            return;
        g_miscState |= MISC_THREADED;
    }
    HostSettings_Apply();
    WriteSettingInt(SettingId::miscState, g_miscState);
}

void crashPreference(CMainFrame &, int id)
{
    // Two bits stand for three choices: both clear means "ask what to do". Clearing them first
    // keeps them from ever being set together, which checkCrash relies on.
    g_miscState &= ~(MISC_CRASH_MONITOR | MISC_CRASH_STOP);
    if (id == ID_CRASH_OPEN_MONITOR)
        g_miscState |= MISC_CRASH_MONITOR;
    else if (id == ID_CRASH_STOP_EMULATION)
        g_miscState |= MISC_CRASH_STOP;
    HostSettings_Apply();
    WriteSettingInt(SettingId::miscState, g_miscState);
}

// --- Help ---

// The help window is not shown over a full-screen picture.
void leaveFullScreen(CMainFrame &f)
{
    if (g_screenState & SCREEN_FULLSCREEN)
        f.RunCommand(ID_FULL_SCREEN);
}

void helpTopics(CMainFrame &f, int id)
{
    leaveFullScreen(f);
    // The general item opens topic 0; for other ids the topic is the id plus a fixed base, so the
    // help window's topic numbers follow the command ids. F1 arrives here with its own id and gets
    // a topic in the same way.
    CMD_ShowHelp(id == ID_HELP_TOPICS ? 0 : id + CMD_HELP_TOPIC_BASE);
}

// There is no web site: the page is the README that comes with the program.
void webPage(CMainFrame &f, int)
{
    leaveFullScreen(f);
    // The place relative to the running program is tried first, then the folder known from the
    // build, which serves a program started from its build folder.
    std::string path = CMD_FindDocumentation(QCoreApplication::applicationDirPath().toStdString());
    if (path.empty())
        path = CMD_FindDocumentation(TANDIVO_DOC_BUILT);
    if (path.empty()) {
        ShowMessage(&f, IDS_DOCUMENTATION_NOT_FOUND, 0, MSG_ERROR, STRINGS_Get(IDS_DOCUMENTATION_FILE));
        return;
    }
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(path));
    if (CMD_openUrlHook)
        CMD_openUrlHook(url.toString().toStdString());
    else if (!QDesktopServices::openUrl(url))
        ShowMessage(&f, IDS_BROWSER_NOT_STARTED, 0, MSG_ERROR, path.c_str());
}

// --- Enable and check rules ---

void checkMachine(CMainFrame &, int id, CmdUI &ui) { ui.checked = Morvante_machineType == CMD_MACHINES.index(id); }
void checkMemory(CMainFrame &, int id, CmdUI &ui)
{
    const int size = MORVANTE_menuRamSizes[CMD_RAM_SIZES.index(id)];
    ui.checked = Morvante_ramSize == size;
    ui.enabled = sizeAllowed(size);
}
// Comparing two truth values covers both items: with NTSC active the NTSC item compares false with
// false and is ticked, while the PAL item compares false with true.
void checkVideo(CMainFrame &, int id, CmdUI &ui) { ui.checked = (Morvante_tvSystem == TV_PAL) == (id == ID_VIDEO_PAL); }
void checkFullSpeed(CMainFrame &, int, CmdUI &ui) { ui.checked = g_miscState & MISC_FULL_SPEED; }
void checkPause(CMainFrame &, int, CmdUI &ui) { ui.checked = g_emuState & EMU_PAUSED; }
// Rewind and run-ahead are off while a network game runs.
void checkRewinding(CMainFrame &, int, CmdUI &ui)
{
    ui.enabled = REWIND_enabled && !NetPlay_Active();
    ui.checked = EMU_RewindHeld() & EMU_REWIND_MENU;
}
void checkRewindEnabled(CMainFrame &, int, CmdUI &ui)
{
    ui.enabled = !NetPlay_Active();
    ui.checked = REWIND_enabled;
}
void checkRunAhead(CMainFrame &, int id, CmdUI &ui)
{
    ui.enabled = !NetPlay_Active();
    ui.checked = REWIND_runAhead == CMD_RUN_AHEAD.index(id);
}
void checkSio(CMainFrame &, int, CmdUI &ui) { ui.checked = Morvante_sioPatch; }
void checkFullScreen(CMainFrame &, int, CmdUI &ui) { ui.checked = g_screenState & SCREEN_FULLSCREEN; }
void checkStretch(CMainFrame &, int id, CmdUI &ui) { ui.checked = g_screenStretchMode == CMD_STRETCH_MODES.index(id); }
void checkArtifact(CMainFrame &, int id, CmdUI &ui) { ui.checked = ANTIC_artif_mode == CMD_ARTIFACT_MODES.index(id); }
void checkScaling(CMainFrame &, int id, CmdUI &ui)
{
    // Mirrors the split in scaling: from the Sharp id upwards the item shows the blending, below
    // it the fill mode. One item of each set is ticked at a time.
    ui.checked = id >= SMOOTH_SCALING_ID - 1 ? g_screenSmoothScaling == (id == SMOOTH_SCALING_ID)
                                             : g_screenScaling == id - SCALING_FIRST_ID;
}
void checkCrtLook(CMainFrame &, int, CmdUI &ui) { ui.checked = g_screenCrtLook; }
void checkWindowSize(CMainFrame &, int id, CmdUI &ui)
{
    ui.checked = g_screenState & (id == WINDOW_SIZE_FIRST_ID ? SCREEN_WINDOW_336x240 : SCREEN_WINDOW_672x480);
}
void checkShow(CMainFrame &, int id, CmdUI &ui)
{
    ui.checked = g_miscState & (id == ID_SHOW_DISK_DRIVE_ACTIVITY ? MISC_SHOW_DRIVE_LED : MISC_SHOW_SECTOR);
    // The sector counter can be chosen only while the drive activity display is on.
    if (id == ID_SHOW_SECTOR_COUNTER)
        ui.enabled = g_miscState & MISC_SHOW_DRIVE_LED;
}
void checkStereo(CMainFrame &, int, CmdUI &ui) { ui.checked = POKEY_enableStereo; }
void checkMute(CMainFrame &, int, CmdUI &ui) { ui.checked = g_soundState & SOUND_MUTE; }
void checkSaveSound(CMainFrame &, int, CmdUI &ui) { ui.checked = SOUNDOUT_Recording(); }
void checkSaveVideo(CMainFrame &, int id, CmdUI &ui)
{
    // While recording only the running kind can stop it.
    const bool runningKind = ((g_miscState & MISC_VIDEO_WITH_SOUND) != 0) == (id == ID_SAVE_VIDEO_WITH_SOUND);
    ui.checked = VIDEO_Recording() && runningKind;
    ui.enabled = CMD_VideoRecordable() && (!VIDEO_Recording() || runningKind);
}
void checkMisc(CMainFrame &, int id, CmdUI &ui) { ui.checked = g_miscState & miscBit(id); }
void checkCollisions(CMainFrame &, int, CmdUI &ui)
{
    ui.checked = g_miscState & MISC_NO_COLLISIONS;
    ui.enabled = GTIA_collisionCheatMask != 0 && !CHEAT_networkPlay();
}
void checkThreaded(CMainFrame &, int, CmdUI &ui) { ui.checked = g_miscState & MISC_THREADED; }
void checkCrash(CMainFrame &, int id, CmdUI &ui)
{
    const int pref = g_miscState & (MISC_CRASH_MONITOR | MISC_CRASH_STOP);
    ui.checked = id == ID_CRASH_ASK_WHAT_TO_DO ? pref == 0
                 : id == ID_CRASH_OPEN_MONITOR ? pref == MISC_CRASH_MONITOR
                                               : pref == MISC_CRASH_STOP;
}
void enableDetachAll(CMainFrame &, int, CmdUI &ui)
{
    // The result is collected with "or" over the drives, so one drive that can be acted on is
    // enough. It asks with the rule for "All", which also counts empty drives that would be
    // switched off.
    ui.enabled = false;
    for (int d = 1; d <= SIO_MAX_DRIVES; d++)
        ui.enabled |= detachable(d, true);
}
void enableDetach(CMainFrame &, int id, CmdUI &ui)
{
    // The item names the image in its drive.
    const int drive = CMD_DETACH_DRIVES.index(id) + 1;
    ui.enabled = detachable(drive, false);
    if (driveHasImage(drive)) {
        // An ampersand in a menu text marks the shortcut letter, so those in a file name are
        // doubled to be shown. "A&B.atr" in drive 2 gives "Drive &2: A&&B.atr".
        QString name = QFileInfo(QString::fromLocal8Bit(SIO_filename[drive - 1])).fileName();
        ui.text = QString("Drive &%1: %2").arg(drive).arg(name.replace("&", "&&")).toStdString();
    }
}
void enableTurnDisk(CMainFrame &, int, CmdUI &ui) { ui.enabled = driveHasImage(1); }
void enableDetachTape(CMainFrame &, int, CmdUI &ui)
{
    ui.enabled = *CASSETTE_fileTape && std::strcmp(CASSETTE_fileTape, "None") != 0;
}
void checkPatch(CMainFrame &, int id, CmdUI &ui)
{
    ui.checked = *patchSwitch(id).on;
    // The R: item can be chosen only when the device reports itself available; the other two
    // patches keep their enabled state.
    if (id == ID_R_PATCH)
        ui.enabled = RDEV_IsAvailable() == 1;
}
void checkBasic(CMainFrame &, int, CmdUI &ui) { ui.checked = Morvante_basicDisabled; }
void checkAutofire(CMainFrame &, int id, CmdUI &ui)
{
    ui.checked = g_inputJoyAutofireMode == CMD_AUTOFIRE_MODES.index(id);
}
void checkCapture(CMainFrame &, int, CmdUI &ui) { ui.checked = HostMouse_Captured(); }
void checkMouseDevice(CMainFrame &, int id, CmdUI &ui)
{
    ui.checked = CONTROLLER_mouseMode == CMD_MOUSE_MODES.index(id);
}
void checkArrowKeys(CMainFrame &, int id, CmdUI &ui) { ui.checked = g_inputKeyArrowsMode == CMD_ARROW_MODES.index(id); }
void checkSoftware(CMainFrame &, int, CmdUI &ui) { ui.checked = g_screenState & SCREEN_GDI_WINDOW; }
void checkIndicators(CMainFrame &, int, CmdUI &ui) { ui.checked = g_miscState & MISC_STATE_INDICATORS; }
void enableCartridge(CMainFrame &, int, CmdUI &ui) { ui.enabled = CART_type != CART_NONE; }
void enableNetworkGame(CMainFrame &, int, CmdUI &ui) { ui.enabled = !NetPlay_Active(); }
void checkRecordMovie(CMainFrame &, int, CmdUI &ui) { ui.checked = MOVIE_Recording(); }
void checkPlayMovie(CMainFrame &, int, CmdUI &ui) { ui.checked = MOVIE_Playing(); }
void enableStopMovie(CMainFrame &, int, CmdUI &ui) { ui.enabled = MOVIE_Recording() || MOVIE_Playing(); }

// A slash separates the levels of a menu path, "&" marks the shortcut letter and a tab sets off
// the key shown at the right. A submenu must spell its parent exactly as the parent's own constant
// does: CRASH begins with the text of PREFERENCES.
constexpr const char *FILE_MENU = "&File";
constexpr const char *ATTACH_DISK = "&File/Attach &disk";
constexpr const char *DETACH_DISK = "&File/Detach dis&k";
constexpr const char *SAVE_STATE = "&File/&Save state";
constexpr const char *ATARI = "Atari";
constexpr const char *MACHINE = "Atari/Machine t&ype \tAlt+Y";
constexpr const char *MEMORY = "Atari/&Memory size";
constexpr const char *VIDEO = "Atari/&Video system\tAlt+V";
constexpr const char *RESET = "Atari/Re&set";
constexpr const char *RUN_AHEAD = "Atari/Run-&ahead";
constexpr const char *OPTIONS = "Atari/&Options";
constexpr const char *AUTOFIRE = "Input/&Autofire\tF6";
constexpr const char *MOUSE_DEVICE = "Input/Mouse &device";
constexpr const char *ARROW_KEYS = "Input/Arro&w keys";
constexpr const char *HELP = "Help";
constexpr const char *INPUT = "Input";
constexpr const char *VIEW = "View";
constexpr const char *SHOW = "View/S&how";
constexpr const char *STRETCH = "View/Stret&ching";
constexpr const char *SCALING = "View/Scal&ing";
constexpr const char *WINDOW_SIZE = "View/&Window size";
constexpr const char *ARTIFACT = "View/&Artifacting\tAlt+A";
constexpr const char *SCREENSHOT = "View/Sa&ve screenshot";
constexpr const char *SAVE_VIDEO = "View/&Save video";
constexpr const char *SOUND = "Sound";
constexpr const char *MISC = "Misc";
constexpr const char *PREFERENCES = "Misc/&Preferences";
constexpr const char *CONVERT = "Misc/Co&nvert";
constexpr const char *CRASH = "Misc/&Preferences/&When Atari crashes";

} // namespace

// Rows in menu order; accelerator-only commands last.
const Command COMMANDS[] = {
    {ID_AUTOBOOT_IMAGE, FILE_MENU, "Auto&boot image\tAlt+B", nullptr, autobootImage, nullptr, false, false},
    {ID_LOAD_EXECUTABLE, FILE_MENU, "Load e&xecutable\tAlt+X", nullptr, loadExecutable, nullptr, false, false},
    {ID_ATTACH_DRIVE_1, ATTACH_DISK, "Drive &1\tAlt+1", nullptr, attachDisk, nullptr, false, true},
    {ID_ATTACH_DRIVE_2, ATTACH_DISK, "Drive &2\tAlt+2", nullptr, attachDisk, nullptr, false, false},
    {ID_ATTACH_DRIVE_3, ATTACH_DISK, "Drive &3\tAlt+3", nullptr, attachDisk, nullptr, false, false},
    {ID_ATTACH_DRIVE_4, ATTACH_DISK, "Drive &4\tAlt+4", nullptr, attachDisk, nullptr, false, false},
    {ID_ATTACH_DRIVE_5, ATTACH_DISK, "Drive &5\tAlt+5", nullptr, attachDisk, nullptr, false, false},
    {ID_ATTACH_DRIVE_6, ATTACH_DISK, "Drive &6\tAlt+6", nullptr, attachDisk, nullptr, false, false},
    {ID_ATTACH_DRIVE_7, ATTACH_DISK, "Drive &7\tAlt+7", nullptr, attachDisk, nullptr, false, false},
    {ID_ATTACH_DRIVE_8, ATTACH_DISK, "Drive &8\tAlt+8", nullptr, attachDisk, nullptr, false, false},
    {ID_DETACH_ALL, DETACH_DISK, "&All\tAlt+0", nullptr, detachDisks, enableDetachAll, false, false},
    {ID_DETACH_DRIVE_1, DETACH_DISK, "Drive &1", nullptr, detachDisks, enableDetach, false, true},
    {ID_DETACH_DRIVE_2, DETACH_DISK, "Drive &2", nullptr, detachDisks, enableDetach, false, false},
    {ID_DETACH_DRIVE_3, DETACH_DISK, "Drive &3", nullptr, detachDisks, enableDetach, false, false},
    {ID_DETACH_DRIVE_4, DETACH_DISK, "Drive &4", nullptr, detachDisks, enableDetach, false, false},
    {ID_DETACH_DRIVE_5, DETACH_DISK, "Drive &5", nullptr, detachDisks, enableDetach, false, false},
    {ID_DETACH_DRIVE_6, DETACH_DISK, "Drive &6", nullptr, detachDisks, enableDetach, false, false},
    {ID_DETACH_DRIVE_7, DETACH_DISK, "Drive &7", nullptr, detachDisks, enableDetach, false, false},
    {ID_DETACH_DRIVE_8, DETACH_DISK, "Drive &8", nullptr, detachDisks, enableDetach, false, false},
    {ID_TURN_DISK, FILE_MENU, "Tur&n disk\tAlt+N", nullptr, turnDisk, enableTurnDisk, false, false},
    {ID_ATTACH_TAPE, FILE_MENU, "Attach &tape\tAlt+T", nullptr, attachTape, nullptr, false, true},
    {ID_DETACH_TAPE, FILE_MENU, "Detach ta&pe", nullptr, detachTape, enableDetachTape, false, false},
    {ID_ATTACH_CARTRIDGE, FILE_MENU, "Attach &cartridge\tAlt+C", nullptr, attachCartridge, nullptr, false, true},
    {ID_DETACH_CARTRIDGE, FILE_MENU, "Detac&h cartridge", nullptr, detachCartridge, enableCartridge, false, false},
    {ID_LOAD_STATE, FILE_MENU, "&Load state\tAlt+L", nullptr, loadState, nullptr, false, true},
    {ID_SAVE_STATE_NORMAL, SAVE_STATE, "&Normal\tAlt+Z", nullptr, saveState, nullptr, false, false},
    {ID_SAVE_STATE_VERBOSE, SAVE_STATE, "&Verbose", nullptr, saveState, nullptr, false, false},
    {ID_RECORD_INPUT_MOVIE, FILE_MENU, "&Record input movie...", nullptr, recordMovie, checkRecordMovie, true, true},
    {ID_PLAY_INPUT_MOVIE, FILE_MENU, "&Play input movie...", nullptr, playMovie, checkPlayMovie, true, false},
    {ID_STOP_INPUT_MOVIE, FILE_MENU, "S&top input movie", nullptr, stopMovie, enableStopMovie, false, false},
    {ID_PASTE_TEXT, FILE_MENU, "Paste te&xt\tCtrl+Shift+V", nullptr, pasteText, enablePaste, false, true},
    {ID_EXIT, FILE_MENU, "&Exit\tAlt+F4", nullptr, exitProgram, nullptr, false, true},

    {ID_MACHINE_OS_A, MACHINE, "OS-&A", nullptr, machineType, checkMachine, true, false},
    {ID_MACHINE_OS_B, MACHINE, "OS-&B", nullptr, machineType, checkMachine, true, false},
    {ID_MACHINE_XL_XE, MACHINE, "&XL/XE", nullptr, machineType, checkMachine, true, false},
    {ID_MACHINE_5200, MACHINE, "&5200", nullptr, machineType, checkMachine, true, false},
    {ID_RAM_16_KB, MEMORY, "&16 KB", nullptr, memorySize, checkMemory, true, false},
    {ID_RAM_48_KB, MEMORY, "&48 KB", nullptr, memorySize, checkMemory, true, false},
    {ID_RAM_52_KB, MEMORY, "&52 KB", nullptr, memorySize, checkMemory, true, false},
    {ID_RAM_64_KB, MEMORY, "&64 KB", nullptr, memorySize, checkMemory, true, false},
    {ID_RAM_128_KB, MEMORY, "12&8 KB", nullptr, memorySize, checkMemory, true, false},
    {ID_RAM_320_KB_COMPY, MEMORY, "320 KB (&Compy)", nullptr, memorySize, checkMemory, true, false},
    {ID_RAM_320_KB_RAMBO, MEMORY, "320 KB (&Rambo)", nullptr, memorySize, checkMemory, true, false},
    {ID_RAM_576_KB, MEMORY, "5&76 KB", nullptr, memorySize, checkMemory, true, false},
    {ID_RAM_1088_KB, MEMORY, "1&088 KB", nullptr, memorySize, checkMemory, true, false},
    {ID_VIDEO_NTSC, VIDEO, "&NTSC", nullptr, videoSystem, checkVideo, true, false},
    {ID_VIDEO_PAL, VIDEO, "&PAL", nullptr, videoSystem, checkVideo, true, false},
    {ID_MACHINE_SETTINGS, ATARI, "S&ettings...\tAlt+E", nullptr, [](CMainFrame &f, int) { OPT_Settings(&f); }, nullptr, false, true},
    {ID_PERFORMANCE_OPTIONS, ATARI, "&Performance...\tAlt+P", nullptr, [](CMainFrame &f, int) { OPT_Performance(&f); }, nullptr, false, false},
    {ID_FULL_SPEED, ATARI, "&Full speed\tF7", nullptr, fullSpeed, checkFullSpeed, true, true},
    {ID_PAUSE, ATARI, "Pa&use\tF9", nullptr, pause, checkPause, true, false},
    // The rewind key is held, so it is the keyboard's and not a shortcut.
    {ID_REWIND, ATARI, "Re&wind (hold Backspace)", nullptr, rewindCommand, checkRewinding, true, true},
    {ID_KEEP_REWIND_HISTORY, ATARI, "Keep re&wind history", nullptr, toggleRewind, checkRewindEnabled, true, false},
    {ID_RUN_AHEAD_OFF, RUN_AHEAD, "&Off", nullptr, runAhead, checkRunAhead, true, false},
    {ID_RUN_AHEAD_1_FRAME, RUN_AHEAD, "&1 frame", nullptr, runAhead, checkRunAhead, true, false},
    {ID_RUN_AHEAD_2_FRAMES, RUN_AHEAD, "&2 frames", nullptr, runAhead, checkRunAhead, true, false},
    {ID_RUN_AHEAD_3_FRAMES, RUN_AHEAD, "&3 frames", nullptr, runAhead, checkRunAhead, true, false},
    {ID_RUN_AHEAD_4_FRAMES, RUN_AHEAD, "&4 frames", nullptr, runAhead, checkRunAhead, true, false},
    {ID_SIO_PATCH, ATARI, "&SIO patch\tF11", nullptr, sioPatch, checkSio, true, false},
    {ID_H_PATCH, OPTIONS, "&H: patch", nullptr, devicePatch, checkPatch, true, false},
    {ID_P_PATCH, OPTIONS, "&P: patch", nullptr, devicePatch, checkPatch, true, false},
    {ID_R_PATCH, OPTIONS, "&R: patch", nullptr, devicePatch, checkPatch, true, false},
    {ID_DISABLE_BASIC, OPTIONS, "&Disable BASIC", nullptr, disableBasic, checkBasic, true, true},
    {ID_ROM_IMAGES, ATARI, "&ROM images...\tAlt+R", nullptr, ROMDLG_RomImagesCommand, nullptr, false, false},
    {ID_DISK_DRIVES, ATARI, "&Disk drives...\tAlt+D", nullptr, [](CMainFrame &, int) { MEDIA_DriveDialog(); }, nullptr, false, true},
    {ID_TAPE_RECORDER, ATARI, "&Tape recorder...", nullptr, [](CMainFrame &, int) { MEDIA_TapeDialog(); }, nullptr, false, false},
    {ID_HARD_DISKS, ATARI, "&Hard disks...\tAlt+H", nullptr, [](CMainFrame &, int) { MEDIA_HardDiskDialog(); }, nullptr, false, false},
    {ID_RESET_WARM, RESET, "&Warm\tF5", nullptr, reset, nullptr, false, false},
    {ID_RESET_COLD, RESET, "&Cold\tShift+F5", nullptr, reset, nullptr, false, false},

    {ID_JOYSTICK_OPTIONS, INPUT, "&Joysticks...\tAlt+J", nullptr, [](CMainFrame &f, int) { INPUT_Joysticks(&f); }, nullptr, false, false},
    {ID_AUTOFIRE_OFF, AUTOFIRE, "&Off", nullptr, autofire, checkAutofire, true, false},
    {ID_AUTOFIRE_FIRE_DEPENDENT, AUTOFIRE, "&Fire dependent", nullptr, autofire, checkAutofire, true, false},
    {ID_AUTOFIRE_CONTINUOUS, AUTOFIRE, "&Continuous", nullptr, autofire, checkAutofire, true, false},
    {ID_CAPTURE_MOUSE, INPUT, "&Capture mouse\tF12", nullptr, captureMouse, checkCapture, true, true},
    {ID_MOUSE_OPTIONS, INPUT, "&Mouse...\tAlt+M", nullptr, [](CMainFrame &f, int) { INPUT_Mouse(&f); }, nullptr, false, false},
    {ID_MOUSE_NONE, MOUSE_DEVICE, "&None", nullptr, mouseDevice, checkMouseDevice, true, false},
    {ID_MOUSE_PADDLES, MOUSE_DEVICE, "&Paddles", nullptr, mouseDevice, checkMouseDevice, true, false},
    {ID_MOUSE_ATARI_TOUCH_TABLET, MOUSE_DEVICE, "&Atari touch tablet", nullptr, mouseDevice, checkMouseDevice, true, false},
    {ID_MOUSE_KOALA_PAD, MOUSE_DEVICE, "&Koala pad", nullptr, mouseDevice, checkMouseDevice, true, false},
    {ID_MOUSE_LIGHT_PEN, MOUSE_DEVICE, "&Light pen", nullptr, mouseDevice, checkMouseDevice, true, false},
    {ID_MOUSE_LIGHT_GUN, MOUSE_DEVICE, "Light &gun", nullptr, mouseDevice, checkMouseDevice, true, false},
    {ID_MOUSE_AMIGA, MOUSE_DEVICE, "Amiga &mouse", nullptr, mouseDevice, checkMouseDevice, true, false},
    {ID_MOUSE_ATARI_ST, MOUSE_DEVICE, "Atari &ST mouse", nullptr, mouseDevice, checkMouseDevice, true, false},
    {ID_MOUSE_ATARI_TRAK_BALL, MOUSE_DEVICE, "Atari &trak-ball", nullptr, mouseDevice, checkMouseDevice, true, false},
    {ID_MOUSE_JOYSTICK, MOUSE_DEVICE, "&Joystick", nullptr, mouseDevice, checkMouseDevice, true, false},
    {ID_KEYBOARD_OPTIONS, INPUT, "&Keyboard...\tAlt+K", nullptr, [](CMainFrame &f, int) { INPUT_Keyboard(&f); }, nullptr, false, true},
    {ID_ARROWS_CONTROL, ARROW_KEYS, "&Control + arrows", nullptr, arrowKeys, checkArrowKeys, true, false},
    {ID_ARROWS_ONLY, ARROW_KEYS, "&Arrows only", nullptr, arrowKeys, checkArrowKeys, true, false},
    {ID_ARROWS_F1_F4, ARROW_KEYS, "&F1-F4", nullptr, arrowKeys, checkArrowKeys, true, false},
    {ID_NETWORK_GAME, INPUT, "&Network game...", nullptr, [](CMainFrame &f, int) { NETDLG_Run(&f); }, enableNetworkGame, false, true},

    {ID_GRAPHICS_OPTIONS, VIEW, "&Graphics options...\tAlt+G", nullptr, [](CMainFrame &f, int) { OPT_Graphics(&f); }, nullptr, false, false},
    {ID_FULL_SCREEN, VIEW, "&Full screen\tAlt+Enter", nullptr, fullScreen, checkFullScreen, true, false},
    {ID_GDI_FOR_WINDOWS, VIEW, "Software &drawing (no OpenGL)", nullptr, softwarePresentation, checkSoftware, true, false},
    {ID_SHOW_DISK_DRIVE_ACTIVITY, SHOW, "&Disk drive activity", nullptr, showFlag, checkShow, true, false},
    {ID_SHOW_SECTOR_COUNTER, SHOW, "&Sector counter", nullptr, showFlag, checkShow, true, false},
    {ID_SHOW_STATE_INDICATORS, SHOW, "State &indicators\tAlt+I", nullptr, stateIndicators, checkIndicators, true, false},
    {ID_STRETCH_NORMAL, STRETCH, "&Normal", nullptr, stretching, checkStretch, true, false},
    {ID_STRETCH_SMOOTH, STRETCH, "S&mooth", nullptr, stretching, checkStretch, true, false},
    {ID_STRETCH_SCAN_LINES, STRETCH, "&Scan lines", nullptr, stretching, checkStretch, true, false},
    {ID_SCALING_WHOLE_MULTIPLES, SCALING, "&Whole multiples", nullptr, scaling, checkScaling, true, false},
    {ID_SCALING_FIT, SCALING, "&Fit, keeping the shape", nullptr, scaling, checkScaling, true, false},
    {ID_SCALING_STRETCH, SCALING, "Stretch to the &window", nullptr, scaling, checkScaling, true, false},
    {ID_SHARP_PIXELS, SCALING, "&Sharp pixels", nullptr, scaling, checkScaling, true, true},
    {ID_SMOOTH_PIXELS, SCALING, "Sm&ooth pixels", nullptr, scaling, checkScaling, true, false},
    {ID_CRT_LOOK, SCALING, "&CRT look (scan lines, a little blur)", nullptr, crtLook, checkCrtLook, true, true},
    {ID_WINDOW_336x240, WINDOW_SIZE, "&336x240", nullptr, windowSize, checkWindowSize, true, false},
    {ID_WINDOW_672x480, WINDOW_SIZE, "&672x480", nullptr, windowSize, checkWindowSize, true, false},
    {ID_ARTIFACT_NONE, ARTIFACT, "&None", nullptr, artifacting, checkArtifact, true, false},
    {ID_ARTIFACT_BLUE_BROWN_1, ARTIFACT, "Blue/Brown &1", nullptr, artifacting, checkArtifact, true, false},
    {ID_ARTIFACT_BLUE_BROWN_2, ARTIFACT, "Blue/Brown &2", nullptr, artifacting, checkArtifact, true, false},
    {ID_ARTIFACT_GTIA, ARTIFACT, "&GTIA", nullptr, artifacting, checkArtifact, true, false},
    {ID_ARTIFACT_CTIA, ARTIFACT, "&CTIA", nullptr, artifacting, checkArtifact, true, false},
    {ID_PALETTE, VIEW, "&Palette...", nullptr, [](CMainFrame &f, int) { OPT_Palette(&f); }, nullptr, false, false},
    {ID_SCREENSHOT_NORMAL, SCREENSHOT, "&Normal\tF10", nullptr, screenshot, nullptr, false, false},
    {ID_SCREENSHOT_INTERLACED, SCREENSHOT, "&Interlaced\tShift+F10", nullptr, screenshot, nullptr, false, false},
    {ID_SAVE_VIDEO_NORMAL, SAVE_VIDEO, "&Normal", nullptr, saveVideo, checkSaveVideo, true, false},
    {ID_SAVE_VIDEO_WITH_SOUND, SAVE_VIDEO, "&With sound", nullptr, saveVideo, checkSaveVideo, true, false},
    {ID_PRINT_SCREEN, VIEW, "Pri&nt screen...", nullptr, printScreen, nullptr, false, true},
    {ID_VIEW_PERFORMANCE_TEST, VIEW, "Performance &test", nullptr, graphicsTest, nullptr, false, false},

    {ID_SOUND_OPTIONS, SOUND, "&Sound options...\tAlt+S", nullptr, [](CMainFrame &f, int) { OPT_Sound(&f); }, nullptr, false, false},
    {ID_SOUND_STEREO, SOUND, "Stere&o\tAlt+O", nullptr, stereo, checkStereo, true, false},
    {ID_SOUND_MUTE, SOUND, "M&ute\tAlt+U", nullptr, mute, checkMute, true, false},
    {ID_SAVE_SOUND, SOUND, "Sa&ve sound", nullptr, saveSound, checkSaveSound, true, true},
    {ID_SOUND_PERFORMANCE_TEST, SOUND, "Performance &test", nullptr, soundTest, nullptr, false, true},

    {ID_STOP_WHEN_INACTIVE, PREFERENCES, "&Stop when inactive", nullptr, toggleMisc, checkMisc, true, false},
    {ID_REUSE_EMULATOR_WINDOW, PREFERENCES, "&Reuse emulator window", nullptr, toggleMisc, checkMisc, true, false},
    {ID_RUN_AT_HIGH_PRIORITY, PREFERENCES, "Run at &high priority", nullptr, toggleMisc, checkMisc, true, false},
    {ID_CONFIRM_ON_EXIT, PREFERENCES, "&Confirm on exit", nullptr, toggleMisc, checkMisc, true, false},
    {ID_THREADED_EMULATION, MISC, "&Threaded Emulation", nullptr, threaded, checkThreaded, true, false},
    {ID_CRASH_ASK_WHAT_TO_DO, CRASH, "&Ask what to do", nullptr, crashPreference, checkCrash, true, false},
    {ID_CRASH_OPEN_MONITOR, CRASH, "&Open monitor", nullptr, crashPreference, checkCrash, true, false},
    {ID_CRASH_STOP_EMULATION, CRASH, "&Stop emulation", nullptr, crashPreference, checkCrash, true, false},
    {ID_CONVERT_ROM_TO_CART, CONVERT, "&ROM to CART", nullptr, romToCart, nullptr, false, false},
    {ID_CONVERT_DCM_TO_ATR, CONVERT, "&DCM to ATR", nullptr, [](CMainFrame &, int) { MEDIA_DcmToAtrCommand(); }, nullptr, false, false},
    {ID_CONVERT_XFD_TO_ATR, CONVERT, "&XFD to ATR", nullptr, [](CMainFrame &, int) { MEDIA_XfdToAtrCommand(); }, nullptr, false, false},
    {ID_CONVERT_ATASCII_TO_ASCII, CONVERT, "A&TASCII to ASCII", nullptr, [](CMainFrame &, int) { MEDIA_ConvertTextCommand(1); }, nullptr, false, false},
    {ID_CONVERT_ASCII_TO_ATASCII, CONVERT, "&ASCII to ATASCII", nullptr, [](CMainFrame &, int) { MEDIA_ConvertTextCommand(0); }, nullptr, false, false},
    {ID_FILE_ASSOCIATIONS, MISC, "&File associations...", nullptr, ROMDLG_FileAssociationsCommand, nullptr, false, true},
    {ID_CLEAR_ALL_SETTINGS, MISC, "&Clear all settings", nullptr, clearSettings, nullptr, false, false},
    {ID_RESTART_EMULATION, MISC, "&Restart emulation", nullptr, restartEmulation, nullptr, false, true},
    {ID_VIEW_LOG_FILE, MISC, "&View log file...", nullptr, [](CMainFrame &f, int) { OPT_ShowLog(&f); }, nullptr, false, false},
    {ID_DISABLE_COLLISIONS, MISC, "&Disable collisions\tAlt+Q", nullptr, toggleCollisions, checkCollisions, true, true},
    {ID_CHEAT_OPTIONS, MISC, "Cheat &options...", nullptr, cheatOptions, nullptr, false, false},
    {ID_MONITOR, MISC, "&Monitor\tF8", nullptr, monitor, nullptr, false, true},

    {ID_HELP_TOPICS, HELP, "&Help Topics", nullptr, helpTopics, nullptr, false, false},
    {ID_HELP_KEYBOARD_LAYOUT, HELP, "&Keyboard layout", nullptr, helpTopics, nullptr, false, false},
    {ID_HELP_KEYBOARD_SHORTCUTS, HELP, "Keyboard &shortcuts", nullptr, helpTopics, nullptr, false, false},
    {ID_SETUP_WIZARD, HELP, "Setup &Wizard\tAlt+W", nullptr, ROMDLG_WizardCommand, nullptr, false, true},
    {ID_WEB_PAGE, HELP, "Web &page", nullptr, webPage, nullptr, false, true},
    {ID_HELP_ABOUT, HELP, "&About...", nullptr, [](CMainFrame &f, int) { OPT_About(&f); }, nullptr, false, false},

    {ID_NEXT_MACHINE_TYPE, nullptr, nullptr, "Alt+Y", nextMachineType, nullptr, false, false},
    {ID_CONTEXT_HELP, nullptr, nullptr, "F1", helpTopics, nullptr, false, false},
    {ID_TOGGLE_VIDEO_SYSTEM, nullptr, nullptr, "Alt+V", toggleVideoSystem, nullptr, false, false},
    {ID_NEXT_ARTIFACTING, nullptr, nullptr, "Alt+A", nextArtifacting, nullptr, false, false},
    {ID_NEXT_AUTOFIRE, nullptr, nullptr, "F6", nextAutofire, nullptr, false, false},
};
// Derived from the table, so adding a row needs no change here. Menu rows carry their key in the
// text after a tab; the rows without a menu at the end give it in the fourth field. Alt+Y appears
// in the title of the machine submenu, but the command it runs is in the last group.
const std::size_t COMMAND_COUNT = sizeof COMMANDS / sizeof COMMANDS[0];

bool CMD_ExclusiveMenu(const char *menu)
{
    // One choice of several: drawn as radio items, a separator starts another set.
    static constexpr const char *EXCLUSIVE[] = {MACHINE, MEMORY, VIDEO, RUN_AHEAD, STRETCH, SCALING,
                                                WINDOW_SIZE, ARTIFACT, CRASH};
    // Compares the text, so any equal path is recognised and not just these constants. A null
    // menu, as in the rows that have only a key, is never exclusive.
    for (const char *m : EXCLUSIVE)
        if (menu && std::strcmp(menu, m) == 0)
            return true;
    return false;
}

// Each pair names the first and last id, both included, and a pair of equal ids stands for one
// command. The comparison is by number and not by menu order, so the enum's order decides what a
// range covers, and an id inserted between two ends joins that range.
template <std::size_t N> bool inRanges(const CommandId (&ranges)[N][2], int id)
{
    for (const auto &range : ranges)
        if (id >= range[0] && id <= range[1])
            return true;
    return false;
}

bool CMD_NoNet(int id)
{
    // While network play is active these would change the shared machine.
    static constexpr CommandId NO_NET[][2] = {
        {ID_AUTOBOOT_IMAGE, ID_ATTACH_DRIVE_1},
        {ID_DETACH_DRIVE_1, ID_DETACH_DRIVE_1},
        {ID_TURN_DISK, ID_LOAD_STATE},
        {ID_NEXT_MACHINE_TYPE, ID_RAM_1088_KB},
        {ID_TOGGLE_VIDEO_SYSTEM, ID_VIDEO_NTSC},
        {ID_PAUSE, ID_DISABLE_BASIC},
        {ID_CAPTURE_MOUSE, ID_CAPTURE_MOUSE},
        {ID_STOP_WHEN_INACTIVE, ID_REUSE_EMULATOR_WINDOW},
        {ID_DISABLE_COLLISIONS, ID_CLEAR_ALL_SETTINGS},
        {ID_MONITOR, ID_MONITOR},
        {ID_SETUP_WIZARD, ID_SETUP_WIZARD},
        {ID_RECORD_INPUT_MOVIE, ID_STOP_INPUT_MOVIE},
    };
    // Drive 1's attach and detach items are in the list by themselves, in keeping with detachable,
    // which reserves that drive for the network game.
    return inRanges(NO_NET, id);
}

bool CMD_OpensDialog(int id)
{
    static constexpr CommandId DIALOGS[][2] = {
        {ID_AUTOBOOT_IMAGE, ID_ATTACH_DRIVE_8},
        {ID_ATTACH_TAPE, ID_ATTACH_TAPE},
        {ID_ATTACH_CARTRIDGE, ID_ATTACH_CARTRIDGE},
        {ID_LOAD_STATE, ID_SAVE_STATE_VERBOSE},
        {ID_MACHINE_SETTINGS, ID_PERFORMANCE_OPTIONS},
        {ID_ROM_IMAGES, ID_HARD_DISKS},
        {ID_GRAPHICS_OPTIONS, ID_GRAPHICS_OPTIONS},
        {ID_PALETTE, ID_VIEW_PERFORMANCE_TEST},
        {ID_SOUND_OPTIONS, ID_SOUND_OPTIONS},
        {ID_SAVE_SOUND, ID_SOUND_PERFORMANCE_TEST},
        {ID_JOYSTICK_OPTIONS, ID_KEYBOARD_OPTIONS},
        {ID_NETWORK_GAME, ID_NETWORK_GAME},
        {ID_FILE_ASSOCIATIONS, ID_CONVERT_ASCII_TO_ATASCII},
        {ID_CHEAT_OPTIONS, ID_CHEAT_OPTIONS},
        {ID_VIEW_LOG_FILE, ID_VIEW_LOG_FILE},
        {ID_SETUP_WIZARD, ID_SETUP_WIZARD},
        {ID_PRINT_SCREEN, ID_PRINT_SCREEN},
        {ID_HELP_ABOUT, ID_HELP_ABOUT},
    };
    // The list is kept apart from COMMANDS, so a new command that opens a dialog has to be entered
    // here too, unless its number already falls inside one of the ranges.
    return inRanges(DIALOGS, id);
}

// Searches the table from the top and returns the first row with the id. The pointer leads into
// the constant table and stays valid for the whole run; an unknown id gives null, which the caller
// must check.
const Command *FindCommand(int id)
{
    for (const Command &c : COMMANDS)
        if (c.id == id)
            return &c;
    return nullptr;
}

std::string CMD_FileDialog(bool save, const std::string &title, int filterId, const char *defaultExt,
                           const std::string &start)
{
    // A missing string becomes an empty filter, so building the std::string never meets a null
    // pointer.
    const char *filter = STRINGS_Get(filterId);
    std::string filterText = filter ? filter : "";
    // The hook is asked before any window is made, so the commands can run without a dialog. It
    // sees the start path as given, not the existing folder that startPath would find.
    if (CMD_fileDialogHook)
        return CMD_fileDialogHook(save, title, filterText, defaultExt, start);
    // Compact dialogs fit small full-screen modes; the system's file dialog does not.
    if (g_screenState & SCREEN_COMPACT_DIALOGS) {
        CFileSmallDlg dialog(g_mainFrame, !save, defaultExt, title, startPath(start).toStdString(), false);
        return dialog.exec() == QDialog::Accepted ? dialog.path() : std::string();
    }
    QFileDialog dialog(g_mainFrame, QString::fromStdString(title), startPath(start), qtFilter(filterText));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Opening demands a file that exists, while saving accepts a new name. A name typed without an
    // extension gets the default one.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(defaultExt);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first().toStdString();
}

int (*CMD_cartTypeHook)(int) = nullptr;
int (*CMD_videoCodingHook)() = nullptr;

// The result is a cartridge type, or 0 when the user picked none; both callers treat 0 as Cancel.
int CMD_AskCartType(int sizeKb) { return CMD_cartTypeHook ? CMD_cartTypeHook(sizeKb) : SelectCartridgeType(sizeKb); }

bool (*CMD_printerHook)(QPrinter &) = nullptr;
void (*CMD_helpHook)(int) = nullptr;
void (*CMD_openUrlHook)(const std::string &) = nullptr;

PrintRect CMD_PrintPlacement(int pageWidth, int pictureWidth, int pictureHeight)
{
    // The scale is a whole number so that every Atari pixel prints equally large. A page 1000 wide
    // and a picture of 336 x 240 give scale 2, a width of 672, a left margin of 164 and a height
    // of 480. The scale is at least 1, so a narrower page gives a negative margin and the picture
    // overlaps both sides equally. The zero test avoids a division by zero.
    const int scale = std::max(1, pictureWidth > 0 ? pageWidth / pictureWidth : 1);
    const int width = pictureWidth * scale;
    return {(pageWidth - width) / 2, 0, width, pictureHeight * scale};
}

void CMD_ShowHelp(int topic)
{
    // Without a help window the request is only logged, so the help commands do no harm in a
    // program or test that has not set the hook.
    if (CMD_helpHook)
        CMD_helpHook(topic);
    else
        Log_Print("No help window for topic %d", topic);
}

// Asks the system for the priority the preference names. On refusal the preference is cleared,
// applied and stored before the warning appears, so the menu's tick shows what is really in force
// and the next start does not try again. Returns whether the request was granted.
bool CMD_ApplyProcessPriority(QWidget *owner)
{
    std::string reason;
    if (ApplyProcessPriority(g_miscState & MISC_HIGH_PRIORITY, &reason))
        return true;
    g_miscState &= ~MISC_HIGH_PRIORITY;
    HostSettings_Apply();
    WriteSettingInt(SettingId::miscState, g_miscState);
    ShowMessage(owner, IDS_HIGHER_PRIORITY_REFUSED, 0, MSG_WARNING, reason.c_str());
    return false;
}
