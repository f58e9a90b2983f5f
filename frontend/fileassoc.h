// The Atari file types on freedesktop conventions: one shared-mime-info type
// per kind of image, with a glob for each chosen extension, and one desktop
// entry per type that starts the program with the type's option, all under
// the user's data directory.
#pragma once
#include <string>
#include <vector>

struct FileType {
    const char *progId;        // "Atari8.dsk"
    const char *description;   // "Disk Image"
    const char *option;        // command-line option, or null
    int icon;                  // the program's icon number for the type
    const char *mimeType;      // "application/x-atari8-dsk"
    const char *desktopFile;   // "tandivo-atari8-dsk.desktop"
};
constexpr int FA_TYPES = 5;
extern const FileType FA_types[FA_TYPES];

struct FileExtension {
    int bit;                   // in "miscFileAssociations"
    const char *extension;     // ".atr"
    int type;                  // index into FA_types
    const char *name;          // "ATR"
    const char *label;         // "SIO2PC/APE disk image"
};
constexpr int FA_EXTENSIONS = 11;
extern const FileExtension FA_extensions[FA_EXTENSIONS];
constexpr int FA_ALL = (1 << FA_EXTENSIONS) - 1;

// Our shared-mime-info package, inside <data home>/mime/packages.
constexpr const char *FA_MIME_PACKAGE = "tandivo.xml";

// $XDG_DATA_HOME, else $HOME/.local/share.
std::string FA_DataHome();

// Host commands (update-mime-database, update-desktop-database, xdg-mime)
// go through this hook; RunHostCommand by default, none run when null.
extern bool (*FA_commandHook)(const std::vector<std::string> &args);

// Writes the types and desktop entries for the extensions in `mask`, started
// as `program` (the executable's full path), and makes them the defaults;
// types left without an extension lose their files. Only our own files are
// touched. False when a file could not be written.
bool RegisterFileTypes(int mask, const std::string &program);
// The mask of extensions registered to `program`.
int DetectFileTypes(const std::string &program);

// The program's own menu or desktop entry at `path`, started as `program`.
bool FA_WriteLauncher(const std::string &path, const std::string &program);
// True when `path` holds a launcher that we wrote.
bool FA_IsOurLauncher(const std::string &path);
