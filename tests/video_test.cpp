// AVI writer: files recorded from a known picture are read back chunk by
// chunk, with and without sound, and against the size limit.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "avifile.h"
#include "testsupport.h"

namespace {

// Records short AVI files through the AVIFILE calls and takes the finished bytes apart with a
// small RIFF reader written here. A recording goes Create, Begin, frames and sound, Close, and is
// read back only after Close. The fixture's parse() splits the file into top-level, header and
// movie chunks, all of them offsets into the one byte vector kept beside them. Expected pixels
// come from picture() and expected colours from testPalette, which SetUp fills before each fixture
// test. The last test drives the headless runner instead and compares its video with the raw
// screen dump of the same run.
constexpr int W = 336, H = 240;

// A file that cannot be opened gives an empty vector, because the iterator of a failed stream
// already equals the end iterator. Callers therefore check the size before they read any field.
std::vector<uint8_t> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads a little-endian field: bytes 28 04 00 00 give 0x428, or 1064. The top byte is cast before
// its shift, since a byte of 0x80 or more shifted by 24 would not fit a signed int. Bytes at to at
// + 3 must lie inside b.
uint32_t le32(const std::vector<uint8_t> &b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t> &b, std::size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
std::string id(const std::vector<uint8_t> &b, std::size_t at) { return std::string(b.begin() + at, b.begin() + at + 4); }

// Offsets count from the start of the whole file, not from the parent chunk, so they index the
// file's byte vector directly.
struct Chunk {
    std::string id;      // "LIST xxxx" for lists
    // For a list, the four letters of the form type stand at this offset itself, so its children
    // begin at data + 4.
    std::size_t data;    // offset of the data (after the form type for lists)
    uint32_t size;       // the size field
};

// The chunks between `from` and `to`, checking that each fits.
std::vector<Chunk> chunks(const std::vector<uint8_t> &b, std::size_t from, std::size_t to)
{
    std::vector<Chunk> out;
    // A remainder of fewer than 8 bytes cannot hold an id and a size, so it ends the walk without
    // a failure.
    while (from + 8 <= to) {
        Chunk c{id(b, from), from + 8, le32(b, from + 4)};
        // EXPECT_LE records the failure but does not leave the function. The test after it stops
        // the walk before a bad size can lead to reads outside the parent.
        EXPECT_LE(c.data + c.size, to) << "chunk " << c.id << " runs past its parent";
        if (c.data + c.size > to)
            break;
        // Lists share the id LIST, so the form type is added to tell them apart, as in "LIST
        // movi".
        if (c.id == "LIST")
            c.id.append(1, ' ').append(id(b, c.data));
        out.push_back(c);
        // An odd-sized chunk is followed by a pad byte that its size field does not count: a size
        // of 31 moves on by 32 bytes after the header.
        from = c.data + c.size + (c.size & 1);
    }
    return out;
}

std::vector<std::string> ids(const std::vector<Chunk> &cs)
{
    std::vector<std::string> out;
    for (const Chunk &c : cs)
        out.push_back(c.id);
    return out;
}

// Returns the first match, so with two "LIST strl" entries this is the video stream. The reference
// points into cs, which must outlive it. A missing name fails the test and yields an empty chunk,
// so the caller can carry on.
const Chunk &find(const std::vector<Chunk> &cs, const std::string &name)
{
    for (const Chunk &c : cs)
        if (c.id == name)
            return c;
    // Static, so that the returned reference stays valid after the function ends.
    static const Chunk none{"", 0, 0};
    ADD_FAILURE() << "no chunk " << name;
    return none;
}

// A BI_RLE8 decoder for bottom-up bitmaps.
std::vector<uint8_t> decodeRle8(const uint8_t *p, std::size_t n, int w, int h)
{
    // Starts from 0xEE rather than zero, so pixels the coded data never sets don't pass as black.
    // An empty result means the data was malformed, which cannot equal a real bitmap.
    std::vector<uint8_t> out(static_cast<std::size_t>(w * h), 0xEE);
    int x = 0, y = 0;
    std::size_t i = 0;
    while (i + 1 < n) {
        const uint8_t count = p[i], value = p[i + 1];
        i += 2;
        if (count) {
            // A run that goes past the row's end is cut there and does not wrap into the next row.
            for (int k = 0; k < count && x < w; k++)
                out[static_cast<std::size_t>(y * w + x++)] = value;
        } else if (value == 0) {
            x = 0;
            y++;
        } else if (value == 1) {
            // The pair 0, 1 ends the bitmap and is the one way to get a picture back. Data that
            // runs out before it gives the empty result.
            return out;
        } else if (value == 2) {
            return {};   // deltas are never written
        } else {
            // A second byte of 3 or more is the number of literal pixels that follow. Smaller
            // values are the escapes handled above, so a literal of one or two pixels cannot be
            // written.
            for (int k = 0; k < value && i < n && x < w; k++)
                out[static_cast<std::size_t>(y * w + x++)] = p[i++];
            // Literals are padded to an even length: five pixels take the two code bytes, five
            // data bytes and one pad byte.
            i += value & 1;
        }
        // Reached when an end-of-row code follows the last row. With h = 3 a third such code makes
        // y 3 and the data is refused, so the last row must be closed by the end-of-bitmap code
        // alone.
        if (y >= h)
            return {};
    }
    return {};
}

// Frame `n` of the test picture: bands, single pixels and a moving bar, so
// that every coding path of the run-length coder is used.
std::vector<uint8_t> picture(int n)
{
    std::vector<uint8_t> p(static_cast<std::size_t>(W * H));
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            // Bands 16 rows high give long runs: row 40 is in band 2 and gets 2 * 16 + 2 = 34.
            uint8_t c = static_cast<uint8_t>((y / 16) * 16 + 2);
            // Neighbours differ by 3 even where the value wraps at 256. Rows divisible by both 7
            // and 5, such as 35, take this branch.
            if (y % 7 == 0)
                c = static_cast<uint8_t>(x * 3 + y);             // no runs at all
            else if (y % 5 == 0 && x % 3 == 0)
                c = 0x0E;                                        // short literals
            // Drawn last, so the bar covers every row pattern. It is 8 columns wide and moves 10
            // per frame, covering columns 20 to 27 in frame 2, and is the only thing that differs
            // between frames.
            if (x >= n * 10 && x < n * 10 + 8)
                c = 0x46;
            p[static_cast<std::size_t>(y * W + x)] = c;
        }
    return p;
}

// The video format holds a pointer to this table, so it has to outlive the recording.
uint32_t testPalette[256];

struct Recorded {
    std::vector<uint8_t> bytes;
    std::vector<Chunk> top, hdrl, movi;
};

class AviFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Gives the three colour bytes different values, so swapped channels show: entry 0x46
        // becomes 0x468CD2.
        for (int i = 0; i < 256; i++)
            testPalette[i] = static_cast<uint32_t>(i * 0x010203) & 0xFFFFFF;
        dir = testsupport::TempDir();
        path = dir + "/test.avi";
    }
    AviVideoFormat video(AviVideoCoding coding, int fps = 50)
    {
        AviVideoFormat v;
        v.width = W;
        v.height = H;
        v.framesPerSecond = fps;
        v.palette = testPalette;
        v.coding = coding;
        return v;
    }
    // Uses EXPECT checks because ASSERT macros need a function returning void. A file too short
    // for the 12-byte RIFF header returns with empty chunk lists.
    Recorded parse()
    {
        Recorded r;
        r.bytes = readFile(path);
        const auto &b = r.bytes;
        EXPECT_GE(b.size(), 12u);
        if (b.size() < 12)
            return r;
        EXPECT_EQ(id(b, 0), "RIFF");
        EXPECT_EQ(id(b, 8), "AVI ");
        // The RIFF size leaves out its own 8 bytes of id and size.
        EXPECT_EQ(le32(b, 4), b.size() - 8) << "RIFF size";
        EXPECT_EQ(b.size() % 2, 0u);
        r.top = chunks(b, 12, b.size());
        for (const Chunk &c : r.top) {
            // The added 4 skips the form type, while the end still counts from data, because a
            // list's size includes those four letters.
            if (c.id == "LIST hdrl")
                r.hdrl = chunks(b, c.data + 4, c.data + c.size);
            if (c.id == "LIST movi")
                r.movi = chunks(b, c.data + 4, c.data + c.size);
        }
        return r;
    }
    std::string dir, path;
};

TEST_F(AviFileTest, FullFramesReadBackWithHeadersPaletteAndIndex)
{
    AviFile avi;
    ASSERT_TRUE(AVIFILE_Create(avi, path.c_str()));
    ASSERT_EQ(AVIFILE_Begin(avi, video(AVI_FULL_FRAMES, 25), nullptr), AVI_BEGIN_OK);
    std::vector<uint8_t> bitmap(static_cast<std::size_t>(W * H));
    for (int n = 0; n < 3; n++) {
        // The temporary picture lives until the end of this statement, long enough for its data
        // pointer to be used.
        AVIFILE_BottomUp(picture(n).data(), W, W, H, bitmap.data());
        ASSERT_TRUE(AVIFILE_WriteFrame(avi, bitmap.data(), bitmap.size()));
    }
    ASSERT_TRUE(AVIFILE_Close(avi));

    Recorded r = parse();
    const auto &b = r.bytes;
    EXPECT_EQ(ids(r.top), (std::vector<std::string>{"LIST hdrl", "LIST INFO", "LIST movi", "idx1"}));
    EXPECT_EQ(ids(r.hdrl), (std::vector<std::string>{"avih", "LIST strl"}));

    const Chunk &avih = find(r.hdrl, "avih");
    EXPECT_EQ(avih.size, 56u);
    // 1,000,000 / 25 = 40,000.
    EXPECT_EQ(le32(b, avih.data), 40000u) << "microseconds per frame";
    EXPECT_EQ(le32(b, avih.data + 12) & 0x10, 0x10u) << "has an index";
    EXPECT_EQ(le32(b, avih.data + 16), 3u) << "total frames";
    EXPECT_EQ(le32(b, avih.data + 24), 1u) << "streams";
    EXPECT_EQ(le32(b, avih.data + 32), static_cast<uint32_t>(W));
    EXPECT_EQ(le32(b, avih.data + 36), static_cast<uint32_t>(H));

    const Chunk &strl = find(r.hdrl, "LIST strl");
    std::vector<Chunk> s = chunks(b, strl.data + 4, strl.data + strl.size);
    ASSERT_EQ(ids(s), (std::vector<std::string>{"strh", "strf"}));
    const std::size_t h = s[0].data;
    EXPECT_EQ(id(b, h), "vids");
    EXPECT_EQ(le32(b, h + 4), 0u) << "handler";
    EXPECT_EQ(le32(b, h + 20), 1u) << "scale";
    EXPECT_EQ(le32(b, h + 24), 25u) << "rate";
    EXPECT_EQ(le32(b, h + 32), 3u) << "length";
    EXPECT_EQ(le32(b, h + 36), static_cast<uint32_t>(W * H)) << "suggested buffer: one whole frame";
    EXPECT_EQ(le16(b, h + 52), W);
    EXPECT_EQ(le16(b, h + 54), H);

    const std::size_t f = s[1].data;
    // A 40-byte bitmap header and 256 palette entries of 4 bytes: 40 + 1024 = 1064.
    EXPECT_EQ(s[1].size, 1064u);
    EXPECT_EQ(le32(b, f), 40u);
    EXPECT_EQ(static_cast<int32_t>(le32(b, f + 8)), H) << "positive height: bottom-up rows";
    EXPECT_EQ(le16(b, f + 14), 8);
    EXPECT_EQ(le32(b, f + 16), 0u) << "uncompressed";
    for (int i : {0, 1, 0x46, 255}) {
        // Entries are stored blue, green, red, zero, so a little-endian read gives 0x00RRGGBB, the
        // layout of testPalette.
        const uint32_t q = le32(b, f + 40 + static_cast<std::size_t>(i) * 4);
        EXPECT_EQ((q >> 16 & 0xFF) << 16 | (q & 0xFF00) | (q & 0xFF), testPalette[i]) << "colour " << i;
    }

    ASSERT_EQ(ids(r.movi), (std::vector<std::string>{"00db", "00db", "00db"}));
    for (int n = 0; n < 3; n++) {
        const Chunk &c = r.movi[static_cast<std::size_t>(n)];
        ASSERT_EQ(c.size, static_cast<uint32_t>(W * H));
        // The last picture row comes first.
        const std::vector<uint8_t> p = picture(n);
        // Compared with picture() itself and not with a flipped copy, so this also checks the row
        // order made by AVIFILE_BottomUp.
        EXPECT_TRUE(std::equal(p.end() - W, p.end(), b.begin() + static_cast<long>(c.data))) << "frame " << n;
        EXPECT_TRUE(std::equal(p.begin(), p.begin() + W, b.begin() + static_cast<long>(c.data + c.size - W)));
    }

    const Chunk &idx = find(r.top, "idx1");
    ASSERT_EQ(idx.size, 3u * 16);
    const std::size_t moviForm = find(r.top, "LIST movi").data;
    for (std::size_t n = 0; n < 3; n++) {
        const std::size_t e = idx.data + n * 16;
        EXPECT_EQ(id(b, e), "00db");
        EXPECT_EQ(le32(b, e + 4), 0x10u) << "key frame";
        // The index gives the place of the chunk's header, and 8 more reaches its data. The first
        // entry holds 4, as the first header comes right after the form type.
        EXPECT_EQ(moviForm + le32(b, e + 8) + 8, r.movi[n].data) << "offset from the movi form type";
        EXPECT_EQ(le32(b, e + 12), r.movi[n].size);
    }
}

TEST_F(AviFileTest, InfoListNamesTheProgram)
{
    AviFile avi;
    ASSERT_TRUE(AVIFILE_Create(avi, path.c_str()));
    ASSERT_EQ(AVIFILE_Begin(avi, video(AVI_RLE8), nullptr), AVI_BEGIN_OK);
    ASSERT_TRUE(AVIFILE_Close(avi));
    Recorded r = parse();
    const auto &b = r.bytes;
    const std::string text = AVIFILE_INFO_TEXT;
    EXPECT_EQ(text, "Created by Tandivo");
    const Chunk &info = find(r.top, "LIST INFO");
    // 4 bytes of form type, 8 of chunk header, 18 of text and a terminating zero: 31. The size is
    // odd, so a pad byte follows the list.
    EXPECT_EQ(info.size, text.size() + 13);
    EXPECT_EQ(id(b, info.data + 4), "ISBJ");
    EXPECT_EQ(le32(b, info.data + 8), text.size() + 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&b[info.data + 12])), text);
    EXPECT_EQ(b[info.data + 12 + text.size()], 0);
    // No frames: an empty movi list and an empty index.
    EXPECT_TRUE(r.movi.empty());
    EXPECT_EQ(find(r.top, "idx1").size, 0u);
}

TEST_F(AviFileTest, RunLengthFramesDecodeToThePicture)
{
    AviFile avi;
    ASSERT_TRUE(AVIFILE_Create(avi, path.c_str()));
    ASSERT_EQ(AVIFILE_Begin(avi, video(AVI_RLE8), nullptr), AVI_BEGIN_OK);
    std::vector<uint8_t> bitmap(static_cast<std::size_t>(W * H));
    for (int n = 0; n < 4; n++) {
        AVIFILE_BottomUp(picture(n).data(), W, W, H, bitmap.data());
        ASSERT_TRUE(AVIFILE_WriteFrame(avi, bitmap.data(), bitmap.size()));
    }
    ASSERT_TRUE(AVIFILE_Close(avi));
    Recorded r = parse();
    const auto &b = r.bytes;
    const std::vector<Chunk> s = chunks(b, find(r.hdrl, "LIST strl").data + 4,
                                        find(r.hdrl, "LIST strl").data + find(r.hdrl, "LIST strl").size);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(le32(b, s[1].data + 16), 1u) << "BI_RLE8";
    ASSERT_EQ(r.movi.size(), 4u);
    uint32_t largest = 0;
    for (int n = 0; n < 4; n++) {
        const Chunk &c = r.movi[static_cast<std::size_t>(n)];
        // Compressed frames carry the id 00dc, uncompressed ones 00db.
        EXPECT_EQ(c.id, "00dc");
        EXPECT_LT(c.size, static_cast<uint32_t>(W * H)) << "the bands compress";
        largest = std::max(largest, c.size);
        std::vector<uint8_t> expect(static_cast<std::size_t>(W * H));
        AVIFILE_BottomUp(picture(n).data(), W, W, H, expect.data());
        // Both sides are bottom-up, so this checks the coder alone.
        EXPECT_EQ(decodeRle8(&b[c.data], c.size, W, H), expect) << "frame " << n;
    }
    EXPECT_EQ(le32(b, s[0].data + 36), largest) << "suggested buffer: the largest frame";
}

TEST(AviRle8, RowsOfEveryShape)
{
    // Short rows matter because literals need at least three pixels: one or two singles have to be
    // coded as runs of one. A count is one byte, so 600 equal pixels need at least three runs,
    // such as 255 + 255 + 90.
    const struct {
        const char *name;
        std::vector<uint8_t> row;
    } cases[] = {
        {"one pixel", {7}},
        {"two singles", {1, 2}},
        {"three singles", {1, 2, 3}},
        {"literal then run", {1, 2, 3, 4, 4, 4, 4}},
        {"run then literal", {9, 9, 1, 2, 3, 4, 5}},
        {"long run", std::vector<uint8_t>(600, 0x22)},
        {"long literal", [] {
             // Values wrap at 256 but neighbours still differ, so the row offers no run.
             std::vector<uint8_t> v(600);
             for (std::size_t i = 0; i < v.size(); i++)
                 v[i] = static_cast<uint8_t>(i);
             return v;
         }()},
    };
    for (const auto &c : cases) {
        const int w = static_cast<int>(c.row.size());
        std::vector<uint8_t> bitmap;
        // Three rows make the coder write row ends as well as the end of the bitmap.
        for (int y = 0; y < 3; y++)
            bitmap.insert(bitmap.end(), c.row.begin(), c.row.end());
        std::vector<uint8_t> coded;
        AVIFILE_EncodeRle8(bitmap.data(), w, 3, coded);
        EXPECT_EQ(coded.size() % 2, 0u) << c.name;
        EXPECT_EQ(decodeRle8(coded.data(), coded.size(), w, 3), bitmap) << c.name;
    }
}

TEST_F(AviFileTest, SoundStreamFollowsTheVideo)
{
    AviFile avi;
    ASSERT_TRUE(AVIFILE_Create(avi, path.c_str()));
    AviAudioFormat a{2, 22050, 16};
    ASSERT_EQ(AVIFILE_Begin(avi, video(AVI_FULL_FRAMES), &a), AVI_BEGIN_OK);
    std::vector<uint8_t> bitmap(static_cast<std::size_t>(W * H), 3);
    // One video frame's worth of sound: 22050 / 50 = 441 sample frames, each of two 16-bit
    // channels, or 4 bytes.
    std::vector<uint8_t> sound(441 * 4);
    for (std::size_t i = 0; i < sound.size(); i++)
        sound[i] = static_cast<uint8_t>(i * 7);
    for (int n = 0; n < 2; n++) {
        ASSERT_TRUE(AVIFILE_WriteFrame(avi, bitmap.data(), bitmap.size()));
        ASSERT_TRUE(AVIFILE_WriteAudio(avi, sound.data(), sound.size()));
    }
    ASSERT_TRUE(AVIFILE_Close(avi));
    Recorded r = parse();
    const auto &b = r.bytes;
    EXPECT_EQ(ids(r.hdrl), (std::vector<std::string>{"avih", "LIST strl", "LIST strl"}));
    EXPECT_EQ(le32(b, find(r.hdrl, "avih").data + 24), 2u) << "streams";
    EXPECT_EQ(ids(r.movi), (std::vector<std::string>{"00db", "01wb", "00db", "01wb"}));

    // Taken by position, because find() would return the video stream's list of the same name.
    const Chunk &second = r.hdrl[2];
    std::vector<Chunk> s = chunks(b, second.data + 4, second.data + second.size);
    ASSERT_EQ(ids(s), (std::vector<std::string>{"strh", "strf"}));
    const std::size_t h = s[0].data;
    EXPECT_EQ(id(b, h), "auds");
    EXPECT_EQ(le32(b, h + 20), 1u) << "scale";
    EXPECT_EQ(le32(b, h + 24), 22050u) << "rate";
    // Counts sample frames, not bytes: two chunks of 441 make 882.
    EXPECT_EQ(le32(b, h + 32), 2u * 441) << "length in sample frames";
    EXPECT_EQ(le32(b, h + 36), sound.size()) << "suggested buffer";
    EXPECT_EQ(le32(b, h + 44), 4u) << "sample size: one block";
    // 16 bytes of PCM format and a 2-byte count of extra bytes, checked below to be zero.
    EXPECT_EQ(s[1].size, 18u);
    const std::size_t f = s[1].data;
    EXPECT_EQ(le16(b, f), 1) << "PCM";
    EXPECT_EQ(le16(b, f + 2), 2);
    EXPECT_EQ(le32(b, f + 4), 22050u);
    EXPECT_EQ(le32(b, f + 8), 22050u * 4);
    EXPECT_EQ(le16(b, f + 12), 4);
    EXPECT_EQ(le16(b, f + 14), 16);
    EXPECT_EQ(le16(b, f + 16), 0);
    // Entry 3 is the second sound chunk, after video, sound, video.
    EXPECT_TRUE(std::equal(sound.begin(), sound.end(), b.begin() + static_cast<long>(r.movi[3].data)));
    EXPECT_EQ(find(r.top, "idx1").size, 4u * 16);
}

TEST_F(AviFileTest, BadSoundFormatLeavesVideoOnly)
{
    AviFile avi;
    ASSERT_TRUE(AVIFILE_Create(avi, path.c_str()));
    // Three channels are refused, but the recording goes on without sound. The later WriteAudio
    // call fails without spoiling the file, and Close still succeeds.
    AviAudioFormat a{3, 44100, 16};
    ASSERT_EQ(AVIFILE_Begin(avi, video(AVI_FULL_FRAMES), &a), AVI_BEGIN_NO_AUDIO);
    std::vector<uint8_t> bitmap(static_cast<std::size_t>(W * H), 3);
    uint8_t sound[64] = {};
    EXPECT_TRUE(AVIFILE_WriteFrame(avi, bitmap.data(), bitmap.size()));
    EXPECT_FALSE(AVIFILE_WriteAudio(avi, sound, sizeof sound));
    ASSERT_TRUE(AVIFILE_Close(avi));
    Recorded r = parse();
    EXPECT_EQ(ids(r.hdrl), (std::vector<std::string>{"avih", "LIST strl"}));
    EXPECT_EQ(ids(r.movi), (std::vector<std::string>{"00db"}));
}

TEST_F(AviFileTest, BadVideoFormatOrWrongFrameSizeIsRefused)
{
    AviFile avi;
    ASSERT_TRUE(AVIFILE_Create(avi, path.c_str()));
    AviVideoFormat v = video(AVI_FULL_FRAMES);
    v.palette = nullptr;
    EXPECT_EQ(AVIFILE_Begin(avi, v, nullptr), AVI_BEGIN_FAILED);
    // A failed Begin leaves no open file behind, so the same object can go through Create again
    // below.
    EXPECT_EQ(avi.file, nullptr);

    ASSERT_TRUE(AVIFILE_Create(avi, path.c_str()));
    ASSERT_EQ(AVIFILE_Begin(avi, video(AVI_FULL_FRAMES), nullptr), AVI_BEGIN_OK);
    // One byte short of a whole frame. The refusal must write nothing and leave the file able to
    // close.
    std::vector<uint8_t> small(static_cast<std::size_t>(W * H - 1));
    EXPECT_FALSE(AVIFILE_WriteFrame(avi, small.data(), small.size()));
    ASSERT_TRUE(AVIFILE_Close(avi));
    EXPECT_TRUE(parse().movi.empty());
}

TEST_F(AviFileTest, SizeLimitRefusesTheChunkThatWouldOutgrowIt)
{
    AviFile avi;
    ASSERT_TRUE(AVIFILE_Create(avi, path.c_str()));
    // Room for the headers (under 2,400 bytes), two frames and their index.
    avi.limit = 2400 + 2 * (8 + W * H) + 8 + 2 * 16;
    ASSERT_EQ(AVIFILE_Begin(avi, video(AVI_FULL_FRAMES), nullptr), AVI_BEGIN_OK);
    std::vector<uint8_t> bitmap(static_cast<std::size_t>(W * H), 5);
    int written = 0;
    // The cap of 10 ends the loop even if the limit is never enforced.
    while (written < 10 && AVIFILE_WriteFrame(avi, bitmap.data(), bitmap.size()))
        written++;
    EXPECT_TRUE(avi.full);
    EXPECT_EQ(written, 2);
    // Copied before Close, so the size check does not depend on what Close leaves in the object.
    const uint64_t limit = avi.limit;
    ASSERT_TRUE(AVIFILE_Close(avi));
    Recorded r = parse();
    EXPECT_LE(r.bytes.size(), limit);
    EXPECT_EQ(r.movi.size(), static_cast<std::size_t>(written));
    EXPECT_EQ(le32(r.bytes, find(r.hdrl, "avih").data + 16), static_cast<uint32_t>(written));
    EXPECT_EQ(find(r.top, "idx1").size, static_cast<uint32_t>(written * 16));
}

TEST(AviFramesPerSecond, ByScanlinesSpeedAndDivider)
{
    // 312 lines give 50 frames a second and 262 give 60, scaled by speed and divided. Fractions
    // are dropped: 50 * 0.33 / 3 = 5.5 gives 5. The result stays at 1 or more: 50 * 0.01 / 8 would
    // otherwise be 0.
    const struct {
        int scanlines, speed, divider, fps;
    } cases[] = {
        {312, 100, 1, 50}, {312, 100, 2, 25}, {262, 100, 1, 60}, {262, 100, 4, 15},
        {312, 150, 1, 75}, {262, 50, 1, 30},  {312, 33, 3, 5},   {312, 1, 8, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AVIFILE_FramesPerSecond(c.scanlines, c.speed, c.divider), c.fps)
            << c.scanlines << " lines, " << c.speed << "%, divider " << c.divider;
}

TEST(AviFileCreate, UnwritablePathFails)
{
    AviFile avi;
    EXPECT_FALSE(AVIFILE_Create(avi, "/nonexistent-dir/x.avi"));
    // Closing a recording that never opened reports failure too.
    EXPECT_FALSE(AVIFILE_Close(avi));
}

} // namespace

namespace {

TEST(AviHeadless, RunnerRecordsEveryFrameOfTheRun)
{
    const std::string dir = testsupport::TempDir();
    const std::string avi = dir + "/run.avi", dump = dir + "/last.raw";
    ASSERT_EQ(testsupport::RunHeadless({"-emuos", "-pal", "--frames", "5", "--avi", avi, "--frame-dump", dump}), 0);
    const std::vector<uint8_t> b = readFile(avi);
    ASSERT_GE(b.size(), 12u);
    EXPECT_EQ(le32(b, 4), b.size() - 8);
    const std::vector<Chunk> top = chunks(b, 12, b.size());
    EXPECT_EQ(ids(top), (std::vector<std::string>{"LIST hdrl", "LIST INFO", "LIST movi", "idx1"}));
    const Chunk &hdrl = find(top, "LIST hdrl");
    const std::vector<Chunk> h = chunks(b, hdrl.data + 4, hdrl.data + hdrl.size);
    const Chunk &strl = find(h, "LIST strl");
    // Skips the form type (4) and the strh chunk's header (8) to reach the rate field at offset
    // 24.
    EXPECT_EQ(le32(b, strl.data + 4 + 8 + 24), 50u) << "a PAL machine at full speed";
    const Chunk &moviList = find(top, "LIST movi");
    const std::vector<Chunk> movi = chunks(b, moviList.data + 4, moviList.data + moviList.size);
    ASSERT_EQ(movi.size(), 5u);

    // The last frame is the runner's last screen, cropped to 336 columns, bottom-up.
    const std::vector<uint8_t> screen = readFile(dump);
    ASSERT_EQ(screen.size(), 384u * 240);
    std::vector<uint8_t> expect(static_cast<std::size_t>(W * H));
    // The screen rows are 384 bytes apart and the video keeps 336 of them, so (384 - 336) / 2 = 24
    // columns are cut from each side.
    AVIFILE_BottomUp(screen.data() + 24, 384, W, H, expect.data());
    ASSERT_EQ(movi.back().size, expect.size());
    EXPECT_TRUE(std::equal(expect.begin(), expect.end(), b.begin() + static_cast<long>(movi.back().data)));
}

} // namespace
