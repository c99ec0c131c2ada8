#pragma once
// A sink that keeps what is written in memory, as a file would: writes go at the current
// position (overwriting or extending), Seek moves the position, and the content is what lies
// before the position. Readable from another thread than the writer's while it is written.

#include <atomic>
#include <mutex>
#include <vector>

#include "kitbase/snd/lsoundsink.h"

class MemorySink : public LSoundSinkBase {
public:
    MemorySink(samplerate_t rate, chancount_t channels) : LSoundSinkBase(rate, channels, -1) {}
    ~MemorySink() override
    {
        if (closed)
            *closed = true;
    }

    void Write(const sample_t* buffer, samplecount_t frames) override
    {
        std::lock_guard<std::mutex> hold(mutex);
        writes.push_back(frames);
        size_t at = (size_t)(SamplesWritten * nChans), n = (size_t)(frames * nChans);
        if (data.size() < at + n)
            data.resize(at + n);
        std::copy(buffer, buffer + n, data.begin() + at);
        SamplesWritten += frames;
    }
    void Seek(sampleposition_t position) override
    {
        std::lock_guard<std::mutex> hold(mutex);
        seeks.push_back(position);
        // Like a file: never past what it holds.
        int64_t held = (int64_t)data.size() / nChans;
        SamplesWritten = position < held ? position : held;
    }

    // The samples before the position.
    std::vector<sample_t> Content()
    {
        std::lock_guard<std::mutex> hold(mutex);
        size_t n = std::min(data.size(), (size_t)(SamplesWritten * nChans));
        return std::vector<sample_t>(data.begin(), data.begin() + n);
    }
    int64_t Position()
    {
        std::lock_guard<std::mutex> hold(mutex);
        return SamplesWritten;
    }
    std::vector<samplecount_t> Writes()
    {
        std::lock_guard<std::mutex> hold(mutex);
        return writes;
    }
    std::vector<sampleposition_t> Seeks()
    {
        std::lock_guard<std::mutex> hold(mutex);
        return seeks;
    }

    // Set to true when the sink is destroyed (its last handle went).
    std::atomic<bool>* closed = nullptr;

private:
    std::mutex mutex;
    std::vector<sample_t> data;
    std::vector<samplecount_t> writes;
    std::vector<sampleposition_t> seeks;
};
