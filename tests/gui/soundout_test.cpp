// Sound output: the buffer geometry, the WAV header and a recording made
// while muted.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "atari.h"
#include "guisupport.h"
#include "hostsettings.h"
#include "pokey.h"
#include "settings.h"
#include "soundout.h"

// Compares the calculated geometry and header with worked numbers, and drives the stateful calls
// through real WAV files that are read back from the test folder. The recording tests set
// g_soundState before they start the output and open a WAV after that, because the geometry in
// force decides how much one buffer adds to the file. Sound is clocked by hand, with
// SOUNDOUT_LineStep for the scan lines and SOUNDOUT_FrameEnd after them. The output is shared by
// the whole process, so both recording tests finish with SOUNDOUT_Stop.
TEST(SoundOut, Geometry)
{
    // The expected values follow from the inputs. 44100 / 50 is 882 samples, or 1764 bytes at 16
    // bits; stereo over two frames gives 7056, and eight such buffers make the ring of 56448. The
    // callback row holds three frames, its latency, hence 10584. Steps fit frames x lines /
    // update: 2 x 312 / 2 = 312, 3 x 312 / 2 = 468 and, for NTSC, 2 x 262 / 1 = 524.
    struct Case {
        const char *name;
        int rate, speed, type, latency, update;
        bool pal, sixteen, stereo;
        int perFrameChannel, buffer, buffers, ring, steps;
    } cases[] = {
        {"44.1 kHz PAL 16-bit stereo, queued", 44100, 100, 1, 3, 2, true, true, true, 1764, 7056, 8, 56448, 312},
        {"the same through the callback ring", 44100, 100, 2, 3, 2, true, true, true, 1764, 10584, 2, 21168, 468},
        {"NTSC 8-bit mono", 44100, 100, 1, 3, 1, false, false, false, 735, 1470, 8, 11760, 524},
        {"no output type", 44100, 100, 0, 3, 2, true, true, false, 1764, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SoundGeometry g = SOUNDOUT_Geometry(c.rate, c.pal, c.speed, c.sixteen, c.stereo, c.type, c.latency, c.update,
                                            c.pal ? TV_PAL : TV_NTSC);
        EXPECT_EQ(g.bytesPerFrameChannel, c.perFrameChannel) << c.name;
        EXPECT_EQ(g.bufferSize, c.buffer) << c.name;
        EXPECT_EQ(g.buffers, c.buffers) << c.name;
        EXPECT_EQ(g.ringSize, c.ring) << c.name;
        EXPECT_EQ(g.stepsPerBuffer, c.steps) << c.name;
    }
    EXPECT_EQ(SOUNDOUT_Geometry(44100, true, 100, true, true, 1, 3, 2, TV_PAL).bytesPerFrameChannel / 2, 882)
        << "samples per frame and channel";
    // Bits 2 to 4 have no say in the output type: 13 is 8 + 4 + 1 and gives 1, while 0x12 gives 2
    // and 0x10 gives 0.
    EXPECT_EQ(SOUNDOUT_OutputType(13), 1);
    EXPECT_EQ(SOUNDOUT_OutputType(0x12), 2);
    EXPECT_EQ(SOUNDOUT_OutputType(0x10), 0);
}

TEST(SoundOut, WavHeaderBytes)
{
    uint8_t h[44];
    // The last argument is the size of the sound data alone. The RIFF size adds the 36 header
    // bytes that follow it, 7056 + 36 = 7092, and the byte rate is 44100 x 2 x 2 = 176400.
    SOUNDOUT_WavHeader(h, 2, 44100, 16, 7056);
    const uint8_t expect[44] = {
        'R', 'I', 'F', 'F', 0xB4, 0x1B, 0x00, 0x00, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
        16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0x00, 0x00, 0x10, 0xB1, 0x02, 0x00,
        4, 0, 16, 0, 'd', 'a', 't', 'a', 0x90, 0x1B, 0x00, 0x00,
    };
    for (int i = 0; i < 44; i++)
        EXPECT_EQ(h[i], expect[i]) << "offset " << i;
}

TEST(SoundOut, RecordingWhileMuted)
{
    GuiTest_FreshSettings("soundout_muted");
    g_soundState = 13 | SOUND_MUTE;  // queued output, 16-bit, muted
    POKEY_enableStereo = 0;
    Morvante_tvSystem = TV_PAL;
    ASSERT_TRUE(SOUNDOUT_Start(true));
    const SoundGeometry &g = SOUNDOUT_CurrentGeometry();
    // A mono 16-bit PAL frame is 1764 bytes and a buffer holds two of them. The file size expected
    // below rests on this number.
    ASSERT_EQ(g.bufferSize, 3528);
    const std::string path = std::string(TANDIVO_GUI_TEST_DIR) + "/muted.wav";
    ASSERT_TRUE(SOUNDOUT_StartWav(path.c_str()));
    EXPECT_TRUE(SOUNDOUT_Recording());
    for (int frame = 0; frame < 6; frame++) {
        for (int line = 0; line < TV_PAL; line++)
            SOUNDOUT_LineStep();
        SOUNDOUT_FrameEnd();
    }
    SOUNDOUT_StopWav();
    EXPECT_FALSE(SOUNDOUT_Recording());

    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // This has to be an ASSERT, since the reads below index into the bytes without a bounds check.
    ASSERT_EQ(file.size(), 44u + 3u * 3528u) << "six frames are three buffers of two frames";
    auto le32 = [&](int at) { return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24; };
    EXPECT_EQ(le32(4), static_cast<int>(file.size() - 8));
    EXPECT_EQ(le32(40), static_cast<int>(file.size() - 44));
    EXPECT_EQ(file[22], 1) << "mono";
    EXPECT_EQ(le32(24), 44100);
    SOUNDOUT_Stop(true, true);
}

TEST(SoundOut, FullStopEndsTheRecording)
{
    GuiTest_FreshSettings("soundout_stop");
    g_soundState = 13 | SOUND_MUTE;
    HostSettings_Apply();
    ASSERT_TRUE(SOUNDOUT_Start(false));
    const std::string path = std::string(TANDIVO_GUI_TEST_DIR) + "/stopped.wav";
    ASSERT_TRUE(SOUNDOUT_StartWav(path.c_str()));
    // No line was stepped since the WAV was opened, so the closed file holds the bare 44-byte
    // header.
    SOUNDOUT_Start(false);  // every restart closes a running recording first
    EXPECT_FALSE(SOUNDOUT_Recording());
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    EXPECT_EQ(static_cast<long>(in.tellg()), 44);
    EXPECT_FALSE(SOUNDOUT_StartWav("/nonexistent-dir/x.wav")) << "an unwritable file is reported";
    SOUNDOUT_Stop(true, true);
}

// Without a sound server's socket or a PCM device node the output goes to
// SDL's silent driver.
TEST(SoundOut, HostSoundIsFoundBySocketOrDeviceNode)
{
    const std::string dir = std::string(TANDIVO_GUI_TEST_DIR) + "/hostsound";
    // Files left by an earlier run would make the first checks find sound.
    std::filesystem::remove_all(dir);
    const std::string runtime = dir + "/run", snd = dir + "/snd";
    std::filesystem::create_directories(runtime);
    std::filesystem::create_directories(snd);
    EXPECT_FALSE(SOUNDOUT_HostHasSound(runtime, snd));
    EXPECT_FALSE(SOUNDOUT_HostHasSound(runtime, dir + "/none"));
    // The temporary stream creates an empty file and closes it at the end of the statement; a
    // plain file is enough to stand for a device node or a socket here.
    std::ofstream(snd + "/controlC0");
    EXPECT_FALSE(SOUNDOUT_HostHasSound(runtime, snd)) << "a card without a PCM device plays nothing";
    std::ofstream(snd + "/pcmC0D0p");
    EXPECT_TRUE(SOUNDOUT_HostHasSound(runtime, snd));
    for (const char *socket : {"/pulse/native", "/pipewire-0"}) {
        // Emptying the folder keeps the socket of the previous round from answering for this one.
        std::filesystem::remove_all(runtime);
        std::filesystem::create_directories(runtime + "/pulse");
        std::ofstream(runtime + socket);
        EXPECT_TRUE(SOUNDOUT_HostHasSound(runtime, dir + "/none")) << socket;
    }
}
