// Writes the binary seed corpora of the harnesses: one small valid input of
// each kind, laid out as the harness reads it (usually a mode byte first).
// Text seeds are kept as files in tests/fuzz/seeds instead.
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <zlib.h>

#include "cartridge.h"
#include "fuzzsupport.h"
#include "settings.h"
#include "state.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Set once by main from the first argument, before the first seed() call, which builds its paths
// from it.
std::string out;

// Creates out and out/target if needed and replaces the named file. The mkdir results are not
// looked at, because a folder that already exists is the normal case; a folder that could not be
// made shows up when fopen fails. Only these two levels are created, so the parent of out must
// exist.
void seed(const std::string &target, const std::string &name, const Bytes &data)
{
    const std::string dir = out + "/" + target;
    ::mkdir(out.c_str(), 0755);
    ::mkdir(dir.c_str(), 0755);
    FILE *f = std::fopen((dir + "/" + name).c_str(), "wb");
    // An empty seed skips fwrite, since data() of an empty vector may be null. fclose is checked
    // as well, because buffered bytes may fail to reach the disk only then.
    if (!f || (!data.empty() && std::fwrite(data.data(), 1, data.size(), f) != data.size()) || std::fclose(f) != 0) {
        std::fprintf(stderr, "fuzz_seeds: cannot write %s/%s\n", dir.c_str(), name.c_str());
        std::exit(1);
    }
}

// Joins the parts in order. In the calls, {0x08} is a vector of one byte with value 8, while
// Bytes(12, 0) is twelve zero bytes; swapping the bracket style changes the seed.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A file that cannot be opened comes back as an empty vector, just like an empty file.
Bytes readFile(const std::string &path)
{
    Bytes data;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        int c;
        // c has to be an int: as a char, a 0xFF byte could not be told from EOF.
        while ((c = std::fgetc(f)) != EOF)
            data.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
    }
    return data;
}

Bytes gzip(const Bytes &data)
{
    const std::string path = fuzz::Dir() + "/packed.gz";
    gzFile gz = gzopen(path.c_str(), "wb9");
    if (!data.empty())
        gzwrite(gz, data.data(), static_cast<unsigned>(data.size()));
    // Closing writes out the pending data and the gzip trailer, so it must come before the file is
    // read back.
    gzclose(gz);
    return readFile(path);
}

// An 8 KB cartridge that loops at $A000 and tells the OS to start it.
Bytes cartImage(std::size_t size)
{
    // Needs at least 12 bytes: six for the loop in front and six for the trailer. With 8192 bytes
    // the trailer begins at offset 8186, which is $BFFA for an image placed at $A000.
    Bytes image(size, 0xFF);
    const uint8_t loop[] = {0x8D, 0x00, 0xD5, 0x4C, 0x00, 0xA0};   // STA $D500; JMP $A000
    std::memcpy(image.data(), loop, sizeof loop);
    image[size - 6] = 0x00;   // start address $A000
    image[size - 5] = 0xA0;
    image[size - 4] = 0x00;   // present
    image[size - 3] = 0x04;   // start it
    image[size - 2] = 0x00;   // init address $A000
    image[size - 1] = 0xA0;
    return image;
}

Bytes cartFile(uint32_t type, const Bytes &image)
{
    // The checksum covers the image alone. It and the type are stored high byte first, so type 19
    // becomes 0, 0, 0, 19; four zeros fill the header up to 16 bytes.
    const uint32_t sum = CART_Checksum(image.data(), image.size());
    return cat({{'C', 'A', 'R', 'T', uint8_t(type >> 24), uint8_t(type >> 16), uint8_t(type >> 8), uint8_t(type),
                 uint8_t(sum >> 24), uint8_t(sum >> 16), uint8_t(sum >> 8), uint8_t(sum), 0, 0, 0, 0},
                image});
}

// An ATR of `count` sectors, each filled with its number.
Bytes atr(int count, int sectorSize)
{
    // The first three sectors take 128 bytes whatever the sector size. 24 sectors of 256 give 384
    // + 21 * 256 = 5760 bytes, or 360 units of 16, stored low byte first as 0x68, 0x01 with the
    // upper half further on in the header.
    const long bytes = (count <= 3 ? count * 128L : 384 + (count - 3L) * sectorSize);
    const long p = bytes / 16;
    Bytes image = {0x96, 0x02, uint8_t(p), uint8_t(p >> 8), uint8_t(sectorSize), uint8_t(sectorSize >> 8),
                   uint8_t(p >> 16), uint8_t(p >> 24), 0, 0, 0, 0, 0, 0, 0, 0};
    for (int n = 1; n <= count; n++)
        image.insert(image.end(), n <= 3 ? 128 : sectorSize, static_cast<uint8_t>(n));
    return image;
}

// A DCM archive of one pass using every block type.
Bytes dcm()
{
    Bytes d = {0xFA, 0x80, 1, 0, 0xC7};
    for (int i = 0; i < 128; i++)
        d.push_back(static_cast<uint8_t>(i));
    d.push_back(0xC6);
    d.insert(d.end(), {0xC1, 1, 0xBB, 0xAA});
    d.insert(d.end(), {0xC4, 126, 0x11, 0x22});
    // The closing 0xC7, like the one ending the first list, is followed by a full 128 bytes, so
    // this list and the fill after it belong together.
    d.insert(d.end(), {0x43, 0, 64, 0xEE, 68, 0x55, 0x66, 0x77, 0x00, 0, 0x99, 100, 0, 0xC7});
    d.insert(d.end(), 128, 0x42);
    d.push_back(0x45);
    return d;
}

Bytes chunk(const char *kind, uint16_t aux, const Bytes &data)
{
    // Length and aux are stored low byte first, and the length has only 16 bits, so data must stay
    // below 65536 bytes. A tape record of 132 bytes gives 0x84, 0x00.
    Bytes h = {uint8_t(kind[0]), uint8_t(kind[1]), uint8_t(kind[2]), uint8_t(kind[3]),
               uint8_t(data.size()), uint8_t(data.size() >> 8), uint8_t(aux), uint8_t(aux >> 8)};
    return cat({h, data});
}

// One standard tape record: markers, control byte, 128 bytes, checksum.
Bytes tapeRecord(uint8_t control, uint8_t fill)
{
    Bytes r = {0x55, 0x55, control};
    r.insert(r.end(), 128, fill);
    unsigned sum = 0;
    for (uint8_t b : r) {
        sum += b;
        // The carry is added back in, which keeps the sum within one byte: 0x55 + 0x55 + 0xFC =
        // 0x1A6 becomes 0xA7. The two markers count too.
        sum = (sum & 0xFF) + (sum >> 8);
    }
    r.push_back(static_cast<uint8_t>(sum));
    return r;
}

Bytes stateStream(fuzz::Model model)
{
    fuzz::Machine(model);
    fuzz::RunFrames(2);
    StateIo io(StateIo::Dir::Save);
    STATE_SaveTo(io, false);
    return io.data();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: fuzz_seeds OUTPUT-DIR DEMO.XEX [STATE-FILE]\n");
        return 2;
    }
    out = argv[1];

    seed("cart", "computer.car", cat({{0x06}, cartFile(1, cartImage(8192))}));
    seed("cart", "raw16k.rom", cat({{0x02}, cartImage(16384)}));
    seed("cart", "5200.car", cat({{0x07}, cartFile(19, cartImage(8192))}));
    // Types by number, each with the start of an image that jumps to itself.
    const Bytes loop = {0x8D, 0x00, 0xD5, 0x4C, 0x00, 0xA0};
    for (int type : {1, 2, 8, 12, 15, 17, 26, 33, 40})
        seed("cart", "type" + std::to_string(type), cat({{0x00, static_cast<uint8_t>(type - 1)}, loop}));
    // The harness takes the first byte modulo CART_LAST_TYPE + 2 as the type, so this is type 1.
    seed("romcart", "standard8k", cat({{0x01}, cartImage(8192)}));

    const Bytes demo = readFile(argv[2]);
    seed("xex", "demo.xex", demo);
    seed("xex", "tiny.xex", {0xFF, 0xFF, 0x00, 0x40, 0x02, 0x40, 0x4C, 0x00, 0x40, 0xE0, 0x02, 0xE1, 0x02, 0x00, 0x40});

    const Bytes small = atr(24, 128);
    seed("disk", "small.atr", cat({{0x08}, Bytes(12, 0), small}));
    seed("disk", "double.atr", cat({{0x10}, Bytes(12, 0), atr(24, 256)}));
    // The same sectors without the 16-byte header that atr() puts in front: 24 * 128 = 3072 bytes.
    seed("disk", "small.xfd", cat({{0x01}, Bytes(12, 0), Bytes(small.begin() + 16, small.end())}));
    seed("disk", "small.dcm", cat({{0x02}, Bytes(12, 0), dcm()}));
    seed("disk", "small.atz", cat({{0x03}, Bytes(12, 0), gzip(small)}));
    seed("convert", "small.dcm", cat({{0x01}, dcm()}));
    seed("convert", "small.xfd", cat({{0x02}, Bytes(small.begin() + 16, small.end())}));

    // Read sector 1 of D1 into $0600 through the patch, then the same command serially.
    seed("sio", "read.bin", {0x00, 0x31, 0x01, 0x52, 0x40, 0x00, 0x06, 0x07, 0x00, 0x80, 0x00, 0x01, 0x00,
                             0x03, 0x11, 0x31, 0x52, 0x01, 0x00, 0x84, 0x07, 0x06, 0x7E});

    // The baud chunk carries its 600 in the aux field and has no data.
    const Bytes cas = cat({chunk("FUJI", 0, {'t', 'a', 'p', 'e'}), chunk("baud", 600, {}),
                           chunk("data", 20000, tapeRecord(0xFC, 0x11)), chunk("data", 250, tapeRecord(0xFE, 0))});
    seed("tape", "two.cas", cat({{0x01, 0x02}, cas}));
    seed("tape", "two.raw", cat({{0x00, 0x02}, tapeRecord(0xFC, 0x22), tapeRecord(0xFE, 0)}));

    // State streams of three models, and one as the file a save writes.
    seed("state", "xl.stream", cat({{0x08}, stateStream(fuzz::XL_64)}));
    seed("state", "800.stream", cat({{0x0A}, stateStream(fuzz::ATARI_800)}));
    seed("state", "5200.stream", cat({{0x0B}, stateStream(fuzz::ATARI_5200)}));
    fuzz::Machine(fuzz::XE_128);
    const std::string saved = fuzz::Dir() + "/saved.a8s";
    STATE_Save(saved.c_str(), false);
    seed("state", "130xe.a8s", cat({{0x01}, readFile(saved)}));
    if (argc > 3)
        seed("state", "runner.a8s", cat({{0x00}, readFile(argv[3])}));

    // H: operations: an op byte picks the entry (op % 6) and the IOCB (op >> 4).
    auto hop = [](int entry, int iocb) {
        // Finds the lowest byte that the harness decodes to both values: hop(0, 2) is 18, as 18 %
        // 6 = 0 and 1 + (18 >> 4) % 7 = 2. Sixteen neighbouring values hold all six remainders, so
        // entries 0 to 5 on IOCBs 1 to 7 are found.
        for (int op = 0; op < 256; op++)
            if (op % 6 == entry && 1 + (op >> 4) % 7 == iocb)
                return static_cast<uint8_t>(op);
        return uint8_t{0};
    };
    // The harness reads the length modulo 48, so a name must be shorter than that or the rest of
    // it would be taken as operations.
    auto hname = [](Bytes head, const std::string &name) {
        head.push_back(static_cast<uint8_t>(name.size()));
        head.insert(head.end(), name.begin(), name.end());
        return head;
    };
    // GET and PUT counts run down to zero inclusive: 20 makes 21 reads, past the end of the
    // 12-byte TEXT.TXT, and 5 writes the six letters. For OPEN the harness puts in command 3
    // itself, so the 0 after the op is only a filler.
    seed("hdevice", "read-list-write",
         cat({hname({hop(0, 2), 0, 4, 0}, "H1:TEXT.TXT"), {hop(2, 2), 20, hop(1, 2)},
              hname({hop(0, 3), 0, 6, 0}, "H1:*.*"), {hop(2, 3), 200, hop(4, 3), hop(1, 3)},
              hname({hop(0, 4), 0, 8, 0}, "H2:NEW.DAT"), {hop(3, 4), 5, 'a', 'b', 'c', 'd', 'e', 'f', hop(1, 4)},
              hname({hop(5, 1), 0x20, 0, 0}, "H2:NEW.DAT,OLD.DAT"), hname({hop(5, 1), 0x23, 0, 0}, "H1:TEXT.TXT"),
              hname({hop(5, 1), 0x2A, 0, 0}, "H1:>DIR"), hname({hop(5, 1), 0x2C, 0, 0}, "H1:>SUB"),
              hname({hop(5, 1), 0x28, 0, 0}, "H1:PROG.COM")}));
    seed("hdevice", "exe-path", cat({hname({hop(5, 1), 0x28, 0, 0}, "H:INNER.DAT"),
                                     hname({hop(0, 5), 0, 9, 0}, "H4:APP.TXT"), {hop(3, 5), 1, 0x9B, 0x41}}));

    // R: operations: op % 5 picks send, STATUS, GET, PUT or XIO; op >> 3 the count.
    auto rop = [](int entry, int count) {
        // rop(0, 6) is 40: 40 % 5 = 0 and 1 + (40 >> 3) = 6. Counts from 1 to 32 can be reached.
        for (int op = 0; op < 256; op++)
            if (op % 5 == entry && 1 + (op >> 3) == count)
                return static_cast<uint8_t>(op);
        return static_cast<uint8_t>(entry);
    };
    // The count of a send must equal the bytes that follow it, or the next op would be swallowed
    // as data. The second segment ends in 0xFF and the third goes on with 0xFD, which splits a
    // telnet command over two sends.
    seed("rdevice", "telnet", cat({{rop(0, 6), 'h', 'e', 'l', 'l', 'o', 0x0D}, {rop(1, 4), rop(2, 8)},
                                   {rop(0, 7), 0xFF, 0xFB, 0x01, 0xFF, 0xFF, 'x', 0xFF}, {rop(1, 2)},
                                   {rop(0, 3), 0xFD, 0x18, 'y'}, {rop(1, 2), rop(2, 4), rop(3, 1), 'A'},
                                   {rop(4, 1), 38, 0x20, 0}, {rop(4, 1), 40, 0x0D, 0}, {rop(2, 4)}}));

    seed("trainer", "two-locks.a8t", {'A', '8', 'T', 1, 3, 0, 0, 0, 2, 0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0, 2,
                                      0x00, 0x06, 0, 0x80, 0x00, 0x07, 0, 0x80});
    Bytes keys = {'A', '8', 'K', 1, 4, 'k', 'e', 'y', 's'};
    // Every third entry holds i / 4 and three zeros, the others four 0xFF bytes: entry 12 is 3, 0,
    // 0, 0.
    for (int i = 0; i < 256; i++)
        keys.insert(keys.end(), {static_cast<uint8_t>(i % 3 ? 0xFF : i / 4), static_cast<uint8_t>(i % 3 ? 0xFF : 0),
                                 static_cast<uint8_t>(i % 3 ? 0xFF : 0), static_cast<uint8_t>(i % 3 ? 0xFF : 0)});
    seed("keytemplate", "keys.a8k", keys);
    // The harness reads these three as black, white and saturation before the colour bytes.
    Bytes colours = {0, 255, 100};
    for (int i = 0; i < 768; i++)
        colours.push_back(static_cast<uint8_t>(i * 7));
    seed("palette", "colours.act", colours);

    // A settings file as the store writes it, for both settings targets.
    const std::string ini = fuzz::Dir() + "/Tandivo.ini";
    // The location must be set before the settings are initialised, as both seeds read the file
    // back from this path.
    Settings_SetLocation(fuzz::Dir().c_str(), ini.c_str());
    InitialiseSettings(true);
    seed("settings", "written.ini", cat({{0x00, 0x40, 0x00, 0xC0, 0xFF}, readFile(ini)}));
    // Mode 4 selects section "S" (4 % 3 = 1) and writes the key "sysTVMode" ((4 >> 2) % 4 = 1).
    seed("profile", "written.ini", cat({{0x04}, readFile(ini)}));
    return 0;
}
