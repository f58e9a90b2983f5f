/*
 * Plays the part of a libretro front end for tests: it opens the core as a shared library, answers
 * its environment calls, feeds it input from plain arrays and collects its pictures and sound. The
 * core calls back through static functions, which find the live Frontend through one global
 * pointer, so only one can exist at a time. Options and the system directory are set before
 * loading, frames are run after it, and unloading closes the session. On top of this, a scripted
 * session is reduced to saved states and hashes per frame, which can be written to a file and read
 * back.
 */
#include "frontend.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <dlfcn.h>
#include <png.h>

namespace lrtest {

namespace {
// The libretro callbacks carry no user pointer, so they reach their object through this. It is
// null while no Frontend exists, hence the null checks in the callbacks.
Frontend *current = nullptr;
}

struct Callbacks {
    // True tells the core that the request was handled; false means it is unsupported or, for a
    // variable, that no value is set.
    static bool environment(unsigned cmd, void *data)
    {
        Frontend *f = current;
        switch (cmd) {
        case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
            static_cast<retro_log_callback *>(data)->log = log;
            return true;
        case RETRO_ENVIRONMENT_SET_VARIABLES:
            if (f) {
                // A new declaration replaces the old one. Entries have the form "key=caption;
                // first|second", and the null key ends the list.
                f->declared_.clear();
                for (auto *v = static_cast<const retro_variable *>(data); v->key; v++)
                    f->declared_.push_back(std::string(v->key) + "=" + v->value);
            }
            return true;
        case RETRO_ENVIRONMENT_GET_VARIABLE: {
            auto *v = static_cast<retro_variable *>(data);
            // Static, because the core reads the text after this call returns. The next successful
            // query overwrites it, so the pointer is good only until then.
            static std::string value;
            auto it = f ? f->options.find(v->key) : decltype(f->options.end()){};
            if (!f || it == f->options.end())
                return false;
            value = it->second;
            v->value = value.c_str();
            return true;
        }
        case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
            *static_cast<bool *>(data) = f && f->optionsChanged_;
            // A change is reported once: after several setOption() calls the next query says true
            // and the one after it false.
            if (f)
                f->optionsChanged_ = false;
            return true;
        case RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY:
            *static_cast<const char **>(data) = f && !f->systemDir.empty() ? f->systemDir.c_str() : nullptr;
            return true;
        case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
            // Only this format is accepted, since video() copies four bytes for each pixel.
            return *static_cast<retro_pixel_format *>(data) == RETRO_PIXEL_FORMAT_XRGB8888;
        case RETRO_ENVIRONMENT_GET_DISK_CONTROL_INTERFACE_VERSION:
            *static_cast<unsigned *>(data) = 1;
            return true;
        case RETRO_ENVIRONMENT_SET_DISK_CONTROL_EXT_INTERFACE:
            if (f)
                f->disks_ = *static_cast<const retro_disk_control_ext_callback *>(data);
            return true;
        case RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK:
            if (f)
                f->keyboard_ = static_cast<const retro_keyboard_callback *>(data)->callback;
            return true;
        case RETRO_ENVIRONMENT_SET_MESSAGE:
            if (f)
                f->messages_.push_back(static_cast<const retro_message *>(data)->msg);
            return true;
        case RETRO_ENVIRONMENT_SET_MEMORY_MAPS:
            if (f) {
                const auto *map = static_cast<const retro_memory_map *>(data);
                // The descriptors are copied, but the pointers in them still lead into the core's
                // memory.
                f->memoryMap_.assign(map->descriptors, map->descriptors + map->num_descriptors);
            }
            return true;
        // Promises that state() understands the mask id and returns all buttons in one call.
        case RETRO_ENVIRONMENT_GET_INPUT_BITMASKS:
            return true;
        case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
        case RETRO_ENVIRONMENT_SET_GEOMETRY:
        case RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO:
            return true;
        default:
            return false;
        }
    }

    static void RETRO_CALLCONV log(retro_log_level level, const char *format, ...)
    {
        // Lower levels are dropped unless LRTEST_VERBOSE is set; its value does not matter.
        if (level < RETRO_LOG_WARN && !std::getenv("LRTEST_VERBOSE"))
            return;
        va_list args;
        va_start(args, format);
        std::vfprintf(stderr, format, args);
        va_end(args);
    }

    static void video(const void *data, unsigned width, unsigned height, std::size_t pitch)
    {
        Frontend *f = current;
        // In libretro a null picture means that the last one is repeated, so frame_ is left as it
        // is.
        if (!f || !data)
            return;
        f->frame_.width = width;
        f->frame_.height = height;
        f->frame_.pixels.resize(static_cast<std::size_t>(width) * height);
        // The pitch is in bytes and may be larger than a row, so rows are copied one by one and
        // end up packed. A picture 336 wide with a pitch of 1536 gives 1344 bytes from each row.
        for (unsigned y = 0; y < height; y++)
            std::memcpy(f->frame_.pixels.data() + y * width, static_cast<const uint8_t *>(data) + y * pitch, width * 4);
    }

    static void sample(int16_t left, int16_t right)
    {
        if (current) {
            current->audio_.push_back(left);
            current->audio_.push_back(right);
        }
    }

    static std::size_t batch(const int16_t *data, std::size_t frames)
    {
        // One audio frame is a left and right pair, so twice as many values are appended as frames
        // are reported taken.
        if (current)
            current->audio_.insert(current->audio_.end(), data, data + 2 * frames);
        return frames;
    }

    static void poll() {}

    static int16_t state(unsigned port, unsigned device, unsigned index, unsigned id)
    {
        Frontend *f = current;
        if (!f || port >= 4)
            return 0;
        // With B (id 0) and Up (id 4) held the mask is 17; asking for Up alone gives (17 >> 4) & 1
        // = 1.
        if (device == RETRO_DEVICE_JOYPAD)
            return id == RETRO_DEVICE_ID_JOYPAD_MASK ? static_cast<int16_t>(f->buttons[port])
                                                     : static_cast<int16_t>((f->buttons[port] >> id) & 1);
        if (device == RETRO_DEVICE_ANALOG && index == RETRO_DEVICE_INDEX_ANALOG_LEFT)
            return id == RETRO_DEVICE_ID_ANALOG_X ? f->analogX[port] : f->analogY[port];
        return 0;
    }
};

// The function type is deduced from the field passed in, so each entry point is cast to the type
// its field declares.
template <class T> void bind(void *handle, T &fn, const char *name)
{
    fn = reinterpret_cast<T>(dlsym(handle, name));
    if (!fn)
        throw std::runtime_error(std::string("missing entry point ") + name);
}

Frontend::Api &Frontend::api()
{
    static Api a;
    if (!a.handle) {
        // RTLD_NOW resolves the core's symbols here, so an unresolved function shows up as a
        // failed open and not in the middle of a test. RTLD_LOCAL keeps its symbols out of later
        // lookups by other libraries.
        a.handle = dlopen(CorePath().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!a.handle)
            throw std::runtime_error(dlerror());
        bind(a.handle, a.set_environment, "retro_set_environment");
        bind(a.handle, a.set_video_refresh, "retro_set_video_refresh");
        bind(a.handle, a.set_audio_sample, "retro_set_audio_sample");
        bind(a.handle, a.set_audio_sample_batch, "retro_set_audio_sample_batch");
        bind(a.handle, a.set_input_poll, "retro_set_input_poll");
        bind(a.handle, a.set_input_state, "retro_set_input_state");
        bind(a.handle, a.init, "retro_init");
        bind(a.handle, a.deinit, "retro_deinit");
        bind(a.handle, a.api_version, "retro_api_version");
        bind(a.handle, a.get_system_info, "retro_get_system_info");
        bind(a.handle, a.get_system_av_info, "retro_get_system_av_info");
        bind(a.handle, a.reset, "retro_reset");
        bind(a.handle, a.run, "retro_run");
        bind(a.handle, a.serialize_size, "retro_serialize_size");
        bind(a.handle, a.serialize, "retro_serialize");
        bind(a.handle, a.unserialize, "retro_unserialize");
        bind(a.handle, a.load_game, "retro_load_game");
        bind(a.handle, a.unload_game, "retro_unload_game");
        bind(a.handle, a.get_memory_data, "retro_get_memory_data");
        bind(a.handle, a.get_memory_size, "retro_get_memory_size");
    }
    return a;
}

Frontend::Frontend()
{
    if (current)
        throw std::logic_error("one front end at a time");
    // Set before the callbacks are registered, because a core may call the environment function
    // from inside retro_set_environment, and what it declares there must reach this object.
    current = this;
    Api &a = api();
    a.set_environment(Callbacks::environment);
    a.set_video_refresh(Callbacks::video);
    a.set_audio_sample(Callbacks::sample);
    a.set_audio_sample_batch(Callbacks::batch);
    a.set_input_poll(Callbacks::poll);
    a.set_input_state(Callbacks::state);
}

Frontend::~Frontend()
{
    // Must come before current is cleared, so that callbacks made while the core shuts down still
    // find this object.
    unload();
    current = nullptr;
}

// Raises the flag that the core polls; writing to options directly, as RunSession does before
// loading, does not.
void Frontend::setOption(const std::string &key, const std::string &value)
{
    options[key] = value;
    optionsChanged_ = true;
}

// Each load is a full cycle from init to deinit, so any earlier game is closed first. An empty
// path starts the core without content, by passing a null game info.
bool Frontend::load(const std::string &path)
{
    unload();
    api().init();
    retro_game_info info = {};
    info.path = path.empty() ? nullptr : path.c_str();
    loaded_ = true;
    if (api().load_game(path.empty() ? nullptr : &info))
        return true;
    // No game was accepted, so only init is undone, without unload_game.
    api().deinit();
    loaded_ = false;
    return false;
}

void Frontend::unload()
{
    // Makes a second call harmless, as when the destructor follows an explicit unload().
    if (!loaded_)
        return;
    api().unload_game();
    api().deinit();
    loaded_ = false;
}

void Frontend::run(int frames)
{
    // Sound from all these frames piles up in audio_, while frame_ keeps only the last picture.
    for (int i = 0; i < frames; i++)
        api().run();
}

void Frontend::reset() { api().reset(); }

void Frontend::key(bool down, unsigned retroKey, uint16_t modifiers)
{
    // Does nothing until the core has registered a keyboard callback. The character argument is
    // passed as 0, so the core has only the key code and modifiers to go by.
    if (keyboard_)
        keyboard_(down, retroKey, 0, modifiers);
}

std::vector<uint8_t> Frontend::serialize()
{
    // An empty result stands for failure: either the core reports size 0 or it refuses to save.
    std::vector<uint8_t> state(api().serialize_size());
    if (state.empty() || !api().serialize(state.data(), state.size()))
        state.clear();
    return state;
}

bool Frontend::unserialize(const std::vector<uint8_t> &state)
{
    return api().unserialize(state.data(), state.size());
}

uint8_t Frontend::ram(uint16_t address) const
{
    // Gives 0 if the core offers no system RAM. The address is not checked here, so it must lie
    // below ramSize().
    auto *memory = static_cast<const uint8_t *>(api().get_memory_data(RETRO_MEMORY_SYSTEM_RAM));
    return memory ? memory[address] : 0;
}

std::size_t Frontend::ramSize() const { return api().get_memory_size(RETRO_MEMORY_SYSTEM_RAM); }

retro_system_av_info Frontend::avInfo() const
{
    retro_system_av_info info;
    api().get_system_av_info(&info);
    return info;
}

namespace {

// This is 64-bit FNV-1a: each byte is XORed in before the multiplication, so the order of the
// bytes matters. Empty input returns the starting value.
uint64_t hashBytes(const void *data, std::size_t size)
{
    uint64_t h = 0xCBF29CE484222325ull;
    for (std::size_t i = 0; i < size; i++)
        h = (h ^ static_cast<const uint8_t *>(data)[i]) * 0x100000001B3ull;
    return h;
}

// Writes the element count as 64 bits, then the raw elements in the machine's own byte order.
// Three one-byte elements take 8 + 3 = 11 bytes.
template <class T> void putVector(std::ofstream &out, const std::vector<T> &v)
{
    const uint64_t n = v.size();
    out.write(reinterpret_cast<const char *>(&n), sizeof n);
    out.write(reinterpret_cast<const char *>(v.data()), static_cast<std::streamsize>(n * sizeof(T)));
}

template <class T> bool getVector(std::ifstream &in, std::vector<T> &v)
{
    uint64_t n = 0;
    // The count is checked before resizing, so a damaged file cannot ask for a huge allocation.
    // The limit of 67108864 counts elements, not bytes.
    if (!in.read(reinterpret_cast<char *>(&n), sizeof n) || n > (uint64_t(1) << 26))
        return false;
    v.resize(n);
    return static_cast<bool>(in.read(reinterpret_cast<char *>(v.data()), static_cast<std::streamsize>(n * sizeof(T))));
}

}  // namespace

SessionTrace RunSession(Frontend &fe, const SessionSpec &spec)
{
    SessionTrace trace;
    // Options and directory go in before load(), so the core finds them when it asks during
    // start-up.
    fe.options = spec.options;
    fe.systemDir = spec.systemDir;
    trace.loaded = fe.load(spec.path);
    if (!trace.loaded)
        return trace;
    trace.atLoad = fe.serialize();
    for (int i = 0; i < SESSION_FRAMES; i++) {
        const bool held = i < SESSION_FRAMES / 2;
        // The key is an event and is sent only when it changes, while buttons and stick are levels
        // set for each frame. With 100 frames it would go down at frame 0 and up at frame 50.
        if (i == 0 || i == SESSION_FRAMES / 2)
            fe.key(held, RETROK_a);
        fe.buttons[0] = held ? 1 << RETRO_DEVICE_ID_JOYPAD_B | 1 << RETRO_DEVICE_ID_JOYPAD_UP : 0;
        fe.analogX[0] = held ? 12000 : 0;
        // Emptied before each frame so that a sound hash covers that frame alone.
        fe.clearAudio();
        fe.run();
        const Frame &f = fe.lastFrame();
        // The width is mixed in because equal pixel data can have different shapes: a black 4x2
        // and a black 2x4 picture hash the same without it.
        trace.pictures.push_back(hashBytes(f.pixels.data(), f.pixels.size() * sizeof(uint32_t)) ^ f.width);
        trace.sounds.push_back(hashBytes(fe.audio().data(), fe.audio().size() * sizeof(int16_t)));
    }
    // The state has to be taken before unload(), which shuts the core down.
    trace.atEnd = fe.serialize();
    fe.unload();
    return trace;
}

// The order is the loaded flag, both states, pictures, sounds; ReadTrace depends on it. An open
// that fails leaves the stream in error, so the result is false.
bool WriteTrace(const std::string &path, const SessionTrace &trace)
{
    std::ofstream out(path, std::ios::binary);
    out.put(trace.loaded ? 1 : 0);
    putVector(out, trace.atLoad);
    putVector(out, trace.atEnd);
    putVector(out, trace.pictures);
    putVector(out, trace.sounds);
    return static_cast<bool>(out);
}

bool ReadTrace(const std::string &path, SessionTrace &trace)
{
    std::ifstream in(path, std::ios::binary);
    char loaded = 0;
    if (!in.get(loaded))
        return false;
    trace.loaded = loaded != 0;
    // Stops at the first vector that is cut short or too long, so after false the trace may be
    // partly filled.
    return getVector(in, trace.atLoad) && getVector(in, trace.atEnd) && getVector(in, trace.pictures) &&
           getVector(in, trace.sounds);
}

std::string CorePath() { return TANDIVO_LIBRETRO_CORE; }
std::string DemoPath() { return TANDIVO_DEMO_XEX; }

bool ReadPng(const std::string &path, Frame &out)
{
    png_image image;
    // libpng's simplified interface expects a cleared structure with the version set before
    // reading begins.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    // Asks libpng to convert whatever the file holds to four bytes per pixel, which is why one
    // uint32_t per pixel is enough below.
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint32_t> pixels(static_cast<std::size_t>(image.width) * image.height);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    // The output is touched only from here on, so a failed read leaves the caller's frame
    // unchanged.
    out.width = image.width;
    out.height = image.height;
    // BGRA in memory is XRGB8888 read as a little-endian word; the alpha goes.
    for (uint32_t &p : pixels)
        p &= 0x00FFFFFF;
    out.pixels = std::move(pixels);
    return true;
}

}  // namespace lrtest
