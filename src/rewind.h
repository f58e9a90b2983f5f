// Rewind and run-ahead, both built on whole-machine snapshots and the
// per-frame input value. Everything here runs on the machine's owner,
// between frames.
//
// The rewind ring keeps the machine's state every few frames for the last
// ten seconds and more sparsely before that. Each stored state is the
// XOR of the snapshot with the one stored before it, run-length coded, so a
// frame that changes a few KB costs a few KB; every group of states starts
// with one coded against nothing. The inputs of every frame are kept too, so
// that a state between two stored ones is rebuilt by replaying frames.
#pragma once
#include <cstddef>
#include <cstdint>

struct FrameInput;

// Settings ("rewindEnabled", "rewindSeconds", "rewindMemoryMb", "runAheadFrames").
extern bool REWIND_enabled;
extern int REWIND_seconds;      // how far back the ring reaches (5-600)
extern int REWIND_memoryMb;     // the ring's memory cap (8-2048)
extern int REWIND_runAhead;     // 0-4 frames
constexpr int REWIND_RUN_AHEAD_MAX = 4;
// Frames between two stored states. A state between them is rebuilt by
// replaying the kept inputs, so rewinding still goes frame by frame. A state
// costs most of a busy frame in copying and comparing, so one stored
// every eighth frame keeps the ring near a tenth of the frame step.
extern int REWIND_interval;
// Every frame is kept for this long; older states are thinned out.
constexpr int REWIND_FINE_SECONDS = 10;
// Of the older states, one in this many stays.
constexpr int REWIND_THIN_STRIDE = 4;

// Forgets everything: a reset, a state load, a media or machine change.
void REWIND_Clear();
// After a frame that ran with `input`: records the input and the machine's
// state now. Does nothing while rewind is off.
void REWIND_Capture(const FrameInput &input);

// Frames the ring can go back from the present (0 when empty).
long REWIND_FramesAvailable();
// The ring's memory: every stored state's buffer and the working buffers.
std::size_t REWIND_MemoryUsed();
// The number of states stored.
std::size_t REWIND_StatesStored();

// Runs time back by `frames` (at most to the oldest state kept) and leaves
// the machine there; with `draw` the last frame replayed on the way is drawn
// into the screen buffer, so the picture shows the state reached. Replayed
// frames make no sound. Returns the frames actually gone back.
long REWIND_StepBack(long frames, bool draw);

// One shown frame with run-ahead `ahead`: the real frame with `input`, then
// (when ahead > 0) a snapshot, `ahead` more frames with the same input,
// silent, the last one left in the screen buffer, and the snapshot
// restored. Only the real frame reaches the sound output.
void REWIND_RunAheadFrame(const FrameInput &input, int ahead, bool draw);

// Frames run silently, without network play and without stopping the
// machine: a breakpoint or crash on the way leaves the run state as it was
// (replays and run-ahead).
void REWIND_SilentFrame(const FrameInput &input, bool draw);
