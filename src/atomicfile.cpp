/*
 * Begin settles the target and opens a stream, the caller writes to f.file, and Commit or Abandon
 * ends the job. An empty f.temp tells Commit that the stream goes straight to the target, so no
 * sync, rename or unlink follows. Abandon is Commit with a false verdict, which leaves one cleanup
 * path.
 */
#include "atomicfile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "log.h"

int (*ATOMICFILE_rename)(const char *from, const char *to) = std::rename;

namespace {

std::string directoryOf(const std::string &path)
{
    // "dir/a" gives "dir", "/a" gives "/" and a bare "a" gives ".".
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

} // namespace

bool ATOMICFILE_Begin(AtomicFile &f, const char *path)
{
    f = AtomicFile{};
    if (!path || !*path)
        return false;
    f.target = path;
    struct stat st;
    bool exists = ::lstat(path, &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        // The link stays; the file it names is the one replaced.
        char resolved[PATH_MAX];
        if (::realpath(path, resolved)) {
            f.target = resolved;
            exists = ::stat(resolved, &st) == 0;
        }
    }
    if (exists && !S_ISREG(st.st_mode)) {
        f.file = std::fopen(f.target.c_str(), "wb");
        return f.file != nullptr;
    }
    std::string temp = directoryOf(f.target) + "/.tandivo-XXXXXX";
    // mkstemp creates the file for its owner only, so the mode is then set from the old target, or
    // to 0644 for a new one.
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        Log_Print("Cannot create a temporary file beside %s: %s", path, std::strerror(errno));
        return false;
    }
    ::fchmod(fd, exists ? (st.st_mode & 07777) : 0644);
    f.file = ::fdopen(fd, "wb");
    if (!f.file) {
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    }
    f.temp = temp;
    return true;
}

bool ATOMICFILE_Commit(AtomicFile &f, bool ok)
{
    if (!f.file)
        return false;
    // fsync covers only what the kernel already holds, so the stdio buffer is flushed first.
    ok = ok && !std::ferror(f.file) && std::fflush(f.file) == 0;
    if (!f.temp.empty())
        ok = ok && ::fsync(::fileno(f.file)) == 0;
    // fclose stands first so that the stream is closed even when ok is already false.
    ok = std::fclose(f.file) == 0 && ok;
    f.file = nullptr;
    if (f.temp.empty())
        return ok;
    if (ok && ATOMICFILE_rename(f.temp.c_str(), f.target.c_str()) != 0) {
        Log_Print("Cannot replace %s: %s", f.target.c_str(), std::strerror(errno));
        ok = false;
    }
    if (!ok)
        ::unlink(f.temp.c_str());
    f.temp.clear();
    return ok;
}

void ATOMICFILE_Abandon(AtomicFile &f)
{
    ATOMICFILE_Commit(f, false);
}
