#include "state.h"

#include <cstring>

bool STATE_verbose;

void STATE_EncodeInt(int value, uint8_t out[4])
{
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    out[0] = magnitude & 0xFF;
    out[1] = (magnitude >> 8) & 0xFF;
    out[2] = (magnitude >> 16) & 0xFF;
    out[3] = ((magnitude >> 24) & 0x7F) | (value < 0 ? 0x80 : 0);
}

int STATE_DecodeInt(const uint8_t in[4])
{
    int magnitude = in[0] | (in[1] << 8) | (in[2] << 16) | ((in[3] & 0x7F) << 24);
    return (in[3] & 0x80) ? -magnitude : magnitude;
}

void StateIo::bytes(void *p, std::size_t n)
{
    if (failed())
        return;
    if (saving()) {
        const uint8_t *src = static_cast<const uint8_t *>(p);
        data_.insert(data_.end(), src, src + n);
        return;
    }
    if (data_.size() - pos_ < n) {
        setError(-1);
        return;
    }
    std::memcpy(p, data_.data() + pos_, n);
    pos_ += n;
}

void StateIo::word(uint16_t &v)
{
    uint8_t b[2] = {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)};
    bytes(b, 2);
    if (loading() && !failed())
        v = static_cast<uint16_t>(b[0] | (b[1] << 8));
}

void StateIo::integer(int &v)
{
    uint8_t b[4];
    STATE_EncodeInt(v, b);
    bytes(b, 4);
    if (loading() && !failed())
        v = STATE_DecodeInt(b);
}

void StateIo::skip(std::size_t n)
{
    if (failed())
        return;
    if (saving()) {
        data_.insert(data_.end(), n, 0);
        return;
    }
    if (data_.size() - pos_ < n) {
        setError(-1);
        return;
    }
    pos_ += n;
}

bool STATE_Save(const char *, bool) { return false; }
bool STATE_Load(const char *) { return false; }
bool STATE_SaveTo(StateIo &, bool) { return false; }
bool STATE_LoadFrom(StateIo &) { return false; }
