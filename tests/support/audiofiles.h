#pragma once
// Audio the tests hand to our code and get back from peer programs: samples held in memory as a
// source, and 16-bit WAV files written and read through libsndfile.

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

// Writes a 16-bit PCM WAV; false when libsndfile refuses.
bool WritePcmWav(const std::string& path, const PcmAudio& audio);
// Reads any file libsndfile opens as 16-bit samples; false when it cannot.
bool ReadPcmWav(const std::string& path, PcmAudio& audio);
