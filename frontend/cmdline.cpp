/*
 * Sorts command-line arguments with two tables, one of options that take a value and one of plain
 * switches. CMDLINE_Request looks only for help and version, CMDLINE_Scan collects files, unknown
 * options and a missing value, and CMDLINE_MediaArgs flattens the scanned files into arguments
 * again. Both passes step over an option's value, so an option absent from the first table would
 * have its value read as an argument of its own. CMDLINE_InstanceName stands apart and names one
 * user's session.
 */
#include "cmdline.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "atari.h"

namespace {

enum class Value { None, Other, File };

struct OptionInfo {
    const char *name;
    Value value;
};

// Every option of the emulator and its modules that takes a value, and
// whether that value is a file read at the start.
constexpr OptionInfo OPTIONS[] = {
    {"-osa_rom", Value::Other},   {"-osb_rom", Value::Other}, {"-xlxe_rom", Value::Other},
    {"-5200_rom", Value::Other},  {"-basic_rom", Value::Other},
    {"-cart", Value::File},       {"-run", Value::File},      {"-state", Value::File},
    {"-tape", Value::File},       {"-boottape", Value::File}, {"-refresh", Value::Other},
    {"-inifile", Value::Other},
    {"-palette", Value::File},    {"-black", Value::Other},   {"-white", Value::Other},
    {"-colors", Value::Other},    {"-colshift", Value::Other},
    {"-H1", Value::Other},        {"-H2", Value::Other},      {"-H3", Value::Other},
    {"-H4", Value::Other},        {"-Hpath", Value::Other},   {"-hdreadonly", Value::Other},
    {"-rtime", Value::Other},     {"-artif", Value::Other},
    {"-mouse", Value::Other},     {"-mouseport", Value::Other}, {"-mousespeed", Value::Other},
};

// The options without a value.
constexpr const char *SWITCHES[] = {
    "-atari", "-xl",   "-xe",   "-320xe", "-rambo", "-5200",      "-a",      "-b",      "-c",
    "-nobasic", "-basic", "-nopatch", "-nopatchall", "-pal", "-ntsc", "-emuos", "-help", "-v",
    "-genpal", "-devbug", "-multijoy",
};

// Matches the whole argument, case included. The pointer leads into the constant table and stays
// valid.
const OptionInfo *withValue(const std::string &arg)
{
    for (const OptionInfo &o : OPTIONS)
        if (arg == o.name)
            return &o;
    return nullptr;
}

bool isSwitch(const std::string &arg)
{
    for (const char *s : SWITCHES)
        if (arg == s)
            return true;
    return false;
}

bool isHelp(const std::string &arg) { return arg == "-help" || arg == "-?" || arg == "--help"; }

} // namespace

// Help wins wherever it stands, so -v -help gives Help. The value after an option is skipped, so
// in -cart -v the second word is a file name and not a request.
CmdLineRequest CMDLINE_Request(const std::vector<std::string> &args)
{
    bool version = false;
    for (std::size_t i = 0; i < args.size(); i++) {
        if (isHelp(args[i]))
            return CmdLineRequest::Help;
        if (args[i] == "-v")
            version = true;
        else if (withValue(args[i]))
            i++;
    }
    return version ? CmdLineRequest::Version : CmdLineRequest::Run;
}

CmdLineScan CMDLINE_Scan(const std::vector<std::string> &args)
{
    CmdLineScan scan;
    for (std::size_t i = 0; i < args.size(); i++) {
        const std::string &a = args[i];
        if (const OptionInfo *o = withValue(a)) {
            // Only the last argument can lack its value, so the scan ends here with the files
            // found so far kept.
            if (i + 1 >= args.size()) {
                scan.missingValue = a;
                break;
            }
            if (o->value == Value::File)
                scan.files.push_back({a, args[i + 1]});
            i++;
        } else if (isSwitch(a) || isHelp(a)) {
            continue;
        } else if (a.size() > 1 && a[0] == '-' && !CMDLINE_Unreadable(a).empty()) {
            // A disk image may begin with a dash; anything else that does is no option of ours.
            scan.unknown.push_back(a);
        } else {
            // An empty option marks a bare file name. A lone dash and a readable file whose name
            // begins with a dash end up here too, as does a bare name that does not exist.
            scan.files.push_back({"", a});
        }
    }
    return scan;
}

// An empty result means the file can be opened for reading; otherwise it is the system's error
// text.
std::string CMDLINE_Unreadable(const std::string &path)
{
    const std::string full = Morvante_ImagePath(path.c_str());
    struct stat st;
    if (full.empty() || ::stat(full.c_str(), &st) != 0)
        return std::strerror(full.empty() ? ENOENT : errno);
    // Directories need their own test, because opening one read-only succeeds.
    if (S_ISDIR(st.st_mode))
        return std::strerror(EISDIR);
    // Non-blocking, so that a named pipe does not hold the start-up.
    int fd = ::open(full.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return std::strerror(errno);
    ::close(fd);
    return "";
}

// The result is a flat list in the original order: -cart a.rom -xl b.atr gives -cart, a.rom,
// b.atr.
std::vector<std::string> CMDLINE_MediaArgs(const std::vector<std::string> &args)
{
    std::vector<std::string> media;
    for (const CmdLineFile &f : CMDLINE_Scan(args).files) {
        // A palette is a setting, not something to open.
        if (f.option == "-palette")
            continue;
        if (!f.option.empty())
            media.push_back(f.option);
        media.push_back(f.path);
    }
    return media;
}

// The first display or session that is set decides, Wayland before X11 before the session id, and
// its prefix keeps the sources apart. Display :0 becomes x:0 and then x_0, so user 1000 gets a
// name ending in 1000-x_0.
std::string CMDLINE_InstanceName(unsigned uid, const char *waylandDisplay, const char *x11Display,
                                 const char *sessionId)
{
    std::string where;
    if (waylandDisplay && *waylandDisplay)
        where = std::string("wl") + waylandDisplay;
    else if (x11Display && *x11Display)
        where = std::string("x") + x11Display;
    else if (sessionId && *sessionId)
        where = std::string("s") + sessionId;
    else
        where = "console";
    // Only characters that are safe in a socket's file name.
    for (char &c : where)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-')
            c = '_';
    return "tandivo-" + std::to_string(uid) + "-" + where;
}
