#include "log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

char Log_buffer[LOG_BUFFER_SIZE];

namespace {
std::mutex logMutex;
std::size_t logLength;
// Text of one entry: room is left for CR LF and the terminator, so even the
// longest entry fits an emptied log.
constexpr std::size_t ENTRY_MAX = LOG_BUFFER_SIZE - 3;
}

int Log_Print(const char *format, ...)
{
    char entry[ENTRY_MAX + 3];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(entry, ENTRY_MAX + 1, format, args);
    va_end(args);
    std::size_t len = n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), ENTRY_MAX);
    entry[len++] = '\r';
    entry[len++] = '\n';
    entry[len] = '\0';

    std::lock_guard<std::mutex> lock(logMutex);
    // A full log is dropped all at once, so the newest entry always fits.
    if (logLength + len + 1 > LOG_BUFFER_SIZE)
        logLength = 0;
    std::memcpy(Log_buffer + logLength, entry, len + 1);
    logLength += len;
    return static_cast<int>(len);
}

void Log_Start()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    Log_Print("Start log [%04d.%02d.%02d %02d:%02d:%02d]", local.tm_year + 1900, local.tm_mon + 1,
              local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

std::string Log_Snapshot()
{
    std::lock_guard<std::mutex> lock(logMutex);
    return std::string(Log_buffer, logLength);
}

void Log_Clear()
{
    std::lock_guard<std::mutex> lock(logMutex);
    logLength = 0;
    Log_buffer[0] = '\0';
}
