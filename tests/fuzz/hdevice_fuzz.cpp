// The H: device as CIO calls it: opens, reads, writes, listings, the XIO
// commands and the loading of executables, with names and modes from the
// input, against a host folder that holds a text file, an executable and a
// subfolder. Names with "/", "\" or ".." are dropped: whatever the device
// makes of them, a fuzzing run must not reach outside its own folder.
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "cpu.h"
#include "devices.h"
#include "esc.h"
#include "fuzzsupport.h"
#include "memory.h"

namespace {

enum Entry { OPEN, CLOSE, GET, PUT, STATUS, SPECIAL };
constexpr uint16_t NAME_AT = 0x0500, RESULT_AT = 0x0580;
constexpr uint8_t EOL = 0x9B;

std::string root;

void makeRoot()
{
    // Two levels below the harness folder, so that even a climb stays inside it.
    const std::string parent = fuzz::Dir() + "/h";
    root = parent + "/root";
    ::mkdir(parent.c_str(), 0755);
    ::mkdir(root.c_str(), 0755);
    ::mkdir((root + "/SUB").c_str(), 0755);
    const std::string text = "HELLO\x9BWORLD\x9B";
    const uint8_t program[] = {0xFF, 0xFF, 0x00, 0x06, 0x01, 0x06, 0xA9, 0x60, 0xE2, 0x02, 0xE3, 0x02, 0x01, 0x06};
    for (const auto &[name, bytes] : {std::pair<std::string, std::string>{"TEXT.TXT", text},
                                      {"PROG.COM", std::string(program, program + sizeof program)},
                                      {"SUB/INNER.DAT", "inner"}}) {
        FILE *f = std::fopen((root + "/" + name).c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
            fuzz::Fail("cannot make the H: folder");
    }
}

void call(Entry e, int iocb, uint8_t command, const std::string &name, uint8_t aux1, uint8_t aux2)
{
    for (std::size_t i = 0; i < name.size(); i++)
        MEMORY_space[NAME_AT + i] = static_cast<uint8_t>(name[i]);
    MEMORY_space[NAME_AT + name.size()] = EOL;
    MEMORY_space[0x21] = 1;
    MEMORY_space[0x22] = command;
    MEMORY_space[0x24] = NAME_AT & 0xFF;
    MEMORY_space[0x25] = NAME_AT >> 8;
    MEMORY_space[0x28] = RESULT_AT & 0xFF;
    MEMORY_space[0x29] = RESULT_AT >> 8;
    MEMORY_space[0x2A] = aux1;
    MEMORY_space[0x2B] = aux2;
    CPU_regX = static_cast<uint8_t>(iocb * 16);
    if (EscHandler h = ESC_Handler(static_cast<uint8_t>(HDEV_ESC_OPEN + e)))
        h();
    if (((CPU_regP & CPU_N_FLAG) != 0) != (CPU_regY >= 128))
        fuzz::Fail("the N flag does not follow the status");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    // What the last input wrote or removed does not carry over.
    fuzz::RemoveTree(fuzz::Dir() + "/h");
    makeRoot();
    fuzz::Machine(fuzz::XL_64);
    Morvante_hPatch = true;
    std::snprintf(HDEV_pathHardDisk[0], HDEV_PATH_MAX, "%s", root.c_str());
    std::snprintf(HDEV_pathHardDisk[1], HDEV_PATH_MAX, "%s/SUB", root.c_str());
    std::snprintf(HDEV_pathHardDiskExe, HDEV_PATH_MAX, "H1:>SUB;>");
    HDEV_readOnly = 0;
    HDEV_InstallTable(true);
    HDEV_Initialise();

    fuzz::Input in(data, size);
    for (int ops = 0; in.left() && ops < 64; ops++) {
        const uint8_t op = in.byte();
        const int iocb = 1 + (op >> 4) % 7;
        switch (op % 6) {
        case OPEN:
        case SPECIAL: {
            const uint8_t command = in.byte(), aux1 = in.byte(), aux2 = in.byte();
            std::string name;
            for (std::size_t n = in.byte() % 48; n > 0 && in.left(); n--)
                name += static_cast<char>(in.byte());
            if (name.find_first_of("/\\") != std::string::npos || name.find("..") != std::string::npos)
                break;
            call(op % 6 == OPEN ? OPEN : SPECIAL, iocb, op % 6 == OPEN ? 3 : command, name, aux1, aux2);
            break;
        }
        case GET:
            for (int n = in.byte(); n >= 0; n--)
                call(GET, iocb, 7, "", 0, 0);
            break;
        case PUT:
            for (int n = in.byte() % 32; n >= 0 && in.left(); n--) {
                CPU_regA = in.byte();
                call(PUT, iocb, 11, "", 0, 0);
            }
            break;
        default:
            call(static_cast<Entry>(op % 6), iocb, 0, "", 0, 0);
            break;
        }
    }
    // A load runs the program's init routines on the machine.
    fuzz::RunFrames(1);
    HDEV_Initialise();
    HDEV_readOnly = 1;
    return 0;
}
