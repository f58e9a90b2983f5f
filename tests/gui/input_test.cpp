// The host half of the input: Qt keys to virtual-key codes, the keyboard
// handlers and the per-frame key code, keysets, port assignment, game
// controllers (through a scripted reader and through SDL with no devices),
// keyboard templates and the captured mouse.
#include <gtest/gtest.h>

#include <QtCore/qnamespace.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "atari.h"
#include "controller.h"
#include "emuloop.h"
#include "flags.h"
#include "frontend_settings.h"
#include "guisupport.h"
#include "gtia.h"
#include "hostsettings.h"
#include "joystick.h"
#include "keyboard.h"
#include "log.h"
#include "mouse.h"
#include "vkeys.h"

namespace {

// Tells apart keys that share a virtual-key code: 0x0D with this flag is the keypad's Enter and
// without it Return, and VK_CONTROL with it is the right Ctrl.
constexpr uint32_t EXT = VKEY_FLAG_EXTENDED;

// Scripted game controllers: device n answers while present[n].
struct FakePads {
    bool present[JOYSTICK_DEVICES] = {};
    JoystickReading reading[JOYSTICK_DEVICES];
    // Command ids in the order they were posted, so a test can check both their sequence and that
    // none came twice.
    std::vector<int> commands;
};
// Global because the hooks below are lambdas without captures and can reach it only by name.
FakePads pads;

// Every test starts on an XL/XE machine with the English layout, arrow mode 1, autofire off and
// empty ports. The helpers feed virtual keys straight to the handlers, and each fetch() stands for
// one frame of the machine.
class InputTest : public ::testing::Test {
protected:
    // The hooks are set before ports() initialises the joysticks, so these already read the
    // scripted pads. The options are written to the globals first and then handed over by
    // HostSettings_Apply, since the host acts only on what it was handed.
    void SetUp() override
    {
        GuiTest_FreshSettings("input");
        pads = FakePads{};
        // An absent device returns false and leaves the reading untouched.
        HostJoystick_hooks.read = [](int n, JoystickReading &out) {
            if (!pads.present[n])
                return false;
            out = pads.reading[n];
            return true;
        };
        HostJoystick_hooks.command = [](int id) { pads.commands.push_back(id); };
        Morvante_machineType = MT_XLXE;
        // Only option $02 is on: a keyset's stick centres when its keys are released.
        g_inputState = 2;
        g_inputKeyboardLayout = 1;
        g_inputKeyArrowsMode = 1;
        g_inputJoyAutofireMode = 0;
        // One bit per port, so 15 selects all four; with mode 0 above it has no effect until a
        // test turns autofire on.
        g_inputJoyAutofireSticks = 15;
        HostSettings_Apply();
        // One byte per port, the lowest for port 1. The value 0x7F, or 127, means that no device
        // is assigned.
        ports(0x7F7F7F7F);
        HostKeyboard_Initialise();
    }
    // The machine type is a global outside the settings, and some tests switch it to the 5200.
    void TearDown() override { Morvante_machineType = MT_XLXE; }

    // The ports' share of a frame's input.
    FrameInput in;
    // Starts from an empty FrameInput each time, so no stick or trigger value from the previous
    // read can pass for a new one.
    void readPorts()
    {
        in = FrameInput{};
        HostJoystick_ReadAll(in);
    }

    // Assigns all four ports from one packed value. The setting has to be handed over before the
    // initialisation, which would otherwise work from the old one. Other settings changed just
    // before the call are handed over with it.
    static void ports(int value)
    {
        g_inputJoySticks = value;
        HostSettings_Apply();
        HostJoystick_Initialise(true);
    }
    static bool down(int vk, uint32_t flags = 0) { return HostKeyboard_OnKeyDown(vk, flags); }
    static bool up(int vk, uint32_t flags = 0) { return HostKeyboard_OnKeyUp(vk, flags); }
    static int fetch() { return HostKeyboard_FetchKeyCode(); }
    // The key code for vk pressed with the modifiers, then everything released.
    static int codeWith(int vk, bool shift, bool ctrl, bool alt = false)
    {
        // The modifiers go down before the key, so its code is looked up with them, and come up
        // after it in reverse order.
        if (shift)
            down(VK_SHIFT);
        if (ctrl)
            down(VK_CONTROL);
        if (alt)
            down(VK_MENU);
        down(vk);
        // Fetched while the key and its modifiers are still held, so this is the code of the held
        // combination.
        int code = fetch();
        up(vk);
        if (alt)
            up(VK_MENU);
        if (ctrl)
            up(VK_CONTROL);
        if (shift)
            up(VK_SHIFT);
        // Past the frames in which the same key again would be contact bounce.
        for (int frame = 0; frame < 4; frame++)
            fetch();
        return code;
    }
};

TEST_F(InputTest, QtKeysToVirtualKeys)
{
    struct Case {
        int qtKey;
        bool keypad;
        int vk;
        bool extended;
    };
    // Every key the English tables have an entry for.
    std::vector<Case> cases = {
        {Qt::Key_Cancel, false, 0x03, false},   {Qt::Key_Backspace, false, 0x08, false},
        {Qt::Key_Tab, false, 0x09, false},      {Qt::Key_Clear, true, 0x0C, false},
        {Qt::Key_Return, false, 0x0D, false},   {Qt::Key_Enter, true, 0x0D, true},
        {Qt::Key_Pause, false, 0x13, false},    {Qt::Key_CapsLock, false, 0x14, false},
        {Qt::Key_Escape, false, 0x1B, false},   {Qt::Key_Space, false, 0x20, false},
        {Qt::Key_PageUp, false, 0x21, true},    {Qt::Key_PageDown, false, 0x22, true},
        {Qt::Key_End, false, 0x23, true},       {Qt::Key_Home, false, 0x24, true},
        {Qt::Key_Left, false, 0x25, true},      {Qt::Key_Up, false, 0x26, true},
        {Qt::Key_Right, false, 0x27, true},     {Qt::Key_Down, false, 0x28, true},
        {Qt::Key_Up, true, 0x26, false},        {Qt::Key_Insert, false, 0x2D, true},
        {Qt::Key_Delete, false, 0x2E, true},    {Qt::Key_Help, false, 0x2F, false},
        {Qt::Key_0, false, 0x30, false},        {Qt::Key_5, false, 0x35, false},
        {Qt::Key_9, false, 0x39, false},        {Qt::Key_ParenRight, false, 0x30, false},
        {Qt::Key_At, false, 0x32, false},       {Qt::Key_Asterisk, false, 0x38, false},
        {Qt::Key_A, false, 0x41, false},        {Qt::Key_M, false, 0x4D, false},
        {Qt::Key_Z, false, 0x5A, false},        {Qt::Key_Super_L, false, 0x5B, true},
        {Qt::Key_Super_R, false, 0x5C, true},   {Qt::Key_0, true, 0x60, false},
        {Qt::Key_7, true, 0x67, false},         {Qt::Key_9, true, 0x69, false},
        {Qt::Key_Asterisk, true, 0x6A, false},  {Qt::Key_Plus, true, 0x6B, false},
        {Qt::Key_Minus, true, 0x6D, false},     {Qt::Key_Period, true, 0x6E, false},
        {Qt::Key_Slash, true, 0x6F, true},      {Qt::Key_F1, false, 0x70, false},
        {Qt::Key_F2, false, 0x71, false},       {Qt::Key_F3, false, 0x72, false},
        {Qt::Key_F4, false, 0x73, false},       {Qt::Key_F12, false, 0x7B, false},
        {Qt::Key_Semicolon, false, 0xBA, false}, {Qt::Key_Colon, false, 0xBA, false},
        {Qt::Key_Equal, false, 0xBB, false},    {Qt::Key_Plus, false, 0xBB, false},
        {Qt::Key_Comma, false, 0xBC, false},    {Qt::Key_Less, false, 0xBC, false},
        {Qt::Key_Minus, false, 0xBD, false},    {Qt::Key_Period, false, 0xBE, false},
        {Qt::Key_Slash, false, 0xBF, false},    {Qt::Key_Question, false, 0xBF, false},
        {Qt::Key_BracketLeft, false, 0xDB, false}, {Qt::Key_Backslash, false, 0xDC, false},
        {Qt::Key_BracketRight, false, 0xDD, false}, {Qt::Key_Apostrophe, false, 0xDE, false},
        {Qt::Key_QuoteDbl, false, 0xDE, false},
    };
    // Fills in the remaining digits and letters by their offsets: Key_0 + 7 must give 0x37 on the
    // main block and 0x67 on the keypad. Rows already listed above are simply checked twice.
    for (int i = 0; i < 10; i++) {
        cases.push_back({Qt::Key_0 + i, false, 0x30 + i, false});
        cases.push_back({Qt::Key_0 + i, true, 0x60 + i, false});
    }
    for (int i = 0; i < 26; i++)
        cases.push_back({Qt::Key_A + i, false, 0x41 + i, false});
    for (const Case &c : cases) {
        // The third argument is the native key code, 0 where it plays no part, and the last one is
        // the layout: 1 is English, 2 is German.
        const VKeyEvent e = VKEYS_FromQt(c.qtKey, c.keypad ? static_cast<int>(Qt::KeypadModifier) : 0, 0, 1);
        EXPECT_EQ(e.vk, c.vk) << std::hex << "Qt key " << c.qtKey << (c.keypad ? " on the keypad" : "");
        EXPECT_EQ((e.flags & EXT) != 0, c.extended) << std::hex << "Qt key " << c.qtKey;
    }
    // No key with an entry in the English tables is left out above.
    for (int vk = 0; vk < 256; vk++) {
        bool used = false, covered = false;
        // An entry of -1 means that the table has no code for the key; one entry in any of the
        // four tables is enough to call it used.
        for (int t = 0; t < 4; t++)
            used = used || HostKeyboard_TableEntry(t, vk) != -1;
        for (const Case &c : cases)
            covered = covered || c.vk == vk;
        // Reads as "used implies covered": a virtual key that gets a table entry without a row in
        // the cases above fails here.
        EXPECT_TRUE(!used || covered) << std::hex << "virtual key " << vk;
    }

    // The right-hand modifiers, Alt held, German symbols and unknown keys.
    EXPECT_EQ(VKEYS_FromQt(Qt::Key_Shift, 0, 0xFFE2, 1).flags, VKEY_FLAG_RIGHT_SHIFT);
    EXPECT_EQ(VKEYS_FromQt(Qt::Key_Shift, 0, 0xFFE1, 1).flags, 0u);
    EXPECT_EQ(VKEYS_FromQt(Qt::Key_Control, 0, 0xFFE4, 1).flags, EXT);
    EXPECT_EQ(VKEYS_FromQt(Qt::Key_Control, 0, 0xFFE3, 1).flags, 0u);
    EXPECT_EQ(VKEYS_FromQt(Qt::Key_Q, Qt::AltModifier, 0, 1).flags, VKEY_FLAG_ALT_DOWN);
    // The same Qt key depends on the layout: # has its own key, 0xBF, in German but sits on the 3
    // key, 0x33, in English.
    EXPECT_EQ(VKEYS_FromQt(Qt::Key_NumberSign, 0, 0, 2).vk, 0xBF);
    EXPECT_EQ(VKEYS_FromQt(Qt::Key_NumberSign, 0, 0, 1).vk, 0x33);
    EXPECT_EQ(VKEYS_FromQt(Qt::Key_Less, 0, 0, 2).vk, 0xE2);
    EXPECT_EQ(VKEYS_FromQt(Qt::Key_ssharp, 0, 0, 2).vk, 0xDB);
    EXPECT_EQ(VKEYS_FromQt(Qt::Key_A, 0, 0, 2).vk, 0x41) << "rows for both layouts";
    // A key without a mapping gives virtual key 0.
    EXPECT_EQ(VKEYS_FromQt(Qt::Key_Launch0, 0, 0, 1).vk, 0);
}

TEST_F(InputTest, HeldKeyIsDeliveredOnce)
{
    ASSERT_TRUE(down(0x41));
    EXPECT_EQ(fetch(), 0x3F);
    // The host repeats the key every third frame. The code must stay 0x3F in all 50 frames, since
    // a gap or another code in between would look like a new press.
    for (int frame = 0; frame < 50; frame++) {
        if (frame % 3 == 0) {
            EXPECT_TRUE(down(0x41)) << "the host's repeat is swallowed";
        }
        EXPECT_EQ(fetch(), 0x3F) << "frame " << frame;
    }
    up(0x41);
    EXPECT_EQ(fetch(), -1);

    // With the host's typematic rate every repeat is a new key.
    g_inputState |= INPUT_WIN_TYPEMATIC;
    HostSettings_Apply();
    std::vector<int> seen;
    // The host's repeats arrive in frames 0, 2 and 4. The frames between must carry a different
    // code, so that each 0x3F stands out as a new key.
    for (int frame = 0; frame < 6; frame++) {
        if (frame % 2 == 0)
            down(0x41);
        seen.push_back(fetch());
    }
    EXPECT_EQ(seen, (std::vector<int>{0x3F, 9, 0x3F, 9, 0x3F, 9}));
}

TEST_F(InputTest, SecondKeyWaitsForTheFirst)
{
    down(0x41);
    EXPECT_EQ(fetch(), 0x3F);
    down(0x42);
    EXPECT_EQ(fetch(), 0x3F) << "B pending behind A";
    EXPECT_EQ(fetch(), 0x3F);
    // B takes over in the very next frame, with no empty frame between the two codes, because it
    // was already held down behind A.
    up(0x41);
    EXPECT_EQ(fetch(), 0x15);
    EXPECT_EQ(fetch(), 0x15);
    up(0x42);
    EXPECT_EQ(fetch(), -1);
}

TEST_F(InputTest, PauseIsBreak)
{
    // Shift makes no difference to Break, but with Ctrl the key has an ordinary code instead.
    EXPECT_EQ(codeWith(VK_PAUSE, false, false), CONTROLLER_KEY_BREAK);
    EXPECT_EQ(codeWith(VK_PAUSE, true, false), CONTROLLER_KEY_BREAK);
    EXPECT_EQ(codeWith(VK_PAUSE, false, true), 0x9F);
    // A tap between two frames still arrives.
    down(VK_PAUSE);
    up(VK_PAUSE);
    EXPECT_EQ(fetch(), CONTROLLER_KEY_BREAK);
}

TEST_F(InputTest, TapsBetweenFramesReachTheMachine)
{
    // The frames list what successive fetches must return, with -1 for no key. In the second case
    // P gives 0x0A and R gives 0x28, and the -1 between them is P's release.
    struct Case {
        const char *name;
        std::vector<int> keys;   // each pressed and released before the next frame
        std::vector<int> frames;
    };
    const Case cases[] = {
        {"one tap", {0x41}, {0x3F, -1, -1}},
        {"two keys in one frame keep their order", {0x50, 0x52}, {0x0A, -1, 0x28, -1}},
        // The OS drops the same code within three frames as contact bounce.
        {"same key twice waits out the bounce", {0x4C, 0x4C}, {0x00, -1, -1, -1, 0x00, -1}},
    };
    // In the last case L gives 0x00 in frame 0, then frames 1 to 3 are empty, and the second L
    // follows in frame 4.
    for (const Case &c : cases) {
        // Resets the keyboard so that a case does not start with what the one before it left
        // behind.
        HostKeyboard_ResetKeysets();
        for (int vk : c.keys) {
            down(vk);
            up(vk);
        }
        std::vector<int> seen;
        for (std::size_t i = 0; i < c.frames.size(); i++)
            seen.push_back(fetch());
        EXPECT_EQ(seen, c.frames) << c.name;
    }
    // Typed faster than the frames run, a word still arrives whole.
    HostKeyboard_ResetKeysets();
    for (int vk : {0x48, 0x45, 0x4C, 0x4C, 0x4F}) {
        down(vk);
        up(vk);
    }
    std::vector<int> typed;
    // Thirty frames leave room for the gaps between the keys and for the longer wait between the
    // two Ls. The test is for -1 and not for zero, because 0x00 is the code of L itself.
    for (int frame = 0; frame < 30; frame++)
        if (int code = fetch(); code != -1)
            typed.push_back(code);
    EXPECT_EQ(typed, (std::vector<int>{0x39, 0x2A, 0x00, 0x00, 0x08}));
}

TEST_F(InputTest, LosingTheKeyboardReleasesEverything)
{
    // The lowest byte, 0xFC, is -4 as a signed value and selects the numpad keyset; the other
    // ports stay empty.
    ports(0x7F7F7FFC);   // the numpad keyset in port 1
    down(VK_SHIFT);
    down(VK_MENU);
    down(VK_F2);
    down(0x68);   // keypad 8: up
    down(0x60);   // keypad 0: fire
    down(0x41);
    EXPECT_EQ(fetch(), -1) << "A with Alt has no code";
    // Makes sure the stick really is deflected first, otherwise finding it centred below would
    // prove nothing.
    ASSERT_NE(HostKeyboard_KeysetStick(KEYSET_NUMPAD), CONTROLLER_STICK_CENTRE);

    // The key-ups go to a dialog.
    HostKeyboard_ReleaseAll();
    EXPECT_FALSE(HostKeyboard_PokeyShift());
    // The console bits are 1 when released, so 0x07 means that none of the three keys is held. The
    // trigger below works the same way: 1 is released.
    EXPECT_EQ(HostKeyboard_Console(), 0x07);
    EXPECT_EQ(HostKeyboard_KeysetStick(KEYSET_NUMPAD), CONTROLLER_STICK_CENTRE);
    EXPECT_EQ(HostKeyboard_KeysetTrigger(KEYSET_NUMPAD), 1);
    EXPECT_EQ(codeWith(0x41, false, false), 0x3F) << "typing works again, unshifted";

    // Focus returns with Shift held on the desktop.
    HostKeyboard_ReleaseAll();
    // The Shift press went to another window, so its state is handed in here instead of arriving
    // as a key-down. A then gives 0x7F, its plain code 0x3F plus 0x40 for Shift.
    HostKeyboard_ReadModifiers(true, false, false);
    down(0x41);
    EXPECT_EQ(fetch(), 0x7F);
    EXPECT_TRUE(HostKeyboard_PokeyShift());

    // A held key lets go, but a tap typed before the focus went still arrives.
    HostKeyboard_ResetKeysets();
    // The two halves differ in what the handlers saw: A was still down when everything was
    // released and ends at once, while B had already been pressed and released and only waits for
    // its frame.
    down(0x41);
    EXPECT_EQ(fetch(), 0x3F);
    HostKeyboard_ReleaseAll();
    EXPECT_EQ(fetch(), -1);
    down(0x42);
    up(0x42);
    HostKeyboard_ReleaseAll();
    EXPECT_EQ(fetch(), 0x15);
}

TEST_F(InputTest, ConsoleKeys)
{
    down(VK_F2);
    // Each console key clears one bit of 0x07: F2 clears bit 0, leaving 0x06, and F4 then clears
    // bit 2, leaving 0x02.
    EXPECT_EQ(HostKeyboard_Console(), 0x06);
    EXPECT_EQ(fetch(), -1) << "the console codes never reach POKEY";
    down(VK_F4);
    EXPECT_EQ(HostKeyboard_Console(), 0x02);
    up(VK_F2);
    up(VK_F4);
    EXPECT_EQ(HostKeyboard_Console(), 0x07);

    // On the 5200 the same F2 gives a key code through the normal path instead of a console bit.
    Morvante_machineType = MT_5200;
    EXPECT_EQ(codeWith(VK_F2, false, false), 0x39);
    EXPECT_EQ(codeWith(0x31, false, false), 0x3F) << "1 is keypad 1";
    EXPECT_EQ(codeWith(0x41, false, false), -1) << "A has no keypad key";
}

TEST_F(InputTest, ArrowModes)
{
    struct Case {
        int mode;
        int plain, shift, ctrl, shiftCtrl;
    };
    // Shift adds 0x40 and Ctrl adds 0x80 to a code. Modes 0 and 1 share the base code 0x0E and
    // mirror each other: mode 0 has the Ctrl bit without Ctrl held and drops it with Ctrl. In mode
    // 2 the key has another code, 0x03, and none at all with both modifiers.
    const Case cases[] = {
        {0, 0x8E, 0xCE, 0x0E, 0x4E},
        {1, 0x0E, 0x4E, 0x8E, 0xCE},
        {2, 0x03, 0x43, 0x83, -1},
    };
    for (const Case &c : cases) {
        HostKeyboard_SetArrowMode(c.mode);
        EXPECT_EQ(codeWith(VK_UP, false, false), c.plain) << "mode " << c.mode;
        EXPECT_EQ(codeWith(VK_UP, true, false), c.shift) << "mode " << c.mode;
        EXPECT_EQ(codeWith(VK_UP, false, true), c.ctrl) << "mode " << c.mode;
        EXPECT_EQ(codeWith(VK_UP, true, true), c.shiftCtrl) << "mode " << c.mode;
    }
    // Cleared first, so the message found below can only come from the bad mode.
    Log_Clear();
    HostKeyboard_SetArrowMode(7);
    EXPECT_NE(Log_Snapshot().find("Arrow key mode 7"), std::string::npos);
    EXPECT_EQ(codeWith(VK_LEFT, false, false), 0x06) << "a bad mode is arrows only";
}

TEST_F(InputTest, Layouts)
{
    // Selected directly, without going through the settings.
    HostKeyboard_SelectLayout(2);
    EXPECT_EQ(codeWith(0xBF, false, false), 0x5A);
    EXPECT_EQ(codeWith(0x51, false, false, true), 0x75) << "ALT+Q";
    EXPECT_EQ(codeWith(0x5A, false, true), 0xAB);
    EXPECT_EQ(codeWith(0xE2, false, false), 0x36);
    EXPECT_EQ(codeWith(0x41, false, false), 0x3F) << "the rest as English";
    // The false result tells the caller that the key was not used and may go elsewhere.
    EXPECT_FALSE(down(0xBA)) << "a plain entry of none is not consumed";
    up(0xBA);
    HostKeyboard_SelectLayout(5);
    EXPECT_EQ(codeWith(0xBF, false, false), 0x26) << "any other layout is English";
    // The same Alt+Q gave 0x75 in the German layout above, so that layout's Alt codes must not
    // remain after the switch.
    EXPECT_EQ(codeWith(0x51, false, false, true), -1) << "English has no ALT table";
}

// One value per frame carries the keyboard, console keys and ports together.
TEST_F(InputTest, PollFillsTheFrameInput)
{
    ports(0x7F7F7FFC);
    down(VK_F3);
    down(VK_SHIFT);
    down(0x41);
    down(0x68);
    FrameInput input;
    input.mouseDX = 99;   // whatever was there before is replaced
    // Fills in every part of the frame at once, so the 99 put into the mouse motion must be gone
    // afterwards.
    HostInput_PollFrame(input);
    EXPECT_EQ(CONTROLLER_InputKeyCode(input), 0x7F);
    EXPECT_TRUE(input.flags & FRAMEINPUT_SHIFT);
    // SELECT clears bit 1 of the released value 0x07, which leaves 0x05.
    EXPECT_EQ(input.console, 0x05) << "SELECT held";
    // A centred stick is 0x0F and each direction clears a bit; up clears 0x01 and leaves 0x0E.
    EXPECT_EQ(input.stick[0], 0x0E) << "numpad 8 is up";
    EXPECT_EQ(input.mouseDX, 0);
    // With the keys up again the same input is polled once more, which shows that nothing of the
    // first poll stays in it.
    up(0x41);
    up(VK_F3);
    up(0x68);
    up(VK_SHIFT);
    HostInput_PollFrame(input);
    EXPECT_EQ(CONTROLLER_InputKeyCode(input), CONTROLLER_KEY_NONE);
    EXPECT_EQ(input.console, FRAMEINPUT_CONSOLE_RELEASED);
    EXPECT_FALSE(input.flags & FRAMEINPUT_SHIFT);
}

TEST_F(InputTest, NumpadKeyset)
{
    // This goes into the global only; the call to ports() hands it over.
    g_inputState = 0;   // sticks stay until centred
    ports(0x7F7F7FFC);
    EXPECT_TRUE(HostJoystick_KeysetsInUse());
    EXPECT_TRUE(down(0x68));
    EXPECT_TRUE(down(0x66));
    readPorts();
    // Keypad 8 and 6 together are up and right: 0x0F without bits 0x01 and 0x08 is 0x06.
    EXPECT_EQ(in.stick[0], 0x06);
    up(0x68);
    up(0x66);
    readPorts();
    EXPECT_EQ(in.stick[0], 0x06) << "kept without option $02";
    // Without option $02 the stick keeps its last direction, so the keyset needs a key that
    // centres it.
    down(0x65);
    readPorts();
    EXPECT_EQ(in.stick[0], 0x0F) << "centre key";
    up(0x65);
    down(0x60);
    readPorts();
    EXPECT_EQ(in.trigger[0], 0);
    EXPECT_EQ(fetch(), -1) << "keyset keys are not typed";
    up(0x60);

    // Now both options are on: the stick follows the release, and the keyset's keys also reach the
    // keyboard.
    g_inputState = INPUT_CENTER_ON_RELEASE | INPUT_KEYSET_KEYS_TOO;
    HostSettings_Apply();
    down(0x68);
    readPorts();
    EXPECT_EQ(in.stick[0], 0x0E);
    EXPECT_EQ(fetch(), 0x35) << "option $08: the key is typed as well";
    up(0x68);
    readPorts();
    EXPECT_EQ(in.stick[0], 0x0F) << "option $02 centres on release";

    // With Scroll Lock on the keys are keys again.
    g_inputState = 0;
    HostSettings_Apply();
    // A full press and release, because Scroll Lock is a toggle: it stays on after the key is up.
    down(VK_SCROLL);
    up(VK_SCROLL);
    down(0x68);
    readPorts();
    EXPECT_EQ(in.stick[0], 0x0F);
    EXPECT_EQ(fetch(), 0x35);
}

TEST_F(InputTest, ArrowKeysetAndRightControl)
{
    // The lowest byte, 0xFD, is -3 and selects the arrow keyset.
    ports(0x7F7F7FFD);
    // Flags of 0 make this the left Ctrl. The same key with the extended flag is the right one,
    // which fires.
    down(VK_CONTROL, 0);
    readPorts();
    EXPECT_EQ(in.trigger[0], 1) << "the left Ctrl is not this keyset's fire";
    up(VK_CONTROL, 0);
    down(VK_CONTROL, EXT);
    down(VK_LEFT, EXT);
    readPorts();
    EXPECT_EQ(in.trigger[0], 0);
    // Left clears bit 0x04 of the centred value 0x0F.
    EXPECT_EQ(in.stick[0], 0x0B);
    // The left arrow and the right Ctrl are never released here, so only the Alt release can have
    // reset the stick and the trigger.
    HostKeyboard_OnSysKeyUp(VK_MENU, VKEY_FLAG_ALT_DOWN);
    readPorts();
    EXPECT_EQ(in.stick[0], 0x0F) << "an Alt release centres every keyset";
    EXPECT_EQ(in.trigger[0], 1);
}

TEST_F(InputTest, PortAssignment)
{
    struct Case {
        int value;
        int port[4];
    };
    // The value is read as four signed bytes from port 1 upwards. 0x0102FEFE holds -2, -2, 2 and
    // 1; port 1 keeps the -2, and port 2, which repeats it, becomes 127, or empty. 0x03030303
    // likewise leaves device 3 in port 1 only.
    const Case cases[] = {
        {0x0000FFFC, {-4, -1, 0, 127}},
        {0x7F7F7FFC, {-4, 127, 127, 127}},
        {0x0102FEFE, {-2, 127, 2, 1}},
        {0x03030303, {3, 127, 127, 127}},
    };
    for (const Case &c : cases) {
        ports(c.value);
        for (int p = 0; p < 4; p++)
            EXPECT_EQ(HostJoystick_PortAssignment(p), c.port[p]) << std::hex << c.value << " port " << p + 1;
    }
    // The device comes first, then the port counted from 0. Here the later assignment wins: device
    // 0 moves from port 2 to port 4, and port 2 is left empty.
    HostJoystick_AssignPort(0, 1);
    HostJoystick_AssignPort(0, 3);
    EXPECT_EQ(HostJoystick_PortAssignment(1), 127) << "a device sits in one port";
    EXPECT_EQ(HostJoystick_PortAssignment(3), 0);
    // Port 1 still has device 3 from the last case, which is a game controller and not a keyset.
    EXPECT_FALSE(HostJoystick_KeysetsInUse());
}

TEST_F(InputTest, GameControllers)
{
    ports(0x7F7F0100);   // device 0 in port 1, device 1 in port 2
    pads.present[0] = true;
    struct Case {
        int x, y;
        uint8_t stick;
    };
    // Negative x is left and negative y is up. Each direction clears its bit of 0x0F: up 0x01,
    // down 0x02, left 0x04, right 0x08. So -1,-1 gives 0x0A.
    const Case cases[] = {{-1, -1, 0x0A}, {0, -1, 0x0E}, {1, -1, 0x06}, {1, 0, 0x07},
                          {1, 1, 0x05}, {0, 1, 0x0D}, {-1, 1, 0x09}, {-1, 0, 0x0B}, {0, 0, 0x0F}};
    for (const Case &c : cases) {
        pads.reading[0].x = c.x;
        pads.reading[0].y = c.y;
        readPorts();
        EXPECT_EQ(in.stick[0], c.stick) << c.x << "," << c.y;
    }
    pads.reading[0].buttons = 1;
    readPorts();
    EXPECT_EQ(in.trigger[0], 0) << "south button fires";
    EXPECT_EQ(in.stick[1], 0x0F) << "device 1 is not there";

    // Buttons 1-3 post their commands once per press and do not fire.
    pads.reading[0].buttons = 0x02;
    readPorts();
    // The second read sees the button still held and must not post the command again.
    readPorts();
    EXPECT_EQ(in.trigger[0], 1);
    // Button 1 goes up while buttons 2 and 3 go down in the same read, which adds two commands in
    // button order.
    pads.reading[0].buttons = 0x0C;
    readPorts();
    EXPECT_EQ(pads.commands, (std::vector<int>{32828, 32827, 32829}));
    g_inputState |= INPUT_NO_JOY_TOGGLES;
    HostSettings_Apply();
    // The two buttons are still held from before, and with the option on they fire without posting
    // anything.
    readPorts();
    EXPECT_EQ(in.trigger[0], 0) << "option $01: every button fires";
    EXPECT_EQ(pads.commands.size(), 3u);

    // A controller pulled out centres its port.
    pads.reading[0] = {1, 1, 1};
    readPorts();
    pads.present[0] = false;
    readPorts();
    EXPECT_EQ(in.stick[0], 0x0F);
    EXPECT_EQ(in.trigger[0], 1);

    // On the 5200 buttons 0-3 are the four triggers.
    Morvante_machineType = MT_5200;
    pads.present[0] = true;
    // The buttons value 0x0A has bits 1 and 3 set, which press the triggers of ports 2 and 4; a
    // pressed trigger reads 0.
    pads.reading[0] = {0, 0, 0x0A};
    readPorts();
    const uint8_t triggers[4] = {1, 0, 1, 0};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(in.trigger[i], triggers[i]) << "port " << i + 1;
}

TEST_F(InputTest, AutofirePerPort)
{
    g_inputJoyAutofireMode = 1;
    // Bit n stands for port n + 1, so 0x05 selects ports 1 and 3.
    g_inputJoyAutofireSticks = 0x05;
    HostSettings_Apply();
    HostJoystick_Initialise(false);
    const int expected[4] = {1, 0, 1, 0};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(HostJoystick_Autofire(i), expected[i]) << "port " << i + 1;

    // Fire held in ports 1 and 2: only port 1 fires by itself, two shown
    // frames pressed and two released, counted from the initialisation.
    ports(0x7F7F0100);
    // Comes after ports(), which runs an initialisation of its own; this one then starts the
    // autofire with the new selection.
    g_inputJoyAutofireSticks = 0x01;
    HostSettings_Apply();
    HostJoystick_Initialise(false);
    pads.present[0] = pads.present[1] = true;
    pads.reading[0].buttons = pads.reading[1].buttons = 1;
    // A cycle of four frames, with 0 for pressed: frames 0 and 1 fire, 2 and 3 do not, and frame 4
    // starts again.
    const uint8_t pattern[] = {0, 0, 1, 1, 0, 0, 1, 1};
    for (int f = 0; f < 8; f++) {
        readPorts();
        EXPECT_EQ(in.trigger[0], pattern[f]) << "fire held, shown frame " << f;
        EXPECT_EQ(in.trigger[1], 0) << "no autofire, shown frame " << f;
        // The autofire counts shown frames and not reads, and since no display is running the test
        // advances the counter itself.
        g_framesShown++;
    }
}

// Needs no fixture, as the function gets the mode, the trigger and the frame number as arguments.
// The trigger is passed in as 0 when pressed, and mode 2 fires even with 1.
TEST(Autofire, Modes)
{
    const uint8_t pattern[] = {0, 0, 1, 1, 0, 0, 1, 1};
    for (int f = 0; f < 8; f++) {
        EXPECT_EQ(HostJoystick_AutofireTrigger(1, 0, f), pattern[f]) << "fire held, frame " << f;
        EXPECT_EQ(HostJoystick_AutofireTrigger(2, 1, f), pattern[f]) << "continuous, frame " << f;
        EXPECT_EQ(HostJoystick_AutofireTrigger(1, 1, f), 1) << "released, frame " << f;
        EXPECT_EQ(HostJoystick_AutofireTrigger(0, 0, f), 0) << "off, frame " << f;
    }
}

TEST_F(InputTest, SdlWithoutDevices)
{
    // Has to be in the environment before SDL's joystick part starts, so the shutdown and the new
    // initialisation follow it. The final 1 overwrites an existing value.
    setenv("SDL_JOYSTICK_HIDAPI", "0", 1);
    HostJoystick_Shutdown();
    // Without a scripted reader the devices are read through SDL.
    HostJoystick_hooks.read = nullptr;
    ports(0x7F7F7F00);
    for (int frame = 0; frame < 120; frame++)
        readPorts();   // rescans for new controllers on the way
    EXPECT_EQ(in.stick[0], 0x0F);
    EXPECT_EQ(in.trigger[0], 1);
    // An empty name, not a failure, is the answer for a device that is not there.
    EXPECT_EQ(HostJoystick_DeviceName(8), "");
    HostJoystick_Shutdown();
}

std::string tempPath(const char *name) { return std::string(TANDIVO_GUI_TEST_DIR) + "/" + name; }

// The temporary stream is closed at the end of the statement, so the file is complete when the
// function returns. An empty vector leaves an empty file.
void writeBytes(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

TEST_F(InputTest, KeyboardTemplates)
{
    for (int &code : HostKeyboard_template)
        code = -1;
    HostKeyboard_template[0x41] = 0x15;   // A types B
    HostKeyboard_template[0x42] = CONTROLLER_KEY_BREAK;
    const std::string path = tempPath("input.a8k");
    ASSERT_TRUE(HostKeyboard_WriteTemplate(path.c_str(), "swapped"));
    // Overwrites the table with 0, a value not used above, so the checks after the read can pass
    // only if the file really filled it, including the entries of -1.
    for (int &code : HostKeyboard_template)
        code = 0;
    std::string description;
    ASSERT_TRUE(HostKeyboard_ReadTemplate(path.c_str(), &description));
    EXPECT_EQ(description, "swapped");
    EXPECT_EQ(HostKeyboard_template[0x41], 0x15);
    EXPECT_EQ(HostKeyboard_template[0x43], -1);

    g_inputState |= INPUT_KEY_TEMPLATE;
    HostSettings_Apply();
    // The template gives 0x15, Shift adds 0x40 and Ctrl 0x80, which makes 0xD5. Break below is not
    // a normal code and takes no modifier bits.
    EXPECT_EQ(codeWith(0x41, true, true), 0xD5) << "SHIFT and CTRL added";
    EXPECT_EQ(codeWith(0x42, true, false), CONTROLLER_KEY_BREAK);
    EXPECT_TRUE(down(0x43)) << "a template key without a code is consumed";
    EXPECT_EQ(fetch(), -1);
    up(0x43);
    EXPECT_EQ(codeWith(VK_PAUSE, false, false), CONTROLLER_KEY_BREAK) << "other keys use the tables";

    std::vector<uint8_t> good;
    {
        // This local stream hides the fixture's member of the same name, and the block closes it
        // before the file is written again.
        std::ifstream in(path, std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    struct Bad {
        const char *name;
        std::vector<uint8_t> bytes;
        const char *message;
    };
    std::vector<uint8_t> wrongMagic = good, oldVersion = good, shortFile(good.begin(), good.end() - 1),
                         longText = good, outOfRange = good;
    // Each copy is damaged in one place: byte 0 belongs to the magic, byte 3 is the version, and
    // byte 4 is the length of the description, here 7.
    wrongMagic[0] = 'B';
    oldVersion[3] = 0;
    longText[4] = 255;
    // Skips the 5 bytes of the header, the 7 letters of "swapped" and 0x44 codes of four bytes
    // each, then changes the last byte of code 0x44: 5 + 7 + 272 + 3 is offset 287.
    outOfRange[5 + 7 + 4 * 0x44 + 3] = 0x12;
    const Bad bads[] = {
        {"wrong magic", wrongMagic, "Not an Atari keyboard template file."},
        {"old version", oldVersion, "Incorrect/old version of template file."},
        {"one byte short", shortFile, "Read keyboard template failed."},
        {"description past the end", longText, "Read keyboard template failed."},
        {"empty", {}, "Read keyboard template failed."},
    };
    for (const Bad &b : bads) {
        writeBytes(path, b.bytes);
        // Set again for each case, because a failed read replaces the name with "None" and the
        // check for that would otherwise pass on the previous case's result.
        std::snprintf(g_fileTemplate, SETTINGS_TEXT_MAX, "%s", path.c_str());
        HostSettings_Apply();
        Log_Clear();
        EXPECT_FALSE(HostKeyboard_ReadTemplate(path.c_str())) << b.name;
        EXPECT_NE(Log_Snapshot().find(b.message), std::string::npos) << b.name;
        EXPECT_STREQ(g_fileTemplate, "None") << b.name;
    }
    writeBytes(path, outOfRange);
    // The file still loads: one bad code costs only its own entry, not the whole template.
    EXPECT_TRUE(HostKeyboard_ReadTemplate(path.c_str()));
    EXPECT_EQ(HostKeyboard_template[0x44], -1) << "a code out of range is no code";
    EXPECT_FALSE(HostKeyboard_ReadTemplate(tempPath("missing.a8k").c_str()));
    EXPECT_FALSE(HostKeyboard_WriteTemplate("/nonexistent/dir/x.a8k", ""));

    // At start a template that does not load turns the option off.
    std::snprintf(g_fileTemplate, SETTINGS_TEXT_MAX, "%s", tempPath("missing.a8k").c_str());
    g_inputState |= INPUT_KEY_TEMPLATE;
    HostSettings_Apply();
    Log_Clear();
    HostKeyboard_Initialise();
    EXPECT_FALSE(g_inputState & INPUT_KEY_TEMPLATE);
    EXPECT_NE(Log_Snapshot().find("turning off keyboard template"), std::string::npos);
}

TEST_F(InputTest, QtEventsReachTheHandlers)
{
    // The last two arguments are the auto-repeat flag and whether the key goes down.
    EXPECT_TRUE(HostKeyboard_QtKeyEvent(Qt::Key_Shift, Qt::ShiftModifier, 0xFFE1, false, true));
    EXPECT_TRUE(HostKeyboard_QtKeyEvent(Qt::Key_A, Qt::ShiftModifier, 'A', false, true));
    EXPECT_EQ(fetch(), 0x7F);
    EXPECT_TRUE(HostKeyboard_PokeyShift());
    // X11 sends a release before each auto-repeated press.
    HostKeyboard_QtKeyEvent(Qt::Key_A, Qt::ShiftModifier, 'A', true, false);
    HostKeyboard_QtKeyEvent(Qt::Key_A, Qt::ShiftModifier, 'A', true, true);
    EXPECT_EQ(fetch(), 0x7F) << "still held";
    HostKeyboard_QtKeyEvent(Qt::Key_A, Qt::ShiftModifier, 'A', false, false);
    HostKeyboard_QtKeyEvent(Qt::Key_Shift, 0, 0xFFE1, false, false);
    EXPECT_EQ(fetch(), -1);
    EXPECT_FALSE(HostKeyboard_PokeyShift());
    // The false result leaves the key unconsumed, so a shortcut can use it.
    EXPECT_FALSE(HostKeyboard_QtKeyEvent(Qt::Key_F5, 0, 0, false, true)) << "shortcuts pass";
}

TEST_F(InputTest, CapturedMouseMotion)
{
    // Static, because the hooks are lambdas without captures; together they play a cursor and a
    // window without a real display.
    static int cursorX, cursorY;
    static MouseRect confined;
    HostMouse_hooks.windowRect = [](MouseRect &r) {
        r = {100, 100, 500, 400};
        return true;
    };
    HostMouse_hooks.cursor = [](int &x, int &y) {
        x = cursorX;
        y = cursorY;
        return true;
    };
    HostMouse_hooks.setCursor = [](int x, int y) {
        cursorX = x;
        cursorY = y;
    };
    HostMouse_hooks.confine = [](bool on, const MouseRect &r) { confined = on ? r : MouseRect{}; };
    CONTROLLER_mouseMode = CONTROLLER_MOUSE_PAD;
    g_inputState &= ~INPUT_CAPTURE_MOUSE;
    HostSettings_Apply();
    // Pressed before the capture starts, for the check below that such a button is not carried
    // into the machine.
    HostMouse_Button(1, true);
    HostMouse_ToggleCapture();
    ASSERT_TRUE(HostMouse_Captured());
    // The capture puts the cursor in the middle of the window: (100 + 500) / 2 is 300 and (100 +
    // 400) / 2 is 250. It is confined two pixels inside each edge, hence 102 and 398.
    EXPECT_EQ(cursorX, 300);
    EXPECT_EQ(cursorY, 250);
    EXPECT_EQ(confined.left, 102);
    EXPECT_EQ(confined.bottom, 398);

    struct Step {
        int x, y;
        int dx, dy;
    };
    // Moves, then the right and the bottom edge, where the cursor wraps.
    const Step steps[] = {{316, 250, 16, 0}, {310, 240, -6, -10}, {497, 240, 0, 0}, {112, 397, 8, 0}};
    for (const Step &st : steps) {
        cursorX = st.x;
        cursorY = st.y;
        HostMouse_ReadMotion(in);
        EXPECT_EQ(in.mouseDX, st.dx) << st.x << "," << st.y;
        EXPECT_EQ(in.mouseDY, st.dy) << st.x << "," << st.y;
    }
    EXPECT_EQ(cursorY, 104) << "wrapped to the top";
    EXPECT_EQ(in.mouseButtons, 0) << "a button from before the capture does not count";
    HostMouse_Button(2, true);
    HostMouse_ReadMotion(in);
    EXPECT_EQ(in.mouseButtons, 2);
    EXPECT_TRUE(in.flags & FRAMEINPUT_MOUSE_CAPTURED);

    HostMouse_ToggleCapture();
    EXPECT_FALSE(HostMouse_Captured());
    // Releasing the mouse must also lift the confinement; the hook then stores an empty rectangle.
    EXPECT_EQ(confined.right, 0);
    // Moves the cursor after the release, so that a reader still tracking it would report 50.
    cursorX += 50;
    HostMouse_ReadMotion(in);
    EXPECT_EQ(in.mouseDX, 0) << "no motion while released";
    EXPECT_FALSE(in.flags & FRAMEINPUT_MOUSE_CAPTURED);
    // The hooks are global and would otherwise go on serving this test's invented window and
    // cursor to later tests.
    HostMouse_hooks = MouseHooks{};
    CONTROLLER_mouseMode = CONTROLLER_MOUSE_OFF;
}

} // namespace
