// The command line as both programs read it before the machine starts: a
// request for help or the version, and the files it names.
#pragma once
#include <string>
#include <vector>

enum class CmdLineRequest { Run, Help, Version };

// "-help", "-?" or "--help" anywhere: Help; else "-v": Version; else Run.
// Option values are passed over, so "-run -v" names a file.
CmdLineRequest CMDLINE_Request(const std::vector<std::string> &args);

struct CmdLineFile {
    std::string option;   // "-cart", "-run" ...; empty for a disk image
    std::string path;
};

struct CmdLineScan {
    std::vector<CmdLineFile> files;     // in command-line order
    std::vector<std::string> unknown;   // "-..." arguments no option takes
    std::string missingValue;           // an option that ends the line without its value
};

// The files the emulator's options read (cartridge, executable, state,
// tape, palette) and the disk images. ROM paths are left to the boot, which
// reads only those the machine needs. `args` excludes the program name.
CmdLineScan CMDLINE_Scan(const std::vector<std::string> &args);

// Empty when the file can be opened for reading, else why not
// ("No such file or directory", "Is a directory" ...). Paths are resolved as
// the machine opens images.
std::string CMDLINE_Unreadable(const std::string &path);

// What a second start hands to the running copy: only the media it names
// (each file's option, then its path), never options or settings.
std::vector<std::string> CMDLINE_MediaArgs(const std::vector<std::string> &args);

// The running copy's name for one user on one display (Wayland, else X11,
// else the login session), so that a start on another display or session
// gets a window of its own.
std::string CMDLINE_InstanceName(unsigned uid, const char *waylandDisplay, const char *x11Display,
                                 const char *sessionId);
