#pragma once
// The files of one sound-cache item, and the sink that writes a new item.
//
//  ".aud"      the frames as interleaved sample_t, 32-bit signed little-endian, no header.
//  ".grf"      one record per block of 256 frames (the last may be shorter), 2 bytes per channel:
//              min(peak >> 11, 255) of the block's largest sample (from 0 up) and
//              min((-trough) >> 11, 255) of its smallest (from 0 down).
//  ".audinfo"  an SDF file of format 43, version 1: chunk 16 the rate and chunk 17 the channel
//              count (SINT32); readers also meet 32 to 128 (analyses), 80 (the original file:
//              81 path, 82/86 time, 83 length, 85) and 84/87 (last access).

#include <vector>

#include "kitbase/gen/larray.h"
#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/snd/lsoundcache.h"
#include "kitbase/snd/lsoundsink.h"
#include "kitbase/snd/lsoundsource.h"

#define LCLGRF_SAMPLESPERFRAME 256

class LSoundCacheSink : public LSoundSinkBase {
public:
    // The caller checks the sink's error flag. length receives the frames written when the sink
    // goes.
    static LSoundSink OpenSink(samplerate_t rate, chancount_t channels, const LSoundCacheItemHandle& item,
                               sampleposition_t& length);

    LSoundCacheSink(samplerate_t rate, chancount_t channels, const LSoundCacheItemHandle& item, sampleposition_t& length);
    ~LSoundCacheSink() override;

    // A write that fails or falls short (a full disk) sets error bit 0 with the system's error.
    // Frames are gathered and go to the files in large writes, so such an error may show only at
    // a later Write or at Finish.
    void Write(const sample_t* buffer, samplecount_t frames) override;
    // No frames follow: writes out what is gathered, the last (short) ".grf" record included, so
    // that the error flag is final. The sink does it itself when it goes.
    void Finish();

private:
    // Copies frames (at most the rest of the current block of 256 and of the ".aud" buffer) into
    // the buffer (none when the audio is no longer written) and takes their peaks and troughs.
    void TakeFrames(const sample_t* in, sample_t* out, samplecount_t frames);
    void WriteGrfFrame();
    void FlushAud();
    void FlushGrf();
    bool WriteAll(int fd, const void* data, size_t size);

    int audFile = -1;
    int grfFile = -1;
    int64_t idxGrf = 0;
    LArray<int32_t> grfMax;
    LArray<int32_t> grfMin;
    LSoundCacheItemHandle item;
    sampleposition_t* pLengthOut;
    // Records gathered before they go to ".grf" in one write.
    LArray<uint8_t> grfBuffer;
    size_t grfBuffered = 0;
    // Frames gathered before they go to ".aud" in one write.
    std::vector<sample_t> audBuffer;
    samplecount_t audBufferFrames = 0;
    samplecount_t audBuffered = 0;
    bool finished = false;
};

// Opens one of an item's working files for writing: created or emptied, read-write,
// close-on-exec, with a shared lock taken without waiting (a file someone else has locked is left
// as it was). -1 with errno in error when it cannot.
int LSoundCacheItemFileOpen(const char* path, int& error);

// Copies the whole source into the item, first checking that its drive has room for the ".aud"
// and 100 MiB more. A failure leaves none of the item's files behind.
lprresult_t LSoundCacheItemAdd(LProcessInterface& p, LSoundSource& source, const LSoundCacheItemHandle& item,
                               sampleposition_t& length);
