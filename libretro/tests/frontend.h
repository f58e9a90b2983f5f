// A small libretro front end of our own: loads tandivo_libretro.so with
// dlopen and drives it through its entry points, as RetroArch would, while
// recording what the core hands back (pictures, samples, messages).
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <libretro.h>

namespace lrtest {

struct Frame {
    unsigned width = 0, height = 0;
    std::vector<uint32_t> pixels;   // XRGB8888, width x height
    bool operator==(const Frame &o) const { return width == o.width && height == o.height && pixels == o.pixels; }
};

class Frontend {
public:
    // Loads the core once per process; every Frontend shares it, one at a time.
    Frontend();
    ~Frontend();
    Frontend(const Frontend &) = delete;
    Frontend &operator=(const Frontend &) = delete;

    // Core options by key, and the system directory, before load().
    std::map<std::string, std::string> options;
    std::string systemDir;
    // Changes an option while running; the core sees it at its next frame.
    void setOption(const std::string &key, const std::string &value);

    bool load(const std::string &path);
    void unload();
    void run(int frames = 1);
    void reset();

    // Input for the next frames: pad buttons (RETRO_DEVICE_ID_JOYPAD_*) and
    // the left stick, per player.
    uint16_t buttons[4] = {};
    int16_t analogX[4] = {}, analogY[4] = {};
    // A key through the core's keyboard callback.
    void key(bool down, unsigned retroKey, uint16_t modifiers = 0);

    std::vector<uint8_t> serialize();
    bool unserialize(const std::vector<uint8_t> &state);

    const Frame &lastFrame() const { return frame_; }
    const std::vector<int16_t> &audio() const { return audio_; }   // stereo pairs since load
    void clearAudio() { audio_.clear(); }
    const std::vector<std::string> &messages() const { return messages_; }
    uint8_t ram(uint16_t address) const;
    std::size_t ramSize() const;
    retro_system_av_info avInfo() const;
    const retro_disk_control_ext_callback &disks() const { return disks_; }
    const std::vector<std::string> &declaredOptions() const { return declared_; }
    // The memory map the core gave with SET_MEMORY_MAPS.
    const std::vector<retro_memory_descriptor> &memoryMap() const { return memoryMap_; }

    // The core's entry points, for the few tests that call one directly.
    struct Api;
    static Api &api();

private:
    friend struct Callbacks;
    Frame frame_;
    std::vector<int16_t> audio_;
    std::vector<std::string> messages_;
    std::vector<std::string> declared_;
    std::vector<retro_memory_descriptor> memoryMap_;
    retro_disk_control_ext_callback disks_ = {};
    retro_keyboard_event_t keyboard_ = nullptr;
    bool optionsChanged_ = false;
    bool loaded_ = false;
};

struct Frontend::Api {
    void *handle = nullptr;
    void (*set_environment)(retro_environment_t);
    void (*set_video_refresh)(retro_video_refresh_t);
    void (*set_audio_sample)(retro_audio_sample_t);
    void (*set_audio_sample_batch)(retro_audio_sample_batch_t);
    void (*set_input_poll)(retro_input_poll_t);
    void (*set_input_state)(retro_input_state_t);
    void (*init)();
    void (*deinit)();
    unsigned (*api_version)();
    void (*get_system_info)(retro_system_info *);
    void (*get_system_av_info)(retro_system_av_info *);
    void (*reset)();
    void (*run)();
    std::size_t (*serialize_size)();
    bool (*serialize)(void *, std::size_t);
    bool (*unserialize)(const void *, std::size_t);
    bool (*load_game)(const retro_game_info *);
    void (*unload_game)();
    void *(*get_memory_data)(unsigned);
    std::size_t (*get_memory_size)(unsigned);
};

// One session as the tests run it: content, core options and system
// directory, then a fixed minute of input (fire, up, a key and a stick
// deflection held for 60 frames, then 60 frames of nothing).
struct SessionSpec {
    std::string what;
    std::string path;
    std::map<std::string, std::string> options;
    std::string systemDir;
};

// What a session showed: its states at the load and at the end, and a hash
// of every frame's picture and of every frame's samples.
struct SessionTrace {
    bool loaded = false;
    std::vector<uint8_t> atLoad, atEnd;
    std::vector<uint64_t> pictures, sounds;
};

constexpr int SESSION_FRAMES = 120;
SessionTrace RunSession(Frontend &fe, const SessionSpec &spec);
bool WriteTrace(const std::string &path, const SessionTrace &trace);
bool ReadTrace(const std::string &path, SessionTrace &trace);

// Where the build put the core and the bundled demo.
std::string CorePath();
std::string DemoPath();

// A PNG file as XRGB8888 pixels (false when it cannot be read).
bool ReadPng(const std::string &path, Frame &out);

}  // namespace lrtest
