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
    void Write(const sample_t* buffer, samplecount_t frames) override;

private:
    void WriteGrfFrame();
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
};

// Copies the whole source into the item, first checking that its drive has room for the ".aud"
// and 100 MiB more. A failure leaves none of the item's files behind.
lprresult_t LSoundCacheItemAdd(LProcessInterface& p, LSoundSource& source, const LSoundCacheItemHandle& item,
                               sampleposition_t& length);
