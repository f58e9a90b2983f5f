/*
 * Keeps the core's options in one table and uses it in both directions. Declaring turns each row
 * into the key and text that libretro expects and hands the list to the front end. Reading asks
 * for each key again, looks the answer up among the row's choices and stores the matching number
 * in an LrOptions. Because both walk the same rows, a new option needs one row here and a field to
 * store into. A separate comparison of two such sets picks out the changes that need a rebuilt
 * machine.
 */
#include "options.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cartridge.h"

namespace {

// The text is offered to the front end and is also what comes back as the answer, so after a
// rename an older answer no longer matches and the default applies. The pointer is borrowed, from
// a literal or from CART_types.
struct Choice {
    const char *text;
    int value;
};

// One row per option: key, caption, choices (the first is the default) and
// where the chosen value goes.
struct OptionRow {
    const char *key;
    const char *caption;
    std::vector<Choice> choices;
    // A plain function pointer, so the lambdas in the table can capture nothing. Where the field
    // is a bool, 0 and 1 become false and true on assignment.
    void (*store)(LrOptions &, int);
};

// "first type of its size", then every cartridge type by name.
std::vector<Choice> cartChoices()
{
    std::vector<Choice> choices = {{"first type of its size", CART_NONE}};
    // The type number doubles as the index into CART_types, and CART_LAST_TYPE itself is included.
    for (int t = 1; t <= CART_LAST_TYPE; t++)
        choices.push_back({CART_types[t].name, t});
    return choices;
}

const std::vector<OptionRow> &rows()
{
    // Built on the first call, which also runs cartChoices(), and kept from then on, so pointers
    // to the keys and texts stay usable.
    static const std::vector<OptionRow> table = {
        {"tandivo_sysMachineType", "Machine",
         {{"800XL (64 KB)", LRM_800XL}, {"130XE (128 KB)", LRM_130XE}, {"320 KB (Compy Shop)", LRM_320_COMPY},
          {"320 KB (Rambo)", LRM_320_RAMBO}, {"576 KB", LRM_576}, {"1088 KB", LRM_1088},
          {"800 (48 KB)", LRM_800_48}, {"800 (16 KB)", LRM_800_16}, {"800 (52 KB)", LRM_800_52},
          {"5200", LRM_5200}},
         [](LrOptions &o, int v) { o.machine = v; }},
        {"tandivo_sysOsType", "OS type of the 800", {{"OS-B", 1}, {"OS-A", 0}},
         [](LrOptions &o, int v) { o.osType = v; }},
        {"tandivo_sysBuiltInOs", "Operating system", {{"ROM files, else built-in", 0}, {"built-in", 1}},
         [](LrOptions &o, int v) { o.builtInOs = v; }},
        {"tandivo_sysTVMode", "TV system", {{"PAL", 312}, {"NTSC", 262}},
         [](LrOptions &o, int v) { o.tvSystem = v; }},
        {"tandivo_sysDisableBasic", "BASIC", {{"disabled", 0}, {"enabled", 1}},
         [](LrOptions &o, int v) { o.basic = v; }},
        {"tandivo_sysEnableSIOPatch", "SIO patch (fast disk access)", {{"enabled", 1}, {"disabled", 0}},
         [](LrOptions &o, int v) { o.sioPatch = v; }},
        {"tandivo_screenArtifactMode", "Artifacting",
         {{"off", 0}, {"blue/brown 1", 1}, {"blue/brown 2", 2}, {"GTIA", 3}, {"CTIA", 4}},
         [](LrOptions &o, int v) { o.artifact = v; }},
        {"tandivo_filePalette", "Palette", {{"generated", 0}, {"tandivo.pal from the system directory", 1}},
         [](LrOptions &o, int v) { o.paletteFile = v; }},
        {"tandivo_soundQuality", "Sound quality",
         {{"band-limited", 2}, {"band-limited, better", 3}, {"band-limited, best", 4},
          {"band-limited full range", 5}, {"band-limited full range, better", 6},
          {"band-limited full range, best", 7}, {"standard", 0}},
         [](LrOptions &o, int v) { o.soundQuality = v; }},
        {"tandivo_soundEnableStereo", "Stereo (two POKEYs)", {{"disabled", 0}, {"enabled", 1}},
         [](LrOptions &o, int v) { o.stereo = v; }},
        {"tandivo_soundRate", "Sample rate", {{"44100", 44100}, {"48000", 48000}},
         [](LrOptions &o, int v) { o.soundRate = v; }},
        {"tandivo_inputJoyStick1", "Player 1 joystick port", {{"1", 0}, {"2", 1}, {"3", 2}, {"4", 3}},
         [](LrOptions &o, int v) { o.port[0] = v; }},
        {"tandivo_inputJoyStick2", "Player 2 joystick port", {{"2", 1}, {"1", 0}, {"3", 2}, {"4", 3}},
         [](LrOptions &o, int v) { o.port[1] = v; }},
        {"tandivo_inputJoyStick3", "Player 3 joystick port", {{"3", 2}, {"1", 0}, {"2", 1}, {"4", 3}},
         [](LrOptions &o, int v) { o.port[2] = v; }},
        {"tandivo_inputJoyStick4", "Player 4 joystick port", {{"4", 3}, {"1", 0}, {"2", 1}, {"3", 2}},
         [](LrOptions &o, int v) { o.port[3] = v; }},
        {"tandivo_inputJoyMultiJoy", "MultiJoy4 interface", {{"disabled", 0}, {"enabled", 1}},
         [](LrOptions &o, int v) { o.multiJoy = v; }},
        {"tandivo_inputKeyboardLayout", "Keyboard layout", {{"English", 1}, {"German", 2}},
         [](LrOptions &o, int v) { o.keyboardLayout = v; }},
        {"tandivo_inputMouseMode", "Paddles on the analogue sticks", {{"disabled", 0}, {"enabled", 1}},
         [](LrOptions &o, int v) { o.paddles = v; }},
        {"tandivo_screenCrop", "Picture", {{"whole frame (384x240)", 0}, {"visible area (336x240)", 1}},
         [](LrOptions &o, int v) { o.cropped = v; }},
        {"tandivo_sysCartType", "Type of an ambiguous raw cartridge", cartChoices(),
         [](LrOptions &o, int v) { o.cartType = v; }},
    };
    return table;
}

} // namespace

void LROPTIONS_Declare(retro_environment_t env)
{
    // The front end keeps the pointers: the texts live as long as the core.
    static std::vector<std::string> texts;
    static std::vector<retro_variable> variables;
    // Filled on the first call only; later calls send the same array again.
    if (variables.empty()) {
        for (const OptionRow &row : rows()) {
            // The BASIC row becomes "BASIC; disabled|enabled". libretro splits the choices at '|'
            // and takes the first as the default, so a choice text must not contain that
            // character.
            std::string text = std::string(row.caption) + "; ";
            for (std::size_t i = 0; i < row.choices.size(); i++) {
                if (i)
                    text += '|';
                text += row.choices[i].text;
            }
            texts.push_back(text);
        }
        // This needs a second loop: texts may reallocate while it grows, which would invalidate
        // c_str() pointers taken earlier.
        for (std::size_t i = 0; i < rows().size(); i++)
            variables.push_back({rows()[i].key, texts[i].c_str()});
        // No count is passed, so the null key marks the end of the list.
        variables.push_back({nullptr, nullptr});
    }
    env(RETRO_ENVIRONMENT_SET_VARIABLES, variables.data());
}

LrOptions LROPTIONS_Read(retro_environment_t env)
{
    LrOptions options;
    for (const OptionRow &row : rows()) {
        retro_variable var = {row.key, nullptr};
        // The first choice stands unless an answer matches, so a null env, a refused key and an
        // unknown text all give the default. For the TV system, the answer "NTSC" changes 312 to
        // 262.
        int value = row.choices.front().value;
        if (env && env(RETRO_ENVIRONMENT_GET_VARIABLE, &var) && var.value)
            for (const Choice &c : row.choices)
                if (std::strcmp(c.text, var.value) == 0)
                    value = c.value;
        // Runs even without an answer, so the table's first choice overrides the initialiser in
        // LrOptions; keep the two in agreement.
        row.store(options, value);
    }
    return options;
}

bool LROPTIONS_NeedsRestart(const LrOptions &a, const LrOptions &b)
{
    // Artifacting, palette, joystick ports, MultiJoy, keyboard layout, paddles and cropping are
    // left out, so a change in those alone gives false.
    return a.machine != b.machine || a.osType != b.osType || a.builtInOs != b.builtInOs ||
           a.tvSystem != b.tvSystem || a.basic != b.basic || a.sioPatch != b.sioPatch ||
           a.soundQuality != b.soundQuality || a.stereo != b.stereo || a.soundRate != b.soundRate ||
           a.cartType != b.cartType;
}
