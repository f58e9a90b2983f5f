#include "profile.h"

#include "hostutil.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int (*Profile_rename)(const char *from, const char *to) = std::rename;

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }


// One line of the file as the reader sees it: its first PROFILE_LINE_MAX
// characters, the newline included when it falls within them.
struct Line {
    std::string text;
    bool complete = false;   // the newline (or the end of the file) was reached
};

bool readLine(FILE *f, Line &line)
{
    line.text.clear();
    line.complete = false;
    int c = 0;
    while (line.text.size() < static_cast<std::size_t>(PROFILE_LINE_MAX) && (c = std::getc(f)) != EOF) {
        line.text += static_cast<char>(c);
        if (c == '\n') {
            line.complete = true;
            return true;
        }
    }
    if (c == EOF)
        line.complete = true;
    return !line.text.empty();
}

// The rest of a line longer than PROFILE_LINE_MAX: copied to `out`, or
// dropped when `out` is null. Returns the last character handled.
int finishLine(FILE *in, FILE *out, const Line &line)
{
    int last = line.text.empty() ? '\n' : static_cast<unsigned char>(line.text.back());
    if (line.complete)
        return last;
    int c;
    while ((c = std::getc(in)) != EOF) {
        if (out)
            std::putc(c, out);
        last = c;
        if (c == '\n')
            break;
    }
    return last;
}

// A section header: first non-blank character "[", and a "]" after it.
bool sectionName(const std::string &text, std::string &name)
{
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        i++;
    if (i >= text.size() || text[i] != '[')
        return false;
    std::size_t close = text.find(']', i + 1);
    if (close == std::string::npos)
        return false;
    name = text.substr(i + 1, close - i - 1);
    return true;
}

// A key line for `key`: the name before the first "=", blanks just before the
// "=" ignored, leading blanks not. Gives the position after the "=".
bool keyMatches(const std::string &text, const char *key, std::size_t &valueStart)
{
    if (!text.empty() && text[0] == ';')
        return false;
    std::size_t eq = text.find('=');
    if (eq == std::string::npos)
        return false;
    std::size_t end = eq;
    while (end > 0 && isBlank(text[end - 1]))
        end--;
    if (text.compare(0, end, key) != 0 || std::strlen(key) != end)
        return false;
    valueStart = eq + 1;
    return true;
}

std::string valueOf(const std::string &text, std::size_t start)
{
    while (start < text.size() && isBlank(text[start]))
        start++;
    std::string value = text.substr(start);
    if (!value.empty() && (value[0] == '"' || value[0] == '\'')) {
        std::size_t last = value.rfind(value[0]);
        if (last > 0)
            value = value.substr(1, last - 1);
    }
    for (int i = 0; i < 2 && !value.empty() && (value.back() == '\r' || value.back() == '\n'); i++)
        value.pop_back();
    std::string out;
    for (std::size_t i = 0; i < value.size(); i++) {
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == 'n') {
            out += '\n';
            i++;
        } else {
            out += value[i];
        }
    }
    return out;
}

bool findValue(const char *file, const char *section, const char *key, std::string &value)
{
    bool missing;
    FILE *f = OpenRegularFile(file, &missing);
    if (!f)
        return false;
    Line line;
    bool inSection = false;
    bool found = false;
    while (readLine(f, line)) {
        std::string name;
        if (sectionName(line.text, name)) {
            // The key belongs to the first section of that name only.
            if (inSection)
                break;
            inSection = name == section;
        } else if (inSection) {
            std::size_t start;
            if (keyMatches(line.text, key, start)) {
                value = valueOf(line.text, start);
                found = true;
                break;
            }
        }
        finishLine(f, nullptr, line);
    }
    std::fclose(f);
    return found;
}

// A line feed inside the value would end the line early; the reader turns
// "\n" back into it.
std::string keyLine(const char *key, const char *text)
{
    std::string line = key;
    line += '=';
    for (const char *p = text; *p; p++) {
        if (*p == '\n')
            line += "\\n";
        else
            line += *p;
    }
    line += '\n';
    return line;
}

// The settings file may be a link to the real one; the temporary file goes
// beside the real one so that the rename stays within one file system.
std::string realTarget(const char *file)
{
    struct stat st;
    if (::lstat(file, &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(file, resolved))
            return resolved;
    }
    return file;
}

std::string directoryOf(const std::string &path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

} // namespace

bool Profile_GetString(const char *file, const char *section, const char *key, char *buffer,
                       std::size_t size)
{
    if (size > 0)
        buffer[0] = '\0';
    std::string value;
    if (!file || !section || !key || !findValue(file, section, key, value))
        return false;
    if (size > 0) {
        std::size_t n = std::min(value.size(), size - 1);
        std::memcpy(buffer, value.data(), n);
        buffer[n] = '\0';
    }
    return true;
}

bool Profile_GetInt(const char *file, const char *section, const char *key, int &value)
{
    value = 0;
    char text[PROFILE_NUMBER_MAX + 1];
    if (!Profile_GetString(file, section, key, text, sizeof text))
        return false;
    long long v = std::strtoll(text, nullptr, 10);
    // Out-of-range text saturates instead of wrapping.
    if (v > INT_MAX)
        v = INT_MAX;
    if (v < INT_MIN)
        v = INT_MIN;
    value = static_cast<int>(v);
    return true;
}

bool Profile_SetString(const char *file, const char *section, const char *key, const char *text)
{
    if (!file || !section || !key || !text)
        return false;
    std::string target = realTarget(file);
    std::string newLine = keyLine(key, text);
    bool tooLong = newLine.size() > static_cast<std::size_t>(PROFILE_WRITE_MAX);

    bool missing;
    FILE *in = OpenRegularFile(target.c_str(), &missing);
    if (!in && !missing)
        return false;
    struct stat st;
    mode_t mode = in && ::fstat(::fileno(in), &st) == 0 ? (st.st_mode & 07777) : 0644;

    std::string tempPath = directoryOf(target) + "/profile.tmp.XXXXXX";
    int fd = ::mkstemp(tempPath.data());
    if (fd < 0) {
        if (in)
            std::fclose(in);
        return false;
    }
    ::fchmod(fd, mode);
    FILE *out = ::fdopen(fd, "wb");
    if (!out) {
        ::close(fd);
        ::unlink(tempPath.c_str());
        if (in)
            std::fclose(in);
        return false;
    }

    // Lines are copied whole; the reading rules only decide what a line is.
    int last = '\n';
    auto put = [&](const std::string &s) {
        if (!s.empty()) {
            std::fwrite(s.data(), 1, s.size(), out);
            last = static_cast<unsigned char>(s.back());
        }
    };
    auto putKeyLine = [&] {
        if (last != '\n')
            put("\n");
        if (!tooLong)
            put(newLine);
    };

    enum { BEFORE, INSIDE, DONE } where = BEFORE;
    Line line;
    while (in && readLine(in, line)) {
        std::string name;
        bool header = sectionName(line.text, name);
        if (where == INSIDE) {
            std::size_t start;
            if (header) {
                putKeyLine();
                where = DONE;
            } else if (keyMatches(line.text, key, start)) {
                finishLine(in, nullptr, line);
                putKeyLine();
                where = DONE;
                continue;
            }
        }
        put(line.text);
        last = finishLine(in, out, line);
        if (where == BEFORE && header && name == section)
            where = INSIDE;
    }
    if (where == INSIDE) {
        putKeyLine();
    } else if (where == BEFORE) {
        if (last != '\n')
            put("\n");
        std::string header = "[";
        header += section;
        header += "]\n";
        put(header);
        putKeyLine();
    }

    bool ok = !std::ferror(out) && std::fflush(out) == 0 && ::fsync(::fileno(out)) == 0;
    ok = std::fclose(out) == 0 && ok;
    if (in)
        std::fclose(in);
    // Only a complete temporary file replaces the settings file; until the
    // rename the old file stays as it was.
    if (!ok || Profile_rename(tempPath.c_str(), target.c_str()) != 0) {
        ::unlink(tempPath.c_str());
        return false;
    }
    return !tooLong;
}

bool Profile_SetInt(const char *file, const char *section, const char *key, int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return Profile_SetString(file, section, key, text);
}
