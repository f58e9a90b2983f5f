/*
 * Narrows the machine's memory down to addresses of interest and keeps the chosen ones at a fixed
 * value. Memo fills the candidates, Search filters them into results, ReadChecks or Load sets lock
 * marks there, and ApplyLocks writes to the marked addresses. lockCount has to follow the marks,
 * because ApplyLocks does nothing while it is zero. The file functions convert a TrainerFile to
 * and from bytes and leave the trainer state alone, so the caller moves addresses between the two
 * with Load and LockedAddresses.
 */
#include "trainer.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "atomicfile.h"
#include "frontend_settings.h"
#include "log.h"
#include "memory.h"

TrainerState g_trainer;

namespace {

constexpr char A8T_MAGIC[3] = {'A', '8', 'T'};
constexpr uint8_t A8T_VERSION = 1;
constexpr std::size_t A8T_HEADER_SIZE = 21;   // magic, version, four words, count
// Three magic bytes, one version byte and four words of 4 put the count at 3 + 1 + 16 = 20; the
// addresses follow from 21.
constexpr std::size_t A8T_COUNT_OFFSET = 20;
constexpr uint32_t TRAINER_VALUE_MAX = 255;
// Bigger than any file with 255 addresses: nothing longer is read whole.
constexpr std::size_t A8T_READ_LIMIT = 4096;

uint32_t word(const uint8_t *p)
{
    // Lowest byte first, whatever the host's byte order: 34 12 00 80 gives 0x80001234.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void putWord(std::vector<uint8_t> &out, uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

} // namespace

TrainerState::TrainerState() : memory(MEMORY_space) {}

void TrainerState::Memo(uint8_t value)
{
    memo.clear();
    results.clear();
    lockCount = 0;
    // The counter is wider than the stored addresses: a uint16_t would wrap from 65535 to 0 and
    // the loop would never end.
    for (std::size_t a = 0; a < TRAINER_MEMORY_SIZE; a++)
        if (memory[a] == value)
            memo.push_back(static_cast<uint16_t>(a));
}

void TrainerState::Search(uint8_t value)
{
    results.clear();
    lockCount = 0;
    for (uint16_t a : memo)
        if (memory[a] == value)
            results.push_back(a);
}

// An entry 0x80000600 is kept as a lock on 0x600, while 0x80010000 masks to 65536 and is dropped
// uncounted.
void TrainerState::Load(const std::vector<uint32_t> &entries)
{
    memo.clear();
    results.clear();
    lockCount = 0;
    for (uint32_t e : entries) {
        // Only kept entries count as locks, or ApplyLocks would believe in
        // locks that have no address.
        if ((e & TRAINER_ADDRESS_MASK) >= TRAINER_MEMORY_SIZE)
            continue;
        results.push_back(e);
        if (e & TRAINER_LOCK_MARK)
            lockCount++;
    }
}

// Walks both lists once and moves to the next row only on a match, so rows must follow the order
// of the results. With results 10, 20, 30 and rows for 10 and 30, 20 is passed over. A row whose
// address is not found ahead keeps all later rows from being applied.
void TrainerState::ReadChecks(const std::vector<std::pair<uint32_t, bool>> &rows)
{
    lockCount = 0;
    std::size_t row = 0;
    for (uint32_t &r : results) {
        if (row == rows.size())
            break;
        if ((r & TRAINER_ADDRESS_MASK) != rows[row].first)
            continue;
        // Rebuilt from the bare address, so an unchecked row also removes an earlier mark.
        r = (r & TRAINER_ADDRESS_MASK) | (rows[row].second ? TRAINER_LOCK_MARK : 0);
        if (rows[row].second)
            lockCount++;
        row++;
    }
}

std::vector<uint32_t> TrainerState::LockedAddresses() const
{
    std::vector<uint32_t> out;
    for (uint32_t r : results)
        if (r & TRAINER_LOCK_MARK)
            out.push_back(r & TRAINER_ADDRESS_MASK);
    return out;
}

void TrainerState::ApplyLocks(uint8_t value)
{
    if (lockCount <= 0)
        return;
    // The second mask keeps the index within 64 KB whatever the public results list holds:
    // 0x80010005 writes to address 5.
    for (uint32_t r : results)
        if (r & TRAINER_LOCK_MARK)
            memory[r & TRAINER_ADDRESS_MASK & (TRAINER_MEMORY_SIZE - 1)] = value;
}

void TrainerState::Clear()
{
    memo.clear();
    results.clear();
    lockCount = 0;
}

void TRAINER_FrontEndReset() { g_trainer.Clear(); }

void TRAINER_FrameLocks() { g_trainer.ApplyLocks(static_cast<uint8_t>(g_miscCheatLock)); }

// The magic is tested before the full header length, so a short file of another kind reports
// BAD_MAGIC rather than a read error. `out` changes only on TRAINER_FILE_OK.
TrainerFileResult TRAINER_ParseFile(const uint8_t *data, std::size_t size, TrainerFile &out)
{
    if (size < 3)
        return TRAINER_FILE_READ_ERROR;
    if (data[0] != A8T_MAGIC[0] || data[1] != A8T_MAGIC[1] || data[2] != A8T_MAGIC[2]) {
        Log_Print("Trainer file: no \"A8T\" mark");
        return TRAINER_FILE_BAD_MAGIC;
    }
    if (size < 4)
        return TRAINER_FILE_READ_ERROR;
    if (data[3] != A8T_VERSION) {
        Log_Print("Trainer file: version %d, only %d is known", data[3], A8T_VERSION);
        return TRAINER_FILE_BAD_VERSION;
    }
    if (size < A8T_HEADER_SIZE) {
        Log_Print("Trainer file: %zu bytes, too short for the header", size);
        return TRAINER_FILE_READ_ERROR;
    }
    const std::size_t count = data[A8T_COUNT_OFFSET];
    // Two addresses need 21 + 8 = 29 bytes. Bytes beyond the announced addresses are ignored.
    if (size < A8T_HEADER_SIZE + 4 * count) {
        Log_Print("Trainer file: %zu addresses announced, %zu bytes present", count, size);
        return TRAINER_FILE_READ_ERROR;
    }
    TrainerFile f;
    f.memoValue = word(data + 4);
    f.searchValue = word(data + 8);
    f.lockValue = word(data + 12);
    const uint32_t lockSwitch = word(data + 16);
    // The values go straight into 0-255 settings and the switch into a flag.
    if (f.memoValue > TRAINER_VALUE_MAX || f.searchValue > TRAINER_VALUE_MAX || f.lockValue > TRAINER_VALUE_MAX ||
        lockSwitch > 1) {
        Log_Print("Trainer file: a value or the lock switch is out of range");
        return TRAINER_FILE_READ_ERROR;
    }
    f.lockOn = lockSwitch == 1;
    for (std::size_t i = 0; i < count; i++)
        f.addresses.push_back(word(data + A8T_HEADER_SIZE + 4 * i));
    out = std::move(f);
    return TRAINER_FILE_OK;
}

TrainerFileResult TRAINER_ReadFile(const std::string &path, TrainerFile &out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Log_Print("Trainer file %s cannot be opened", path.c_str());
        return TRAINER_FILE_READ_ERROR;
    }
    std::vector<uint8_t> data(A8T_READ_LIMIT);
    in.read(reinterpret_cast<char *>(data.data()), static_cast<std::streamsize>(data.size()));
    // Reaching the end before the buffer is full sets the fail and eof bits but not bad, so a
    // short file passes here and gcount gives its real length.
    if (in.bad())
        return TRAINER_FILE_READ_ERROR;
    data.resize(static_cast<std::size_t>(in.gcount()));
    return TRAINER_ParseFile(data.data(), data.size(), out);
}

std::vector<uint8_t> TRAINER_FileBytes(const TrainerFile &file)
{
    // The count is stored in one byte; without the limit, 256 addresses would be announced as 0.
    const std::size_t count = std::min(file.addresses.size(), TRAINER_FILE_MAX_ADDRESSES);
    std::vector<uint8_t> out(std::begin(A8T_MAGIC), std::end(A8T_MAGIC));
    out.push_back(A8T_VERSION);
    putWord(out, file.memoValue);
    putWord(out, file.searchValue);
    putWord(out, file.lockValue);
    putWord(out, file.lockOn ? 1 : 0);
    out.push_back(static_cast<uint8_t>(count));
    // Each address gets the mark, set or not in the input, so Load turns them all back into locks.
    for (std::size_t i = 0; i < count; i++)
        putWord(out, file.addresses[i] | TRAINER_LOCK_MARK);
    return out;
}

bool TRAINER_WriteFile(const std::string &path, const TrainerFile &file)
{
    if (file.addresses.size() > TRAINER_FILE_MAX_ADDRESSES)
        Log_Print("Trainer file: only the first %zu of %zu locked addresses fit", TRAINER_FILE_MAX_ADDRESSES,
                  file.addresses.size());
    const std::vector<uint8_t> bytes = TRAINER_FileBytes(file);
    AtomicFile out;
    if (!ATOMICFILE_Begin(out, path.c_str())) {
        Log_Print("Trainer file %s cannot be created", path.c_str());
        return false;
    }
    // A short fwrite reaches the commit as false, so it learns that the content is incomplete.
    if (!ATOMICFILE_Commit(out, std::fwrite(bytes.data(), 1, bytes.size(), out.file) == bytes.size())) {
        Log_Print("Trainer file %s could not be written", path.c_str());
        return false;
    }
    return true;
}
