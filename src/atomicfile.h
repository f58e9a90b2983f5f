// Files written whole or not at all. The data go to a temporary file beside
// the target (so that the rename stays within one file system), which
// replaces the target in one rename once it is complete and on disk; any
// failure removes it and leaves an existing target as it was. A target that
// exists and is no regular file (a device, a FIFO) is written directly.
#pragma once
#include <cstdio>
#include <string>

struct AtomicFile {
    FILE *file = nullptr;   // write here, in binary mode
    std::string target;     // the file replaced (a symbolic link is followed)
    std::string temp;       // empty when the target is written directly
};

// False when neither the temporary file nor the target can be opened.
bool ATOMICFILE_Begin(AtomicFile &f, const char *path);
// With `ok` (the writer's own verdict) flushes, syncs, closes and renames;
// false when any step failed, and then the temporary file is gone.
bool ATOMICFILE_Commit(AtomicFile &f, bool ok = true);
// Drops what was written; the target stays as it was.
void ATOMICFILE_Abandon(AtomicFile &f);

// The last step; tests point it at a failing function.
extern int (*ATOMICFILE_rename)(const char *from, const char *to);
