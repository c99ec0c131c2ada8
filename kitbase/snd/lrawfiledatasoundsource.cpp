/*
 * Plays uncompressed samples straight from a file, converting them to sample_t. The base class
 * tracks the position, the data's start and its end, while the template adds the stored sample
 * type, a buffer for one request and the conversion. Read hands that buffer to ReadRaw, which
 * turns whatever lies before the start or after the end into silence. Reads are sequential: the
 * file pointer stays where the last Seek or read left it.
 */
#include "kitbase/snd/lrawfiledatasoundsource.h"

#include <cstdlib>
#include <cstring>

#include "kitbase/gen/ldebug.h"

LRawFileDataSoundSourceBase::LRawFileDataSoundSourceBase(LReadFile& file, samplerate_t sampleRate,
                                                         chancount_t channels, sample_t peak,
                                                         uint64_t bytesPerSample, uint64_t dataLengthBytes)
    : LSoundSourceBase(sampleRate, channels, peak)
{
    // Takes the handle over from the caller's file; the destructor closes it.
    File.hFile = file.Detach();
    if (!File.IsValid()) {
        LDebug::Log("LRawFileDataSoundSourceBase::LRawFileDataSoundSourceBase File not opened", true);
        ErrorCode = LSOUNDSOURCE_ERROR_FILE;
    }
    // The file must already stand at the first byte of sample data, since later seeks count from
    // here.
    DataStart = File.IsValid() ? (int64_t)File.Tell64() : 0;
    BytesPerFrame = (uint64_t)channels * bytesPerSample;
    if (BytesPerFrame == 0) {
        LDebug::Log("LRawFileDataSoundSourceBase::LRawFileDataSoundSourceBase sizeofT or nChans == 0", true);
        ErrorCode = LSOUNDSOURCE_ERROR_FORMAT;
        // Any nonzero value will do: it keeps the divisions by BytesPerFrame valid once the error
        // is set.
        BytesPerFrame = 2;
    }
    sPosition = 0;
    // Lengths from this value up are taken as unknown. End = -1 then makes GetEndSample work from
    // the file's size.
    if (dataLengthBytes < 0xFFFFFF01ull)
        End = (sampleposition_t)(dataLengthBytes / BytesPerFrame);
    else {
        LDebug::Log("LRawFileDataSoundSourceBase::LRawFileDataSoundSourceBase File Length is Unspecified - use the length",
                    false);
        End = -1;
    }
}

LRawFileDataSoundSourceBase::~LRawFileDataSoundSourceBase() { LFileCloseHandle(File.hFile); }

sampleposition_t LRawFileDataSoundSourceBase::GetEndSample() const
{
    if (End >= 0)
        return End;
    if (!File.IsValid())
        return 0;
    uint64_t size = LFileRef(File).GetFileSizeBytes64();
    if (size <= (uint64_t)DataStart)
        return 0;
    // The size is asked for on each call, so the end follows a file that is still growing. An
    // incomplete last frame is dropped by the division.
    return (sampleposition_t)((size - (uint64_t)DataStart) / BytesPerFrame);
}

void LRawFileDataSoundSourceBase::Seek(sampleposition_t position)
{
    // Keeps the position as asked, even when negative or past the end, while the file pointer is
    // held within the data. After a seek to -100, the next read begins with 100 frames of silence.
    sPosition = position;
    if (!File.IsValid())
        return;
    uint64_t frame = 0;
    if (position > 0) {
        sampleposition_t end = GetEndSample();
        frame = (uint64_t)(position < end ? position : end);
    }
    File.Seek64((uint64_t)DataStart + frame * BytesPerFrame);
}

// Stored must have room for LS_MAXAUDBUF frames. Reading 300 frames from -100 with an end of 150
// gives 100 frames of silence, 150 from the file and 50 of silence again.
void LRawFileDataSoundSourceBase::ReadRaw(sample_t* out, samplecount_t frames, void* stored,
                                          void (*convert)(sample_t*, const void*, samplecount_t))
{
    if (frames > LS_MAXAUDBUF) {
        LDebug::LogAssert("Samples <= LS_MAXAUDBUF", "LRawFileDataSoundSource::Read", __FILE__, __LINE__);
        frames = LS_MAXAUDBUF; // the buffer holds no more; the caller's rest stays untouched
    }
    if (frames < 0) {
        LDebug::LogAssert("Samples >= 0", "LRawFileDataSoundSource::Read", __FILE__, __LINE__);
        return;
    }
    sampleposition_t old = sPosition;
    sampleposition_t next = old + frames;
    // Moves by the full request whatever the file delivers, so the position keeps running past the
    // end.
    sPosition = next;
    if (next <= 0) {
        ClearAudioBuffer(out, frames, nChans);
        return;
    }
    if (old < 0) {
        // The silence before the start, then the data from its first frame.
        ClearAudioBuffer(out, -old, nChans);
        out += -old * nChans;
        if (File.IsValid())
            File.Seek64((uint64_t)DataStart);
    }
    sampleposition_t from = old < 0 ? 0 : old;
    samplecount_t wanted = next - from;
    samplecount_t toRead = wanted;
    // Stops at the known end, so that whatever follows the sample data in the file isn't played as
    // sound.
    if (End >= 0 && End < next)
        toRead = End - from > 0 ? End - from : 0;

    size_t got = 0;
    if (toRead > 0)
        got = File._Read(stored, (size_t)(toRead * BytesPerFrame));
    // The stored bytes per sample: bytes per frame over the channels.
    size_t bytesPerSample = (size_t)(BytesPerFrame / nChans);
    // Counts single samples, not frames, so a read that breaks off inside a frame still keeps the
    // channels it got.
    samplecount_t samplesGot = bytesPerSample ? (samplecount_t)(got / bytesPerSample) : 0;
    if (samplesGot > 0)
        convert(out, stored, samplesGot);
    // A partial frame counts as read; its missing samples are silence like the rest.
    samplecount_t total = wanted * nChans;
    if (samplesGot < total)
        memset(out + samplesGot, 0, (size_t)(total - samplesGot) * sizeof(sample_t));
}

template <class F>
LRawFileDataSoundSource<F>::LRawFileDataSoundSource(LReadFile& file, samplerate_t sampleRate, chancount_t channels,
                                                    sample_t peak, uint64_t dataLengthBytes)
    : LRawFileDataSoundSourceBase(file, sampleRate, channels, peak, sizeof(F), dataLengthBytes)
{
    LDebug::Log("LRawFileDataSoundSource<T>::LRawFileDataSoundSource", false);
    // Holds one full request, matching the limit ReadRaw puts on frames.
    pBuffer = (F*)calloc((size_t)nChans * LS_MAXAUDBUF, sizeof(F));
}

template <class F>
LRawFileDataSoundSource<F>::~LRawFileDataSoundSource()
{
    LDebug::Log("LRawFileDataSoundSource<T>::~LRawFileDataSoundSource", false);
    free(pBuffer);
}

template <class F>
void LRawFileDataSoundSource<F>::Read(sample_t* buffer, samplecount_t frames)
{
    // Without the buffer the source plays silence, but the position still advances so that
    // playback can reach its end.
    if (!pBuffer) {
        ClearAudioBuffer(buffer, frames, nChans);
        sPosition += frames;
        return;
    }
    // The lambda captures nothing, which is what lets it pass as a plain function pointer.
    ReadRaw(buffer, frames, pBuffer, [](sample_t* out, const void* in, samplecount_t count) {
        ConvertSamplesIn<F>(out, (const F*)in, count);
    });
}

// The template's bodies are in this source file, so a sample type can be used elsewhere only if it
// is instantiated here.
template class LRawFileDataSoundSource<LSFS8>;
template class LRawFileDataSoundSource<LSF16>;
template class LRawFileDataSoundSource<LSFBE16>;
template class LRawFileDataSoundSource<LSFLE24>;
template class LRawFileDataSoundSource<LSFBE24>;
template class LRawFileDataSoundSource<LSF32>;
template class LRawFileDataSoundSource<LSFBE32>;
template class LRawFileDataSoundSource<LSFFRE32>;
template class LRawFileDataSoundSource<LSFFRE64>;
template class LRawFileDataSoundSource<LSFALAW>;
template class LRawFileDataSoundSource<LSFULAW>;
