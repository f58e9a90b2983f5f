// The message log: every module's channel for failures and diagnostics.
#pragma once
#include <cstddef>
#include <string>

constexpr std::size_t LOG_BUFFER_SIZE = 8192;

// NUL-terminated text of all entries, each ended by CR LF. Read it through
// Log_Snapshot when other threads may be writing.
extern char Log_buffer[LOG_BUFFER_SIZE];

int Log_Print(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Log_Start();
std::string Log_Snapshot();
void Log_Clear();
