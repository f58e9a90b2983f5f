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
    StateIo(Dir dir, std::vector<uint8_t> data) : dir_(dir), data_(std::move(data)) {}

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
    void skip(std::size_t n);

    const std::vector<uint8_t> &data() const { return data_; }
    std::size_t position() const { return pos_; }

    // The file layer: a read past the data gives the error report of the gzip
    // stream it came from (zlib's error number, the system's errno when that
    // is Z_ERRNO, zlib's text); with zlibError 0 the data simply ended.
    void reportStreamEnd(int zlibError, int sysErrno, std::string message);
    // The stream's own error was not reached by a read (a check failing
    // after the last byte needed): reports it now. True when there was one.
    bool reportPendingStreamError();

private:
    void underrun();

    Dir dir_;
    std::vector<uint8_t> data_;
    std::size_t pos_ = 0;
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
