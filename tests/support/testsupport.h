// Shared helpers for the tests: a bare machine, fixtures, the headless runner.
#pragma once
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

#define TANDIVO_ASM_FIXTURE(name) \
    extern const unsigned char asm_##name[]; \
    extern const unsigned long asm_##name##_size;

namespace testsupport {

// Every module reset (as the cold start does it), then a 64 KB XL-like memory of plain RAM with the chips mapped at $D000-$D7FF,
// CPU registers reset and the interim frame timing; no ROM, no OS.
void BareMachine();

// ANTIC's cycle maps and renderers, GTIA's tables and the default screen
// buffer, as the initialisation makes them (GTIA is reset).
void BuildVideoTables();

// BareMachine plus ANTIC's cycle maps and GTIA's tables, both chips reset,
// the default screen buffer selected and no scanline break.
void VideoMachine();

// Copies a program to memory and points the reset vector and PC at it.
void LoadProgram(const unsigned char *data, unsigned long size, uint16_t address);

// Runs the CPU until PC equals `address` or `maxCycles` pass; true when reached.
bool RunUntilPc(uint16_t address, long maxCycles = 10'000'000);

// An executable of one segment at $2000 that runs from its start.
std::vector<uint8_t> Executable(const unsigned char *code, unsigned long size);

// Runs the headless runner with arguments; returns its exit status and output.
int RunHeadless(const std::vector<std::string> &args, std::string *out = nullptr,
                std::string *err = nullptr);

// Starts the headless runner without waiting, its output going to the two
// files; WaitHeadless gives its exit status (-1 when it did not exit).
pid_t StartHeadless(const std::vector<std::string> &args, const std::string &outPath,
                    const std::string &errPath);
int WaitHeadless(pid_t pid);

// A fresh temporary directory, removed by the caller (or left in /tmp).
std::string TempDir();
// Writes a file; returns its path.
std::string WriteFile(const std::string &dir, const std::string &name,
                      const std::vector<uint8_t> &data);

// The whole file (empty when it cannot be read).
std::vector<uint8_t> ReadFile(const std::string &path);
// A gzip file's contents, and a gzip file written with `data`.
std::vector<uint8_t> Gunzip(const std::string &path);
void GzipTo(const std::string &path, const std::vector<uint8_t> &data);
// A minimal 5200 BIOS (a loop at $F800, NMI/IRQ returning) written into `dir`;
// returns its path.
std::string Write5200Bios(const std::string &dir);

// `data` with four bytes appended that make its ROM checksum `target`, so
// tests identify images without real ROM files; `tail` follows the four bytes
// (an image's vectors, which must stay where they are).
std::vector<uint8_t> WithChecksum(std::vector<uint8_t> data, uint32_t target, const std::vector<uint8_t> &tail = {});

// A call of the patched SIO as the OS makes it: the device control block
// filled (CRITIC set, which the call clears), the PC past the escape at SIOV.
struct SioRequest {
    uint8_t device, unit, command;
    uint16_t address;
    int length;
    uint16_t aux;
};
void CallPatchedSio(const SioRequest &r);

}  // namespace testsupport
