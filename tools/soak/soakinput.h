#pragma once
// Reads a recording of the soak signal as 16-bit stereo frames at 44.1 kHz: a WAV file (16-bit
// PCM, as the recorder writes by default) or, for a name ending in ".f32", raw interleaved
// 32-bit floats as the sound server's own capture gives them (`parec --format=float32le`).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class SoakInput {
public:
    SoakInput() = default;
    ~SoakInput();
    SoakInput(const SoakInput&) = delete;
    SoakInput& operator=(const SoakInput&) = delete;

    // False, with Error() telling why, when the file cannot be read or is in another format.
    bool Open(const std::string& path);
    // Up to frames frames into samples (interleaved); 0 at the end. A partial frame at the end
    // of the file is left out.
    size_t Read(int16_t* samples, size_t frames);
    const std::string& Error() const { return error; }

private:
    bool OpenWave();

    FILE* file = nullptr;
    std::string path;
    std::string error;
    bool floats = false;
    // Bytes of audio still to read; -1 reads to the end of the file (a WAV whose writer did not
    // finish its header).
    int64_t remaining = -1;
};
