#pragma once
// Audio the tests hand to our code and get back from peer programs: samples held in memory as a
// source, 16-bit WAV files written and read through libsndfile, whole reads of a source and the
// bytes of hand-made files.

#include <cstdint>
#include <string>
#include <vector>

#include "kitbase/snd/lsoundsource.h"

// Interleaved 16-bit audio.
struct PcmAudio {
    int rate = 0;
    int channels = 0;
    std::vector<short> samples;

    size_t Frames() const { return channels ? samples.size() / (size_t)channels : 0; }
};

// A source that reads the audio (each 16-bit sample shifted left by 4, as the library carries it).
LSoundSource MemorySource(const PcmAudio& audio);

// Seconds of a stereo sine at 44100 Hz, the same on both channels, at half scale.
PcmAudio StereoSine(double hz, int seconds);

// The amplitude (of full scale) of the frequency in one channel over frames from first on, by
// the Goertzel filter: about 0.5 for a half-scale sine of that frequency, near 0 without it.
double ToneAmplitude(const PcmAudio& audio, int channel, size_t first, size_t frames, double hz);

// Writes a 16-bit PCM WAV; false when libsndfile refuses.
bool WritePcmWav(const std::string& path, const PcmAudio& audio);
// Reads any file libsndfile opens as 16-bit samples; false when it cannot.
bool ReadPcmWav(const std::string& path, PcmAudio& audio);

// frames x channels samples read from the source's position on, in calls of at most block frames.
std::vector<sample_t> ReadSourceFrames(LSoundSource& source, sampleposition_t frames, samplecount_t block = 5000);

// Little- and big-endian fields for building file images.
std::string Le16(uint16_t v);
std::string Le32(uint32_t v);
std::string Be16(uint16_t v);
std::string Be32(uint32_t v);
// A chunk: four-character id, 32-bit size (little- or big-endian), body; size defaults to the
// body's.
std::string ChunkLe(const char* id, const std::string& body, int64_t size = -1);
std::string ChunkBe(const char* id, const std::string& body, int64_t size = -1);
