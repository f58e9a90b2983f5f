// Keyboard templates (".a8k") read as the input layer reads them at start
// and from the keyboard dialog; one that reads must save and read back to
// the same table.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzzsupport.h"
#include "keyboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const std::string path = fuzz::WriteInput("keys.a8k", data, size);
    std::string description;
    if (!HostKeyboard_ReadTemplate(path.c_str(), &description))
        return 0;
    int table[KEYBOARD_TABLE_SIZE];
    std::memcpy(table, HostKeyboard_template, sizeof table);
    const std::string again = fuzz::Dir() + "/again.a8k";
    if (!HostKeyboard_WriteTemplate(again.c_str(), description))
        fuzz::Fail("a template that loaded cannot be saved");
    std::string reread;
    if (!HostKeyboard_ReadTemplate(again.c_str(), &reread) || reread != description ||
        std::memcmp(table, HostKeyboard_template, sizeof table) != 0)
        fuzz::Fail("a saved template reads back otherwise");
    return 0;
}
