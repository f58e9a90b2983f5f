// Paste: a text typed into the machine one key at a time, through the frame's
// input value, at the pace the OS takes keys (the next key only once the last
// one left CH, and with a release between two presses of the same key).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct FrameInput;

// The key codes (POKEY code, $40 with SHIFT) that type `utf8` in ATASCII:
// any line end is RETURN, characters the keyboard has no key for are skipped.
std::vector<uint8_t> HostPaste_KeyCodes(const std::string &utf8);
// On the thread that runs the machine (EMU_Post from the window): starts
// typing, after whatever is still being typed.
void HostPaste_Type(const std::string &utf8);
void HostPaste_Stop();
bool HostPaste_Active();
// Part of the frame's input: while a text is being typed, its key (or the
// release between two keys) takes the place of the host keyboard's.
void HostPaste_Frame(FrameInput &input);
