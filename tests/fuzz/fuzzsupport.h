// Shared pieces of the libFuzzer harnesses: a private folder for the inputs
// that an entry point takes as a path, the machine started once per process
// and put back between inputs, and a reader that splits an input into parts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "atari.h"

namespace fuzz {

// This process's own temporary folder (made on first use, removed at exit).
// $TMPDIR points there as well, for the converters' temporary copies.
const std::string &Dir();
// Writes `size` bytes to Dir()/name and returns the path.
std::string WriteInput(const std::string &name, const uint8_t *data, std::size_t size);
std::string WriteInput(const std::string &name, const std::vector<uint8_t> &data);
// Removes a folder and everything below it.
void RemoveTree(const std::string &dir);

// A machine of the given model, as it stands after its cold start: the first
// call of each model starts it and keeps a snapshot, later calls drop every
// attached medium and restore that snapshot, which is far cheaper than
// starting again.
enum Model { XL_64, XE_128, ATARI_800, ATARI_5200, RAMBO_320, XE_1088, MODELS };
void Machine(Model model);
// Frames until `frames` have run or the machine stopped.
void RunFrames(int frames);

// The input taken apart from the front: numbers, then the rest.
class Input {
public:
    Input(const uint8_t *data, std::size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t word() { uint16_t lo = byte(); return static_cast<uint16_t>(lo | byte() << 8); }
    int16_t signedWord() { return static_cast<int16_t>(word()); }
    std::size_t left() const { return size_ - pos_; }
    const uint8_t *rest() const { return data_ + pos_; }
    std::vector<uint8_t> take(std::size_t n)
    {
        n = n < left() ? n : left();
        std::vector<uint8_t> out(data_ + pos_, data_ + pos_ + n);
        pos_ += n;
        return out;
    }
    std::vector<uint8_t> restBytes() { return take(left()); }
    std::string restText()
    {
        std::string out(reinterpret_cast<const char *>(rest()), left());
        pos_ = size_;
        return out;
    }

private:
    const uint8_t *data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Stops the process the way libFuzzer reports a crash, with the reason.
[[noreturn]] void Fail(const char *what);

}  // namespace fuzz
