#include "rewind.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "atari.h"
#include "binload.h"
#include "controller.h"
#include "cpu.h"
#include "host.h"
#include "log.h"
#include "memory.h"
#include "state.h"

bool REWIND_enabled = true;
int REWIND_seconds = 60;
int REWIND_memoryMb = 128;
int REWIND_runAhead = 0;
int REWIND_interval = 8;

namespace {

// States per group: the first is coded against nothing, the rest against the
// state stored before each. A group is also the unit the ring drops.
constexpr std::size_t GROUP_STATES = 64;

struct StoredState {
    long frame;                  // the machine after this many frames
    std::size_t size;            // the snapshot's length
    std::vector<uint8_t> code;   // runs of (skip, length, XORed bytes)
};

struct Group {
    int stride = 1;
    std::vector<StoredState> states;
};

struct RewindLocals {
    std::deque<Group> groups;
    // inputs[i] took the machine from frame inputBase + i to the next.
    std::deque<FrameInput> inputs;
    long inputBase = 0;
    long now = 0;
    std::size_t codeBytes = 0;
    bool havePrevious = false;
    std::vector<uint8_t> snapshot;   // the state being stored
    std::vector<uint8_t> previous;   // the newest stored state, whole
    std::vector<uint8_t> work;       // a state being rebuilt
    std::vector<uint8_t> reference;  // thinning: the last state kept
    std::vector<uint8_t> zeros;      // what a group's first state is coded against
    std::vector<uint8_t> code;       // the coder's output before it is stored
    std::vector<uint8_t> ahead;      // run-ahead's snapshot, without the memory map
    std::vector<uint8_t> map;        // run-ahead's copy of the memory map
    uint32_t mapChanges = 0;         // the map's count of changes when copied
    bool haveMap = false;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;   // thinning: the bytes touched
} s;

inline uint64_t load64(const uint8_t *p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline bool sameBlock(const uint8_t *a, const uint8_t *b)
{
    uint64_t diff = 0;
    for (int k = 0; k < 64; k += 8)
        diff |= load64(a + k) ^ load64(b + k);
    return diff == 0;
}

void put32(std::vector<uint8_t> &out, uint32_t v)
{
    uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                    static_cast<uint8_t>(v >> 24)};
    out.insert(out.end(), b, b + 4);
}

uint32_t get32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

constexpr std::size_t SKIP_BLOCK = 1024;

// `cur` XOR `ref` as runs: the equal bytes to skip, then the changed ones.
// A changed run ends at 16 equal bytes, so short gaps stay inside one run.
// Bytes beyond the end of `ref` count as zeros (a snapshot's extension
// sections change length now and then).
void encode(const std::vector<uint8_t> &current, const std::vector<uint8_t> &reference, std::vector<uint8_t> &out)
{
    out.clear();
    const uint8_t *cur = current.data(), *ref = reference.data();
    const std::size_t n = std::min(current.size(), reference.size());
    std::size_t i = 0, runEnd = 0;
    auto emit = [&](std::size_t from, std::size_t to) {
        put32(out, static_cast<uint32_t>(from - runEnd));
        put32(out, static_cast<uint32_t>(to - from));
        std::size_t at = out.size();
        out.resize(at + (to - from));
        for (std::size_t k = from; k < to; k++)
            out[at + k - from] = static_cast<uint8_t>(cur[k] ^ (k < n ? ref[k] : 0));
        runEnd = to;
    };
    while (i < n) {
        // Most of a frame's snapshot is as it was: the library's memcmp
        // passes over equal kilobytes with the widest vectors the processor
        // has, then 64 bytes at a time find where the change starts.
        while (i + SKIP_BLOCK <= n && std::memcmp(cur + i, ref + i, SKIP_BLOCK) == 0)
            i += SKIP_BLOCK;
        while (i + 64 <= n && sameBlock(cur + i, ref + i))
            i += 64;
        while (i + 8 <= n && load64(cur + i) == load64(ref + i))
            i += 8;
        while (i < n && cur[i] == ref[i])
            i++;
        if (i >= n)
            break;
        std::size_t literal = i;
        while (i < n) {
            if (i + 16 <= n && load64(cur + i) == load64(ref + i) && load64(cur + i + 8) == load64(ref + i + 8))
                break;
            i += i + 8 <= n ? 8 : 1;
        }
        emit(literal, i);
    }
    if (current.size() > n)
        emit(n, current.size());
}

// XORs the runs into `buf`, cut or zero-extended to the state's length: a
// group's first state over zeros gives the state itself, a later one over
// its predecessor gives it in turn.
bool apply(const StoredState &st, std::vector<uint8_t> &buf)
{
    const std::vector<uint8_t> &code = st.code;
    buf.resize(st.size);
    std::size_t at = 0, pos = 0;
    while (at + 8 <= code.size()) {
        pos += get32(&code[at]);
        std::size_t length = get32(&code[at + 4]);
        at += 8;
        if (pos + length > buf.size() || at + length > code.size())
            return false;
        for (std::size_t k = 0; k < length; k++)
            buf[pos + k] ^= code[at + k];
        pos += length;
        at += length;
    }
    return at == code.size();
}

// Whether a code's runs stay inside its state.
bool validCode(const StoredState &st)
{
    std::size_t at = 0, pos = 0;
    while (at + 8 <= st.code.size()) {
        pos += get32(&st.code[at]);
        const std::size_t length = get32(&st.code[at + 4]);
        at += 8 + length;
        pos += length;
        if (pos > st.size || at > st.code.size())
            return false;
    }
    return at == st.code.size();
}

int framesPerSecond() { return Morvante_tvSystem == TV_PAL ? 50 : 60; }

void dropFrontGroup()
{
    for (const StoredState &st : s.groups.front().states)
        s.codeBytes -= st.code.size();
    s.groups.pop_front();
    long oldest = s.groups.empty() ? s.now : s.groups.front().states.front().frame;
    while (s.inputBase < oldest && !s.inputs.empty()) {
        s.inputs.pop_front();
        s.inputBase++;
    }
}

void storeCode(Group &g, long frame, std::size_t size)
{
    g.states.push_back({frame, size, std::vector<uint8_t>(s.code.begin(), s.code.end())});
    s.codeBytes += s.code.size();
}

// Keeps a group's first state and those on the stride, coding each kept
// state against the kept one before it.
bool keptOnThinning(long frame) { return frame % (REWIND_THIN_STRIDE * std::max(1, REWIND_interval)) == 0; }

// The codes of states [first, last] merged into one, against the state
// before `first`: the XOR of XORs, touching only the bytes they touch. The
// accumulator s.reference is all zeros before and after.
void mergeCodes(const std::vector<StoredState> &states, std::size_t first, std::size_t last, std::vector<uint8_t> &out)
{
    std::vector<uint8_t> &acc = s.reference;
    std::vector<std::pair<std::size_t, std::size_t>> &ranges = s.ranges;
    ranges.clear();
    for (std::size_t i = first; i <= last; i++) {
        const std::vector<uint8_t> &code = states[i].code;
        std::size_t at = 0, pos = 0;
        while (at + 8 <= code.size()) {
            pos += get32(&code[at]);
            const std::size_t length = get32(&code[at + 4]);
            at += 8;
            for (std::size_t k = 0; k < length; k++)
                acc[pos + k] ^= code[at + k];
            ranges.push_back({pos, pos + length});
            pos += length;
            at += length;
        }
    }
    std::sort(ranges.begin(), ranges.end());
    out.clear();
    std::size_t runEnd = 0;
    for (std::size_t r = 0; r < ranges.size();) {
        std::size_t from = ranges[r].first, to = ranges[r].second;
        for (r++; r < ranges.size() && ranges[r].first <= to + 16; r++)
            to = std::max(to, ranges[r].second);
        put32(out, static_cast<uint32_t>(from - runEnd));
        put32(out, static_cast<uint32_t>(to - from));
        out.insert(out.end(), acc.begin() + static_cast<std::ptrdiff_t>(from), acc.begin() + static_cast<std::ptrdiff_t>(to));
        std::fill(acc.begin() + static_cast<std::ptrdiff_t>(from), acc.begin() + static_cast<std::ptrdiff_t>(to), 0);
        runEnd = to;
    }
}

// Thinning a group whose states all have one length: their codes are merged
// without rebuilding a single state.
bool thinByMerging(Group &g, std::vector<StoredState> &kept)
{
    const std::size_t n = g.states.front().size;
    for (const StoredState &st : g.states)
        if (st.size != n || !validCode(st))
            return false;
    s.reference.assign(n, 0);
    std::size_t previous = 0;
    kept.push_back(g.states.front());
    for (std::size_t i = 1; i < g.states.size(); i++) {
        if (!keptOnThinning(g.states[i].frame))
            continue;
        mergeCodes(g.states, previous + 1, i, s.code);
        kept.push_back({g.states[i].frame, n, std::vector<uint8_t>(s.code.begin(), s.code.end())});
        previous = i;
    }
    return true;
}

void thin(Group &g)
{
    std::size_t before = 0, after = 0;
    for (const StoredState &st : g.states)
        before += st.code.size();
    std::vector<StoredState> kept;
    if (thinByMerging(g, kept)) {
        for (const StoredState &st : kept)
            after += st.code.size();
        s.codeBytes = s.codeBytes - before + after;
        g.states = std::move(kept);
        g.stride = REWIND_THIN_STRIDE;
        return;
    }
    kept.clear();
    s.work.clear();
    for (std::size_t i = 0; i < g.states.size(); i++) {
        const StoredState &st = g.states[i];
        if (!apply(st, s.work))
            return;   // a damaged code: the group stays as it was
        if (i == 0) {
            kept.push_back(st);
        } else if (keptOnThinning(st.frame)) {
            encode(s.work, s.reference, s.code);
            kept.push_back({st.frame, st.size, std::vector<uint8_t>(s.code.begin(), s.code.end())});
        } else {
            continue;
        }
        after += kept.back().code.size();
        s.reference = s.work;
    }
    s.codeBytes = s.codeBytes - before + after;
    g.states = std::move(kept);
    g.stride = REWIND_THIN_STRIDE;
}

void enforceLimits()
{
    const long fine = static_cast<long>(REWIND_FINE_SECONDS) * framesPerSecond();
    const long keep = static_cast<long>(REWIND_seconds) * framesPerSecond();
    for (std::size_t i = 0; i + 1 < s.groups.size(); i++) {
        Group &g = s.groups[i];
        if (g.stride == 1 && g.states.back().frame < s.now - fine)
            thin(g);
    }
    const std::size_t cap = static_cast<std::size_t>(REWIND_memoryMb) << 20;
    while (s.groups.size() > 1 &&
           (s.groups.front().states.back().frame < s.now - keep || REWIND_MemoryUsed() > cap))
        dropFrontGroup();
}

// The snapshot in s.snapshot becomes the newest state, at frame s.now.
void storeSnapshot()
{
    const std::size_t n = s.snapshot.size();
    bool fresh = s.groups.empty() || !s.havePrevious || s.groups.back().stride != 1 ||
                 s.groups.back().states.size() >= GROUP_STATES;
    if (fresh) {
        s.zeros.assign(n, 0);
        s.groups.emplace_back();
        encode(s.snapshot, s.zeros, s.code);
    } else {
        encode(s.snapshot, s.previous, s.code);
    }
    storeCode(s.groups.back(), s.now, n);
    std::swap(s.previous, s.snapshot);
    s.havePrevious = true;
}

// The executable loader reads its file as the program runs; a state taken or
// restored meanwhile would not match the file's position.
bool loaderBusy() { return BINLOAD_file != nullptr; }

void nothing() {}
void noSoundLine() {}
void noRegister(int, int, uint8_t) {}
void noSerial(int, uint8_t) {}
void noSpeaker(int) {}
void noFrameInput(FrameInput &) {}

} // namespace

void REWIND_Clear()
{
    s.groups.clear();
    s.inputs.clear();
    s.inputBase = 0;
    s.now = 0;
    s.codeBytes = 0;
    s.havePrevious = false;
    // The buffers of rewinding and thinning come back when they are needed.
    std::vector<uint8_t>().swap(s.work);
    std::vector<uint8_t>().swap(s.reference);
}

void REWIND_Capture(const FrameInput &input)
{
    if (!REWIND_enabled)
        return;
    if (loaderBusy()) {
        REWIND_Clear();
        return;
    }
    if (s.inputs.empty())
        s.inputBase = s.now;
    s.inputs.push_back(input);
    s.now++;
    if (!s.groups.empty() && s.now % std::max(1, REWIND_interval) != 0)
        return;
    if (!STATE_SaveSnapshot(s.snapshot)) {
        REWIND_Clear();
        return;
    }
    storeSnapshot();
    enforceLimits();
}

long REWIND_FramesAvailable() { return s.groups.empty() ? 0 : s.now - s.groups.front().states.front().frame; }

std::size_t REWIND_StatesStored()
{
    std::size_t n = 0;
    for (const Group &g : s.groups)
        n += g.states.size();
    return n;
}

std::size_t REWIND_MemoryUsed()
{
    std::size_t bytes = s.codeBytes + s.inputs.size() * sizeof(FrameInput) + REWIND_StatesStored() * sizeof(StoredState);
    // Run-ahead's buffers are not the ring's: they are there with rewind off too.
    for (const std::vector<uint8_t> *v : {&s.snapshot, &s.previous, &s.work, &s.reference, &s.zeros, &s.code})
        bytes += v->capacity();
    return bytes;
}

long REWIND_StepBack(long frames, bool draw)
{
    if (s.groups.empty() || frames <= 0)
        return 0;
    const long oldest = s.groups.front().states.front().frame;
    const long target = std::max(s.now - frames, oldest);
    if (target >= s.now)
        return 0;
    // A picture needs at least one frame replayed into the target.
    const long from = draw && target > oldest ? target - 1 : target;

    std::size_t gi = s.groups.size();
    while (gi > 0 && s.groups[gi - 1].states.front().frame > from)
        gi--;
    Group &g = s.groups[gi - 1];
    std::size_t last = 0;
    while (last + 1 < g.states.size() && g.states[last + 1].frame <= from)
        last++;
    s.work.clear();
    bool decoded = true;
    for (std::size_t i = 0; i <= last && decoded; i++)
        decoded = apply(g.states[i], s.work);
    if (!decoded || !STATE_LoadSnapshot(s.work.data(), s.work.size())) {
        Log_Print("Rewind: a stored state did not load; the rewind history is cleared.");
        REWIND_Clear();
        return 0;
    }
    const long start = g.states[last].frame;

    // The future is forgotten: the stored states after the one loaded.
    for (std::size_t i = last + 1; i < g.states.size(); i++)
        s.codeBytes -= g.states[i].code.size();
    g.states.resize(last + 1);
    while (s.groups.size() > gi) {
        for (const StoredState &st : s.groups.back().states)
            s.codeBytes -= st.code.size();
        s.groups.pop_back();
    }
    std::swap(s.previous, s.work);
    s.havePrevious = true;

    for (long f = start; f < target; f++)
        REWIND_SilentFrame(s.inputs[static_cast<std::size_t>(f - s.inputBase)], true);
    s.inputs.resize(static_cast<std::size_t>(std::max(0L, target - s.inputBase)));
    const long gone = s.now - target;
    s.now = target;
    if (target > start && STATE_SaveSnapshot(s.snapshot))
        storeSnapshot();
    return gone;
}

void REWIND_SilentFrame(const FrameInput &input, bool draw)
{
    // A crash met on the way stops nothing: the frames run are the past
    // again or a guess at the future, and the real frame meets it in turn.
    const int emuState = g_emuState;
    const bool cimHit = CPU_cimHit, brkHit = CPU_brkHit, request = CPU_breakRequest, monitorInUse = CPU_monitorInUse;
    auto stop = Host_Stop;
    Host_Stop = nothing;
    auto soundFrame = Host_SoundFrame;
    auto soundLine = Host_SoundLine;
    auto soundRegister = Host_SoundRegister;
    auto soundSerial = Host_SoundSerial;
    auto speaker = Host_ConsoleSpeaker;
    auto frameInput = Host_FrameInput;
    Host_SoundFrame = nothing;
    Host_SoundLine = noSoundLine;
    Host_SoundRegister = noRegister;
    Host_SoundSerial = noSerial;
    Host_ConsoleSpeaker = noSpeaker;
    Host_FrameInput = noFrameInput;
    Morvante_Frame(input, draw);
    Host_SoundFrame = soundFrame;
    Host_SoundLine = soundLine;
    Host_SoundRegister = soundRegister;
    Host_SoundSerial = soundSerial;
    Host_ConsoleSpeaker = speaker;
    Host_FrameInput = frameInput;
    Host_Stop = stop;
    g_emuState = emuState;
    CPU_cimHit = cimHit;
    CPU_brkHit = brkHit;
    CPU_breakRequest = request;
    CPU_monitorInUse = monitorInUse;
}

void REWIND_RunAheadFrame(const FrameInput &input, int ahead, bool draw)
{
    Morvante_Frame(input, draw);
    // While the monitor waits for a breakpoint or a step, it must stop in
    // the real frames only: run-ahead rests meanwhile.
    if (ahead <= 0 || !draw || loaderBusy() || CPU_MonitorHooksArmed())
        return;
    // The snapshot is the short form without the ROM images, which no frame
    // changes, and without the memory map, which changes seldom: its copy
    // is made again only after it changed, and put back only when the frames
    // ahead changed it. Half of the machine's bytes are then not copied.
    if (!s.haveMap || s.mapChanges != MEMORY_mapChanges) {
        MEMORY_SaveMap(s.map);
        s.mapChanges = MEMORY_mapChanges;
        s.haveMap = true;
    }
    const bool verbose = STATE_verbose;
    MEMORY_stateLeavesOutMap = true;
    StateIo io(s.ahead);
    const bool saved = STATE_SaveTo(io, false);
    MEMORY_stateLeavesOutMap = false;
    STATE_verbose = verbose;
    if (!saved)
        return;
    // Every frame ahead is drawn, as the real ones are: undrawn frames
    // would skip the collisions and run differently.
    for (int i = 0; i < ahead; i++)
        REWIND_SilentFrame(input, true);
    MEMORY_stateLeavesOutMap = true;
    const bool loaded = STATE_LoadOwnSnapshot(s.ahead.data(), s.ahead.size());
    MEMORY_stateLeavesOutMap = false;
    STATE_verbose = verbose;
    // The load's module resets may touch the map too.
    if (s.mapChanges != MEMORY_mapChanges && MEMORY_LoadMap(s.map))
        s.mapChanges = MEMORY_mapChanges;
    if (!loaded)
        Log_Print("Run-ahead: the machine's snapshot did not load back.");
}
