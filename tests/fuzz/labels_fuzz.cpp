// Label files of the three assembler formats, loaded by the monitor's
// LABELS command and then used by the commands that show names.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "monitor.h"

namespace {

struct Script {
    std::vector<std::string> lines;
    std::size_t next = 0;
};

bool readLine(void *context, char *buffer, std::size_t size)
{
    Script &s = *static_cast<Script *>(context);
    if (s.next >= s.lines.size() || size == 0)
        return false;
    snprintf(buffer, size, "%s", s.lines[s.next++].c_str());
    return true;
}

void write(void *, const char *) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    fuzz::Machine(fuzz::XL_64);
    const std::string path = fuzz::WriteInput("labels.lab", data, size);
    Script script;
    script.lines = {"LABELS " + path, "D 0", "D START", "M E000", "C 600 1 2", "SHOW", "LABELS", "QUIT"};
    MonitorConsole console;
    console.context = &script;
    console.readLine = readLine;
    console.write = write;
    MONITOR_Run(console);
    return 0;
}
