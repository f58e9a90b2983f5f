// Input movies: the frames' input values of a run from its start, with the
// machine set-up and a hash of the media they were made with, so that a
// replay on any host with the same media gives the same frames.
#pragma once
#include <cstdint>
#include <string>

#include "atari.h"
#include "controller.h"

constexpr int MOVIE_VERSION = 1;
// A limit far beyond any run, so that a damaged count cannot ask for gigabytes.
constexpr uint32_t MOVIE_MAX_FRAMES = 1u << 24;

// The machine set-up a movie needs to replay.
struct MovieHeader {
    int version = MOVIE_VERSION;
    MachineType machine = MT_XLXE;
    int ramKb = 64;
    int tvSystem = TV_PAL;
    int emuOsMode = 0;
    bool basicDisabled = true;
    bool sioPatch = true, hPatch = true, pPatch = true, rPatch = false;
    long long randomSeed = 0;     // POKEY's RANDOM starts from it
    uint64_t mediaHash = 0;
    uint32_t frames = 0;
};

// The header of the machine running now (its media hashed now).
MovieHeader MOVIE_CurrentHeader();
// The ROM images in use, the cartridge, and the disk, tape and executable
// files attached, in one 64-bit hash.
uint64_t MOVIE_MediaHash();

// Reads and checks a movie's header and length without playing it; false
// with the reason in the log for a file that is no movie, of another
// version, damaged or cut short.
bool MOVIE_ReadHeader(const char *path, MovieHeader &header);

// Recording: the header now, then one value per frame; stopping writes the
// frame count. False with the reason in the log when the file fails.
bool MOVIE_StartRecording(const char *path);
void MOVIE_RecordFrame(const FrameInput &input);
bool MOVIE_StopRecording();
bool MOVIE_Recording();

// Playback: the whole file is read and checked against the running machine
// first; on any failure the reason is logged and nothing changes.
bool MOVIE_StartPlayback(const char *path);
// The next frame's value; false when the movie has ended (playback stops).
bool MOVIE_PlaybackFrame(FrameInput &input);
void MOVIE_StopPlayback();
bool MOVIE_Playing();
// Frames of the movie being played and the next one to play.
uint32_t MOVIE_PlaybackLength();
uint32_t MOVIE_PlaybackPosition();
