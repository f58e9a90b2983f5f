// Host services the shell shares: the host classification, the temporary
// folder and starting a host command.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Host system word. No Windows platform bit is ever set here; the 9x and NT
// family masks stay so that code testing them reads as elsewhere.
constexpr uint32_t HOST_WIN95 = 0x01;
constexpr uint32_t HOST_WIN98 = 0x02;
constexpr uint32_t HOST_NT4 = 0x10;
constexpr uint32_t HOST_WIN2000 = 0x20;
constexpr uint32_t HOST_MMX = 0x100;
constexpr uint32_t HOST_9X_FAMILY = 0x0F;
constexpr uint32_t HOST_NT_FAMILY = 0xF0;
extern uint32_t g_hostSystem;

// Fills `word` (and g_hostSystem) from the processor's features.
bool HostSystem_Classify(uint32_t &word);

constexpr std::size_t HOST_TEMP_FOLDER_MAX = 260;
// $TMPDIR (default /tmp) without a trailing "/"; its length, 0 when it does
// not fit in HOST_TEMP_FOLDER_MAX characters with its terminator.
std::size_t GetTempFolder(char *buffer);

// A command setting such as "lp %s" as an argument list: split at blanks
// (double quotes group), "%s" replaced by `path` inside one argument. No shell.
std::vector<std::string> SplitHostCommand(const char *command, const char *path);
// Starts the program args[0] (looked up in PATH) with the arguments, without
// waiting for it; true when the process started.
bool RunHostCommand(const std::vector<std::string> &args);

// Runs args[0] (looked up in PATH) and waits for it: its exit status, 127
// when it could not be started, 128 + the signal when a signal ended it.
int RunHostCommandAndWait(const std::vector<std::string> &args);

// Prints a text file: with `altCommand` by `printCommand` ("%s" = the path,
// started without waiting), otherwise through the print spooler (`lp FILE`,
// whose exit status tells whether the job was taken). False on failure, with
// "Printing error (shell execution code: %d)" logged for the spooler.
bool PrintFile(const char *path, bool altCommand, const char *printCommand);

// "Run at high priority": the process's nice value a few steps below the one
// it started with, or back to that. Only a privileged process may go below
// its start; false with the system's reason in `reason` when refused.
bool ApplyProcessPriority(bool high, std::string *reason);
// The nice value ApplyProcessPriority sets for `high` (tests).
int ProcessPriorityFor(bool high);

// Opens a file for reading only when it is a regular file: a FIFO would block
// and a device might never end. `missing` (when given) tells a file that is
// not there from one that cannot be read.
FILE *OpenRegularFile(const char *path, bool *missing = nullptr);
