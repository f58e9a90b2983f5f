/*
 * Turns the two tables below into files under the user's data directory and reads those files
 * back. RegisterFileTypes writes one MIME package and a desktop entry for each type with a chosen
 * extension, then runs the host's database commands through FA_commandHook. DetectFileTypes works
 * from the files alone: it rebuilds the expected Exec line and glob patterns and searches the text
 * for them. Writer and reader must therefore change together, or existing registrations stop being
 * recognised. The launcher functions share the escaping, the writing and the ownership key.
 */
#include "fileassoc.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "hostutil.h"
#include "log.h"

namespace fs = std::filesystem;

// The order is fixed by FA_extensions, whose type field is an index into this table.
const FileType FA_types[FA_TYPES] = {
    {"Atari8.dsk", "Disk Image", nullptr, 3, "application/x-atari8-dsk", "tandivo-atari8-dsk.desktop"},
    {"Atari8.bin", "Executable", "-run", 5, "application/x-atari8-bin", "tandivo-atari8-bin.desktop"},
    {"Atari8.tap", "Tape Image", "-boottape", 8, "application/x-atari8-tap", "tandivo-atari8-tap.desktop"},
    {"Atari8.crt", "Cartridge Image", "-cart", 4, "application/x-atari8-crt", "tandivo-atari8-crt.desktop"},
    {"Atari8.a8s", "State File", "-state", 6, "application/x-atari8-a8s", "tandivo-atari8-a8s.desktop"},
};

// Several rows may share a type: .rom, .bin and .car all use index 3, so they share one desktop
// entry and differ only in their globs.
const FileExtension FA_extensions[FA_EXTENSIONS] = {
    {0x001, ".atr", 0, "ATR", "SIO2PC/APE disk image"},
    {0x002, ".xfd", 0, "XFD", "Xformer disk image"},
    {0x004, ".dcm", 0, "DCM", "Disk Comm. disk image"},
    {0x008, ".atz", 0, "ATZ", "gzipped ATR image"},
    {0x010, ".xfz", 0, "XFZ", "gzipped XFD image"},
    {0x020, ".xex", 1, "XEX", "executable binary file"},
    {0x040, ".cas", 2, "CAS", "cassette image"},
    {0x080, ".rom", 3, "ROM", "raw ROM image"},
    {0x100, ".bin", 3, "BIN", "raw ROM image"},
    {0x200, ".car", 3, "CAR", "packed cartridge image"},
    {0x400, ".a8s", 4, "A8S", "Morvante state save file"},
};

bool (*FA_commandHook)(const std::vector<std::string> &) = RunHostCommand;

namespace {

// Marks our desktop entries, so that a file of that name written by someone
// else is never counted or removed.
constexpr const char *PROGID_KEY = "X-Tandivo-ProgID=";

// One argument of an Exec line: quoted when it holds a blank or a reserved
// character, with "%" doubled as field codes require.
std::string execArgument(const std::string &arg)
{
    // An empty argument is quoted too, since it would otherwise vanish from the line. A path
    // /opt/my games/a8 comes out in double quotes, while /opt/50%/a8 becomes /opt/50%%/a8 without
    // them.
    std::string out;
    bool quote = arg.empty();
    for (char c : arg) {
        if (c == '%') {
            out += "%%";
            continue;
        }
        if (std::string(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string::npos)
            quote = true;
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            out += '\\';
        out += c;
    }
    return quote ? "\"" + out + "\"" : out;
}

std::string execLine(const FileType &t, const std::string &program)
{
    // DetectFileTypes compares this text exactly, so a change of spacing or order here disowns
    // entries already written. An executable gives "/usr/bin/a8 -run %f", a disk image
    // "/usr/bin/a8 %f".
    std::string line = execArgument(program);
    if (t.option)
        line += std::string(" ") + t.option;
    return line + " %f";
}

std::string readFile(const fs::path &path)
{
    // A file that cannot be opened yields an empty string, which the callers' searches treat as
    // not registered.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool writeFile(const fs::path &path, const std::string &text)
{
    // An error here is not checked, because opening the temporary file then fails and reports it.
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    // The text goes to a neighbouring file that is renamed over the target, so a reader sees the
    // old contents or the new, not half of them. The inner block closes the stream before the
    // rename.
    const fs::path temp = path.string() + ".new";
    {
        std::ofstream out(temp, std::ios::trunc);
        if (!(out << text) || !out.flush()) {
            Log_Print("Cannot write %s", temp.c_str());
            return false;
        }
    }
    fs::rename(temp, path, ec);
    if (ec)
        Log_Print("Cannot write %s", path.c_str());
    return !ec;
}

// The desktop entry of type `t` when it is one of ours, else empty.
std::string ourDesktopEntry(const fs::path &path, const FileType &t)
{
    std::string text = readFile(path);
    // The newline after the id makes the match run to the end of the line, so a longer id that
    // merely starts the same does not count.
    return text.find(std::string(PROGID_KEY) + t.progId + "\n") != std::string::npos ? text : std::string();
}

std::string desktopEntry(const FileType &t, const std::string &program)
{
    std::string text = "[Desktop Entry]\nType=Application\nName=Tandivo\n";
    text += std::string("Comment=Atari 8-bit ") + t.description + "\n";
    text += "Exec=" + execLine(t, program) + "\n";
    // NoDisplay keeps these per-type handlers out of the menus while they can still open files.
    text += "Icon=tandivo\nTerminal=false\nNoDisplay=true\nCategories=Game;Emulator;\n";
    text += std::string("MimeType=") + t.mimeType + ";\n";
    text += std::string(PROGID_KEY) + t.progId + "\n";
    return text;
}

std::string mimePackage(int mask)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    // A mask of 0x021 gives two blocks: the disk type with *.atr and the executable type with
    // *.xex. Types without a chosen extension get no block.
    for (int i = 0; i < FA_TYPES; i++) {
        std::string globs;
        for (const FileExtension &e : FA_extensions)
            if (e.type == i && (mask & e.bit))
                globs += std::string("    <glob pattern=\"*") + e.extension + "\"/>\n";
        if (globs.empty())
            continue;
        text += std::string("  <mime-type type=\"") + FA_types[i].mimeType + "\">\n";
        text += std::string("    <comment>Atari 8-bit ") + FA_types[i].description + "</comment>\n";
        text += globs + "  </mime-type>\n";
    }
    return text + "</mime-info>\n";
}

// The part of our mime package that describes type `t`.
std::string mimeBlock(const std::string &package, const FileType &t)
{
    const std::string open = std::string("<mime-type type=\"") + t.mimeType + "\">";
    std::size_t start = package.find(open);
    if (start == std::string::npos)
        return {};
    // Stopping at the closing tag keeps the globs of later types out of the search in
    // DetectFileTypes.
    std::size_t end = package.find("</mime-type>", start);
    return package.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

} // namespace

std::string FA_DataHome()
{
    const char *data = std::getenv("XDG_DATA_HOME");
    // The XDG rules ask for an absolute path, so a relative value is ignored.
    if (data && *data == '/')
        return data;
    const char *home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share";
}

bool RegisterFileTypes(int mask, const std::string &program)
{
    const fs::path data = FA_DataHome();
    const fs::path applications = data / "applications";
    const fs::path mime = data / "mime";
    bool ok = true;

    // Folds extension bits into type bits: .rom and .bin (0x180) both set bit 3, giving 0x8.
    int typesInMask = 0;
    for (const FileExtension &e : FA_extensions)
        if (mask & e.bit)
            typesInMask |= 1 << e.type;

    const fs::path package = mime / "packages" / FA_MIME_PACKAGE;
    std::error_code ec;
    if (typesInMask)
        ok &= writeFile(package, mimePackage(mask));
    else
        fs::remove(package, ec);

    for (int i = 0; i < FA_TYPES; i++) {
        const FileType &t = FA_types[i];
        const fs::path entry = applications / t.desktopFile;
        if (typesInMask & (1 << i)) {
            // The entry is rewritten even when it exists, which moves the association to this
            // program path. The removal below first checks for our key.
            ok &= writeFile(entry, desktopEntry(t, program));
        } else if (!ourDesktopEntry(entry, t).empty()) {
            fs::remove(entry, ec);
        }
    }

    if (!FA_commandHook)
        return ok;
    // The results of these commands are ignored: the return value speaks only for the files
    // written.
    FA_commandHook({"update-mime-database", mime.string()});
    FA_commandHook({"update-desktop-database", applications.string()});
    for (int i = 0; i < FA_TYPES; i++)
        if (typesInMask & (1 << i))
            FA_commandHook({"xdg-mime", "default", FA_types[i].desktopFile, FA_types[i].mimeType});
    return ok;
}

int DetectFileTypes(const std::string &program)
{
    const fs::path data = FA_DataHome();
    const std::string package = readFile(data / "mime" / "packages" / FA_MIME_PACKAGE);
    int mask = 0;
    for (int i = 0; i < FA_TYPES; i++) {
        const FileType &t = FA_types[i];
        const std::string entry = ourDesktopEntry(data / "applications" / t.desktopFile, t);
        // An entry that starts the program from another folder belongs to another install.
        if (entry.find("\nExec=" + execLine(t, program) + "\n") == std::string::npos)
            continue;
        // A bit needs both halves, the entry checked above and a glob inside this type's own
        // block.
        const std::string block = mimeBlock(package, t);
        for (const FileExtension &e : FA_extensions)
            if (e.type == i && block.find(std::string("pattern=\"*") + e.extension + "\"") != std::string::npos)
                mask |= e.bit;
    }
    return mask;
}

bool FA_WriteLauncher(const std::string &path, const std::string &program)
{
    std::string text = "[Desktop Entry]\nType=Application\nName=Tandivo\nComment=Tandivo Emulator\n";
    // No type option is given, so the program receives the bare file name.
    text += "Exec=" + execArgument(program) + " %f\n";
    text += "Icon=tandivo\nTerminal=false\nCategories=Game;Emulator;\n";
    // This id differs from every progId in FA_types, so a per-type entry is not taken for a
    // launcher.
    text += std::string(PROGID_KEY) + "Tandivo\n";
    return writeFile(path, text);
}

bool FA_IsOurLauncher(const std::string &path)
{
    return readFile(path).find(std::string(PROGID_KEY) + "Tandivo\n") != std::string::npos;
}
