// Monitor command lines, one per input line, on a machine started once.
// Lines naming a path with "/" are dropped and the monitor works in the
// harness's own folder, so that the file commands write nowhere else; the
// shell escape does nothing.
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <unistd.h>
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
void shell(void *, const char *) {}

} // namespace

// The lines after the input end whatever the input began: an assembler
// session, a trace, a loaded label table.
constexpr const char *CLOSING[] = {"", "", "TROFF", "LABELS", "BREAK 0"};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    fuzz::Machine(fuzz::XL_64);
    Script script;
    std::string line;
    for (std::size_t i = 0; i <= size; i++) {
        if (i == size || data[i] == '\n') {
            if (line.find('/') == std::string::npos)
                script.lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(data[i]);
        }
    }
    for (const char *l : CLOSING)
        script.lines.push_back(l);
    MonitorConsole console;
    console.context = &script;
    console.readLine = readLine;
    console.write = write;
    console.shellCommand = shell;
    static const int home = ::open(".", O_RDONLY | O_DIRECTORY);
    if (home < 0 || ::chdir(fuzz::Dir().c_str()) != 0)
        fuzz::Fail("cannot enter the harness folder");
    // Each "continue" hands the machine back; the next line starts the monitor again.
    for (int runs = 0; script.next < script.lines.size() && runs < 64; runs++)
        if (!MONITOR_Run(console))
            break;
    if (::fchdir(home) != 0)
        fuzz::Fail("cannot go back to the first folder");
    return 0;
}
