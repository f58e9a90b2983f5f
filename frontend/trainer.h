// The memory trainer: a snapshot of the addresses holding a value (Memo), a
// later look at which of them hold another (Search), locks that hold chosen
// addresses at one value every frame, and the ".a8t" files that keep the
// locked addresses between runs. No window system here, so the tests and the
// runner use it as the dialog does.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "stringids.h"
#include <utility>
#include <vector>

constexpr uint32_t TRAINER_LOCK_MARK = 0x80000000u;   // bit 31 of a result
constexpr uint32_t TRAINER_ADDRESS_MASK = 0x7FFFFFFFu;
constexpr std::size_t TRAINER_MEMORY_SIZE = 65536;

// Messages of the trainer file commands.
constexpr int MSG_TRAINER_NOT_A8T = IDS_ATARI_TRAINER_INFORMATION_FILE;
constexpr int MSG_TRAINER_VERSION = IDS_INCORRECT_OLD_VERSION_TRAINER;
constexpr int MSG_TRAINER_SAVE_FAILED = IDS_SAVE_TRAINER_INFORMATION_FILE;
constexpr int MSG_TRAINER_READ_FAILED = IDS_READ_TRAINER_INFORMATION_FILE;
constexpr int MSG_TRAINER_LOAD_TITLE = IDS_LOAD_ATARI_TRAINER_INFORMATION;
constexpr int MSG_TRAINER_SAVE_TITLE = IDS_SAVE_ATARI_TRAINER_INFORMATION;
constexpr int MSG_TRAINER_FILTER = IDS_ATARI_TRAINER_FILES_A8T_FILTER;

struct TrainerState {
    uint8_t *memory;                   // the machine's 64 KB, read and locked directly
    std::vector<uint16_t> memo;        // ascending
    std::vector<uint32_t> results;     // address | TRAINER_LOCK_MARK
    int lockCount = 0;

    TrainerState();
    explicit TrainerState(uint8_t *mem) : memory(mem) {}

    // Every address whose byte equals `value`; the results go.
    void Memo(uint8_t value);
    // The memo addresses whose byte equals `value` now, unlocked. The memo
    // list stays, so each Search looks back to the same snapshot.
    void Search(uint8_t value);
    // Results from a trainer file: addresses of 65536 and above are dropped.
    void Load(const std::vector<uint32_t> &entries);
    // Rows as the dialog shows them (address, checked), matched in order.
    void ReadChecks(const std::vector<std::pair<uint32_t, bool>> &rows);
    std::vector<uint32_t> LockedAddresses() const;
    // The frame step's part: `value` into every locked address, past the
    // memory map, so ROM areas hold it too.
    void ApplyLocks(uint8_t value);
    void Clear();
    bool operator==(const TrainerState &) const = default;
};

// The application's trainer (over MEMORY_space).
extern TrainerState g_trainer;

// The front-end reset and the frame step's lock hook for g_trainer.
void TRAINER_FrontEndReset();
void TRAINER_FrameLocks();

// One ".a8t" file.
struct TrainerFile {
    uint32_t memoValue = 0;
    uint32_t searchValue = 0;
    uint32_t lockValue = 0;
    bool lockOn = false;
    std::vector<uint32_t> addresses;   // with TRAINER_LOCK_MARK as written
};

// A count byte cannot describe more; a save keeps the first ones.
constexpr std::size_t TRAINER_FILE_MAX_ADDRESSES = 255;

enum TrainerFileResult {
    TRAINER_FILE_OK,
    TRAINER_FILE_BAD_MAGIC,
    TRAINER_FILE_BAD_VERSION,
    TRAINER_FILE_READ_ERROR,   // missing, short, or a value out of range
};

TrainerFileResult TRAINER_ParseFile(const uint8_t *data, std::size_t size, TrainerFile &out);
TrainerFileResult TRAINER_ReadFile(const std::string &path, TrainerFile &out);
std::vector<uint8_t> TRAINER_FileBytes(const TrainerFile &file);
bool TRAINER_WriteFile(const std::string &path, const TrainerFile &file);
