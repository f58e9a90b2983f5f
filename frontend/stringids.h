// The string table's texts by name, one per row of resources/strings.inc. The
// numbers stay the table's: the core's cartridge types name their texts by number.
#pragma once

enum StringId : int {
#define TEXT_ROW(name, number, text) IDS_##name = number,
#define TIP_ROW(command, text)
#include "../resources/strings.inc"
#undef TEXT_ROW
#undef TIP_ROW
};
