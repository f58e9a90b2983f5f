// Trainer files, read as the cheat dialog reads them; what loads must write
// back to the same file and load into the trainer.
#include <cstdint>

#include "fuzzsupport.h"
#include "trainer.h"

// Pushes the input through three steps, each needing the last: the bytes must read as a file and
// parse from memory alike, the result must survive a save and reload, and its addresses then go
// into a TrainerState whose locks are applied. Input that does not read ends the run early without
// a failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const std::string path = fuzz::WriteInput("cheats.a8t", data, size);
    TrainerFile file;
    if (TRAINER_ReadFile(path, file) != TRAINER_FILE_OK)
        return 0;
    TrainerFile direct;
    if (TRAINER_ParseFile(data, size, direct) != TRAINER_FILE_OK)
        fuzz::Fail("the file reads, the same bytes do not parse");
    const std::string again = fuzz::Dir() + "/again.a8t";
    if (!TRAINER_WriteFile(again, file))
        fuzz::Fail("a trainer file that loaded cannot be saved");
    TrainerFile reread;
    if (TRAINER_ReadFile(again, reread) != TRAINER_FILE_OK || reread.addresses.size() != file.addresses.size() ||
        reread.memoValue != file.memoValue || reread.lockOn != file.lockOn)
        fuzz::Fail("a saved trainer file reads back otherwise");
    static uint8_t memory[TRAINER_MEMORY_SIZE];
    TrainerState trainer(memory);
    trainer.Load(file.addresses);
    trainer.ApplyLocks(static_cast<uint8_t>(file.lockValue));
    // Entries hold more bits than the address, so the mask comes off before the range check.
    for (uint32_t r : trainer.results)
        if ((r & TRAINER_ADDRESS_MASK) >= TRAINER_MEMORY_SIZE)
            fuzz::Fail("a loaded address outside the memory");
    return 0;
}
