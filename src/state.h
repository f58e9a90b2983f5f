// State files: one gzip stream with a header and a section per module.
#pragma once
#include <cstdint>
#include <cstddef>
#include <string>
#include <vector>

// One object carries a section in either direction, so that a module's save
// and load walk the same field list. Once an error is set every further
// transfer is skipped; loading leaves the fields untouched then.
class StateIo {
public:
    enum class Dir { Save, Load };

    // Memory-backed stream (tests, and the file layer below).
    explicit StateIo(Dir dir) : dir_(dir) {}
    StateIo(Dir dir, std::vector<uint8_t> data) : dir_(dir), data_(std::move(data))
    {
        in_ = data_.data();
        size_ = end_ = data_.size();
    }
    // Saving into a caller's buffer, which is emptied first and keeps its
    // capacity, so a warm buffer takes a state without allocating.
    explicit StateIo(std::vector<uint8_t> &buffer) : dir_(Dir::Save), out_(&buffer) { buffer.clear(); }
    // Loading from bytes the caller keeps alive; nothing is copied.
    StateIo(const uint8_t *data, std::size_t size) : dir_(Dir::Load), in_(data), size_(size), end_(size) {}

    bool saving() const { return dir_ == Dir::Save; }
    bool loading() const { return dir_ == Dir::Load; }
    bool failed() const { return error_ != 0; }
    int error() const { return error_; }
    void setError(int code) { if (!error_) error_ = code ? code : -1; }

    void bytes(void *p, std::size_t n);
    void byte(uint8_t &v) { bytes(&v, 1); }
    void word(uint16_t &v);
    void integer(int &v);
    // Helpers for fields stored in wider or other types.
    void byteAs(int &v) { uint8_t b = static_cast<uint8_t>(v); byte(b); if (loading() && !failed()) v = b; }
    void byteAs(bool &v) { uint8_t b = v; byte(b); if (loading() && !failed()) v = b != 0; }
    void integerAs(bool &v) { int i = v; integer(i); if (loading() && !failed()) v = i != 0; }
    // The extension block's own encodings: plain little-endian 32 and 64 bits.
    void u32(uint32_t &v);
    void u64(uint64_t &v);
    void i32(int32_t &v) { uint32_t u = static_cast<uint32_t>(v); u32(u); if (loading() && !failed()) v = static_cast<int32_t>(u); }
    void i64(long long &v) { uint64_t u = static_cast<uint64_t>(v); u64(u); if (loading() && !failed()) v = static_cast<long long>(u); }
    void i64(long &v) { long long w = v; i64(w); if (loading() && !failed()) v = static_cast<long>(w); }
    void flag(bool &v) { byteAs(v); }
    void skip(std::size_t n);

    const std::vector<uint8_t> &data() const { return out_ ? *out_ : data_; }
    std::size_t position() const { return saving() ? data().size() : pos_; }
    // Bytes left to read (inside the current section).
    std::size_t remaining() const { return end_ - pos_; }

    // Extension sections: a read stays inside [position, position + length)
    // until the section ends; false from endSection when the walk did not
    // use the section's bytes exactly.
    void beginSection(std::size_t length);
    bool endSection();
    // Saving: a placeholder int whose value is written later.
    std::size_t reserveInteger();
    void patchInteger(std::size_t at, int value);

    // The file layer: a read past the data gives the error report of the gzip
    // stream it came from (zlib's error number, the system's errno when that
    // is Z_ERRNO, zlib's text); with zlibError 0 the data simply ended.
    void reportStreamEnd(int zlibError, int sysErrno, std::string message);
    // The stream's own error was not reached by a read (a check failing
    // after the last byte needed, or data a section found damaged): reports
    // it now. True when there was one.
    bool reportPendingStreamError();

private:
    void underrun();
    std::vector<uint8_t> &out() { return out_ ? *out_ : data_; }

    Dir dir_;
    std::vector<uint8_t> data_;
    std::vector<uint8_t> *out_ = nullptr;
    const uint8_t *in_ = nullptr;
    std::size_t size_ = 0;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::size_t sectionEnd_ = 0;
    int error_ = 0;
    bool fromFile_ = false;
    int streamError_ = 0;
    int streamErrno_ = 0;
    std::string streamMessage_;
};

// Encodes the file's sign-and-magnitude integers.
void STATE_EncodeInt(int value, uint8_t out[4]);
int STATE_DecodeInt(const uint8_t in[4]);

constexpr uint8_t STATE_VERSION = 3;

// BASIC and the XL/XE OS read again from their files (or the built-in OS the
// machine uses), as a normal XL/XE state needs; the buffers change only when
// both were read whole.
bool STATE_ReloadRoms();

bool STATE_Save(const char *path, bool verbose);
// Reads and checks the whole file before the machine keeps any of it: a
// short or damaged file leaves the running machine as it was.
bool STATE_Load(const char *path);
// The whole machine to and from a memory stream (the file functions wrap these).
bool STATE_SaveTo(StateIo &io, bool verbose);
bool STATE_LoadFrom(StateIo &io);

// Whether the state being read or written carries the ROM images.
extern bool STATE_verbose;

// The extension block that follows the POKEY section: this marker, a
// version byte and the length of the sections after it; each section is a
// four-letter tag, its length and the module's fields.
constexpr char STATE_EXTENSION_MARKER[8] = {'T', 'A', 'N', 'D', 'I', 'V', 'O', 'X'};
constexpr uint8_t STATE_EXTENSION_VERSION = 1;

// One row per module with state. The rows drive the cold reset (in row
// order), the state file and snapshots (the fixed layout in slot order, then
// the extension block in row order) and the tests' fresh machine, so a
// module cannot be left out of one of them.
struct StateModule {
    const char *tag;                   // its section's name in the extension block
    void (*reset)();                   // back to power-on; null: nothing of its own
    int layoutSlot;                    // 1-6: its section of the fixed file layout; 0: none
    void (*saveLayout)(StateIo &io);
    void (*loadLayout)(StateIo &io);
    void (*extension)(StateIo &io);    // the rest of its state; null: none
    bool soundOutput;                  // follows the host's sound settings: not in STATE_Hash
};
extern const StateModule STATE_modules[];
extern const std::size_t STATE_moduleCount;

// Every module to its power-on state (media, settings and memory contents
// stay): the cold start's resets.
void STATE_ResetModules();

// In-memory snapshots of the whole machine (the file's layout with ROM
// images and the extension block, uncompressed). The buffer is reused: once
// it has held one snapshot of a machine, later ones allocate nothing.
bool STATE_SaveSnapshot(std::vector<uint8_t> &buf);
// A snapshot that fails to load leaves the machine as it was.
bool STATE_LoadSnapshot(const uint8_t *data, std::size_t size);
// A snapshot the running machine took itself since its last reset (run-ahead
// going back after its frames): loaded without first keeping the machine
// for a rollback, which costs a whole snapshot more.
bool STATE_LoadOwnSnapshot(const uint8_t *data, std::size_t size);
// A 64-bit hash of the machine's whole state (for desync checks); equal
// machines give equal hashes. The synthesisers' running state is left out,
// since it follows each host's sound settings.
uint64_t STATE_Hash();
uint64_t STATE_HashBytes(const uint8_t *data, std::size_t size);
