/*
 * Wraps the POSIX calls the shell needs for processes, priority, the temporary folder and opening
 * files. Commands travel as argument lists: SplitHostCommand builds one from a setting, and both
 * Run functions pass theirs to spawn, then differ in whether the caller waits. PrintFile chooses
 * between them. Shared state is small: g_hostSystem, and the nice value remembered on first use.
 */
#include "hostutil.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "log.h"

extern char **environ;

uint32_t g_hostSystem;

bool HostSystem_Classify(uint32_t &word)
{
    word = 0;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("mmx"))
        word |= HOST_MMX;
#endif
    g_hostSystem = word;
    return true;
}

std::size_t GetTempFolder(char *buffer)
{
    if (!buffer)
        return 0;
    // Emptied first, so a folder that is too long leaves an empty string.
    buffer[0] = '\0';
    const char *tmp = std::getenv("TMPDIR");
    std::string folder = tmp && *tmp ? tmp : "/tmp";
    // The size test keeps a lone "/" intact, while "/var/tmp//" becomes "/var/tmp".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder.size() + 1 > HOST_TEMP_FOLDER_MAX)
        return 0;
    std::memcpy(buffer, folder.c_str(), folder.size() + 1);
    return folder.size();
}

std::vector<std::string> SplitHostCommand(const char *command, const char *path)
{
    std::vector<std::string> args;
    if (!command)
        return args;
    std::string arg;
    // inArg is kept apart from the text so that a pair of quotes with nothing inside still yields
    // an empty argument.
    bool inArg = false, quoted = false;
    for (const char *p = command;; p++) {
        char c = *p;
        // The terminator ends the last argument even inside an open quote. For example, lp -t "my
        // job" %s gives four arguments, and blanks in the path do not split it.
        if (c == '\0' || (!quoted && (c == ' ' || c == '\t'))) {
            if (inArg)
                args.push_back(arg);
            arg.clear();
            inArg = false;
            if (c == '\0')
                break;
        } else if (c == '"') {
            quoted = !quoted;
            inArg = true;
        } else if (c == '%' && p[1] == 's') {
            arg += path ? path : "";
            inArg = true;
            p++;
        } else {
            arg += c;
            inArg = true;
        }
    }
    return args;
}

namespace {

// Starts the program args[0] (found on PATH) with its arguments, no shell
// between; false, with the reason logged, when it cannot start.
bool spawn(const std::vector<std::string> &args, pid_t &pid)
{
    if (args.empty() || args[0].empty())
        return false;
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    // The list must end in null, and its pointers borrow from args, which outlives the call.
    argv.push_back(nullptr);
    const int error = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (error != 0) {
        Log_Print("Cannot start %s: %s", args[0].c_str(), std::strerror(error));
        return false;
    }
    return true;
}

} // namespace

bool RunHostCommand(const std::vector<std::string> &args)
{
    pid_t pid;
    if (!spawn(args, pid))
        return false;
    // Nobody waits for the command, but its exit status is collected so it
    // does not linger as a zombie.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return true;
}

int RunHostCommandAndWait(const std::vector<std::string> &args)
{
    constexpr int NOT_STARTED = 127;
    pid_t pid;
    if (!spawn(args, pid))
        return NOT_STARTED;
    int status = 0;
    // A signal handler can interrupt the wait, so EINTR means try again.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return NOT_STARTED;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A command ended by signal 9 reports 137, as shells do.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : NOT_STARTED;
}

bool PrintFile(const char *path, bool altCommand, const char *printCommand)
{
    if (!path || !*path)
        return false;
    // On this path true means only that the command started.
    if (altCommand)
        return RunHostCommand(SplitHostCommand(printCommand, path));
    // lp copies the file into the spool before it returns, so its status is
    // the answer and the file may go once it has ended.
    int code = RunHostCommandAndWait({"lp", path});
    if (code != 0) {
        Log_Print("Printing error (shell execution code: %d)", code);
        return false;
    }
    return true;
}

namespace {

constexpr int HIGH_PRIORITY_STEPS = 5;
constexpr int HIGHEST_NICE = -20;

int startNice()
{
    // Read once, before the first change, so "normal" stays what we started with.
    static const int nice = [] {
        // -1 is a valid nice value, so only errno tells an error apart, and it must be cleared
        // beforehand.
        errno = 0;
        const int value = ::getpriority(PRIO_PROCESS, 0);
        return errno ? 0 : value;
    }();
    return nice;
}

} // namespace

int ProcessPriorityFor(bool high)
{
    // From a start of 0 high means -5; from -18 it stops at -20.
    return high ? std::max(HIGHEST_NICE, startNice() - HIGH_PRIORITY_STEPS) : startNice();
}

bool ApplyProcessPriority(bool high, std::string *reason)
{
    // The argument is evaluated before the call, so startNice records the original value ahead of
    // the first change.
    if (::setpriority(PRIO_PROCESS, 0, ProcessPriorityFor(high)) == 0)
        return true;
    if (reason)
        *reason = std::strerror(errno);
    Log_Print("Cannot change the process priority: %s", std::strerror(errno));
    return false;
}

FILE *OpenRegularFile(const char *path, bool *missing)
{
    if (missing)
        *missing = false;
    // O_NONBLOCK lets the open of a FIFO return at once, so the type check below can reject it.
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (missing)
            *missing = errno == ENOENT;
        return nullptr;
    }
    struct stat st;
    // Checking the open descriptor, not the path, ensures that the file tested is the file read. A
    // directory fails here with missing left false.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    // On success the stream owns the descriptor, and the caller's fclose releases both.
    FILE *f = ::fdopen(fd, "rb");
    if (!f)
        ::close(fd);
    return f;
}
