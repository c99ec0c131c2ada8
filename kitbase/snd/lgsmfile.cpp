/*
 * Converts between mono samples and GSM frames on disk, either as bare frames or as two-frame
 * blocks inside a WAVE file. On the reading side LGSMSourceBase handles position, silence and
 * block buffering, and its subclasses supply the length and the unpacking of one block. On the
 * writing side each sink gathers samples in Pending until a block is full, then encodes and writes
 * it. Coder and decoder carry state between frames, so blocks must pass through in order. A sink's
 * file is complete only after its destructor has written the padded last block and, for WAVE, the
 * final sizes.
 */
#include "kitbase/snd/lgsmfile.h"

#include <cerrno>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/snd/lwaveheader.h"

namespace {
// Gives the log a printable text when the path is null.
const char* PathText(const char* path) { return path ? path : "!!! NULL !!!"; }
} // namespace

// ---- Sources

LGSMSourceBase::LGSMSourceBase(samplerate_t sampleRate, int blockSamples, int blockBytes)
    : LSoundSourceBase(sampleRate, 1, 0xFFFE0), BlockSamples(blockSamples), BlockBytes(blockBytes),
      NextIndex(blockSamples)
{
}

// Closes the handle that the subclass constructors detached from their local file object into
// File.
LGSMSourceBase::~LGSMSourceBase() { LFileCloseHandle(File.hFile); }

// Moves one block from disk through Bytes into Block and marks all of it unread. The file must
// already stand at the start of a block.
void LGSMSourceBase::DecodeNextBlock()
{
    // A failed or short read decodes whatever the byte buffer holds, as the stream would.
    File._Read(Bytes, (size_t)BlockBytes);
    UnpackAndDecode();
    NextIndex = 0;
}

// Fills the request from up to three stretches: zeros before position 0, decoded samples up to
// End, zeros after it. With 160-sample blocks, a read of 300 at position -100 gives 100 zeros, the
// whole first block and 40 samples of the second.
void LGSMSourceBase::Read(sample_t* out, samplecount_t frames)
{
    if (frames <= 0)
        return;
    sampleposition_t p = Position;
    // Advances by the full request, even where only silence is delivered, so the position keeps
    // step with what the caller received.
    Position += frames;
    sampleposition_t end = End;
    samplecount_t i = 0;
    if (p < 0) {
        samplecount_t z = -p < frames ? -p : frames;
        memset(out, 0, (size_t)z * sizeof(sample_t));
        i = z;
        p = 0;
    }
    while (i < frames && p < end) {
        // NextIndex equal to BlockSamples means that nothing decoded is left. The constructor and
        // Seek set it so to force a fresh block here.
        if (NextIndex >= BlockSamples)
            DecodeNextBlock();
        samplecount_t n = BlockSamples - NextIndex;
        if (n > frames - i)
            n = frames - i;
        // The third limit on the piece, after the rest of the block and the rest of the request:
        // nothing at or beyond End is copied.
        if (n > end - p)
            n = end - p;
        memcpy(out + i, Block + NextIndex, (size_t)n * sizeof(sample_t));
        NextIndex += (int)n;
        i += n;
        p += n;
    }
    if (i < frames)
        memset(out + i, 0, (size_t)(frames - i) * sizeof(sample_t));
}

// Goes to the block that holds the position and skips into it. With 65-byte blocks of 320 samples,
// position 1000 lies in block 3: the file goes to DataStart + 195, that block is decoded, and
// NextIndex becomes 40.
void LGSMSourceBase::Seek(sampleposition_t position)
{
    // The old decoder's state belongs to the frames before the jump and would colour the new ones,
    // so decoding starts afresh.
    Decoder = LGSMDecoder();
    NextIndex = BlockSamples;
    Position = position;
    if (!File.IsValid())
        return;
    // A negative position also puts the file at the first block. Read supplies the silence up to 0
    // and then decodes from there.
    if (position <= 0) {
        File.Seek64((uint64_t)DataStart);
    } else if (position <= End) {
        File.Seek64((uint64_t)DataStart + (uint64_t)(position / BlockSamples) * (uint64_t)BlockBytes);
        DecodeNextBlock();
        NextIndex = (int)(position % BlockSamples);
    } else {
        File.Seek64((uint64_t)DataStart + (uint64_t)(End / BlockSamples) * (uint64_t)BlockBytes);
    }
}

LSoundSource LGSMFile::OpenSource(const char* path) { return LSoundSource(new LGSMFileSource(path)); }

// Bare frames have no header, so the length comes from the file size. Ten whole frames and a few
// stray bytes give 1600 samples; the incomplete frame is not counted.
LGSMFileSource::LGSMFileSource(const char* path) : LGSMSourceBase(8000, LGSM_FRAMESAMPLES, LGSM_FRAMEBYTES)
{
    LReadFile file;
    if (!path || !file.Open(path, LFILESHARING_NONE)) {
        // A file gone or refused is the disk's answer: the error source says so.
        LDebug::Log("LGSMFileSource::LGSMFileSource Unable to open file: ", PathText(path), !path);
        ErrorCode = LSOUNDSOURCE_ERROR_FILE;
    }
    // Runs after a failed open too. File is then invalid and End is 0, so Read delivers only
    // zeros.
    File.hFile = file.Detach();
    End = File.IsValid() ? (sampleposition_t)(File.GetFileSizeBytes64() / LGSM_FRAMEBYTES) * LGSM_FRAMESAMPLES : 0;
}

void LGSMFileSource::UnpackAndDecode()
{
    LGSMFrame frame;
    frame.DecodeNormal(Bytes);
    Decoder.DecodeFrame(frame, Block);
}

// Takes the open file over from the caller, which must have left it at the first byte of sound
// data: that offset becomes DataStart, the base of each later seek.
LGSMWaveSource::LGSMWaveSource(LReadFile& file, unsigned int dataBytes, int sampleRate)
    : LGSMSourceBase(sampleRate, LGSM_WAVEBLOCKSAMPLES, LGSM_WAVEBLOCKBYTES)
{
    LDebug::Log("LGSMWaveSource::LGSMWaveSource", false);
    File.hFile = file.Detach();
    if (!File.IsValid())
        ErrorCode = LSOUNDSOURCE_ERROR_FILE;
    DataStart = File.IsValid() ? (int64_t)File.Tell64() : 0;
    uint64_t bytes = dataBytes;
    // A header whose size was never filled in says nothing about the length, so everything from
    // DataStart to the end of the file counts. A file of 65048 bytes with data at 48 gives 65000
    // bytes, 1000 blocks, 320000 samples.
    if (dataBytes >= LWAVE_SIZE_UNSPECIFIED) {
        uint64_t size = File.IsValid() ? File.GetFileSizeBytes64() : 0;
        bytes = size > (uint64_t)DataStart ? size - (uint64_t)DataStart : 0;
    }
    End = (sampleposition_t)(bytes / LGSM_WAVEBLOCKBYTES) * LGSM_WAVEBLOCKSAMPLES;
}

// Two frames share 65 bytes, 32 and a half each, which is why the second is unpacked from byte 32
// and not 33. Both go through the same decoder, first half first.
void LGSMWaveSource::UnpackAndDecode()
{
    LGSMFrame frame;
    frame.DecodeWave1(Bytes);
    Decoder.DecodeFrame(frame, Block);
    frame.DecodeWave2(Bytes + 32);
    Decoder.DecodeFrame(frame, Block + LGSM_FRAMESAMPLES);
}

// ---- Sinks

LGSMFileSink::LGSMFileSink(const char* path) : LSoundSinkBase(8000, 1, -1)
{
    LDebug::Log("LGSMFileSink::LGSMFileSink", false);
    LWriteFile file;
    if (!path || !file.Open(path, LFILESHARING_SHARED)) {
        // Taken before the log call, which could change errno. A null path never reached the
        // system, so it gets EINVAL.
        const int error = path ? errno : EINVAL;
        LDebug::Log("LGSMFileSink::LGSMFileSink unable to open file: ", PathText(path), !path);
        SetError(error);
    }
    File.hFile = file.Detach();
}

void LGSMFileSink::WriteBlock(const sample_t* samples)
{
    LGSMFrame frame;
    Encoder.EncodeFrame(samples, frame);
    unsigned char bytes[LGSM_FRAMEBYTES];
    frame.EncodeNormal(bytes);
    // A failed write (a full disk) is reported through the error flag; the file keeps its whole
    // frames.
    if (File.IsValid() && !File.Write(bytes, sizeof bytes)) {
        const int error = errno;
        LFile::TraceWriteFailure("LGSMFileSink::Write write failed", error);
        SetError(error);
    }
}

// Whole blocks are encoded straight from the caller's buffer, but only while Pending is empty, or
// samples would change order. With 100 pending, a write of 250 uses 60 to fill Pending, encodes
// 160 directly and keeps 30.
void LGSMFileSink::Write(const sample_t* buffer, samplecount_t frames)
{
    if (frames <= 0)
        return;
    SamplesWritten += frames;
    samplecount_t i = 0;
    while (i < frames) {
        if (PendingCount == 0 && frames - i >= LGSM_FRAMESAMPLES) {
            WriteBlock(buffer + i);
            i += LGSM_FRAMESAMPLES;
            continue;
        }
        samplecount_t n = LGSM_FRAMESAMPLES - PendingCount;
        if (n > frames - i)
            n = frames - i;
        memcpy(Pending + PendingCount, buffer + i, (size_t)n * sizeof(sample_t));
        PendingCount += (int)n;
        i += n;
        if (PendingCount == LGSM_FRAMESAMPLES) {
            WriteBlock(Pending);
            PendingCount = 0;
        }
    }
}

LGSMFileSink::~LGSMFileSink()
{
    // The last samples may not fill a frame. They are padded with silence and written before the
    // handle is closed.
    if (PendingCount > 0) {
        memset(Pending + PendingCount, 0, (size_t)(LGSM_FRAMESAMPLES - PendingCount) * sizeof(sample_t));
        WriteBlock(Pending);
    }
    LDebug::Log("LGSMFileSink::~LGSMFileSink", false);
    LFileCloseHandle(File.hFile);
}

LGSMWaveSink::LGSMWaveSink(const char* path, int sampleRate) : LSoundSinkBase(sampleRate, 1, -1)
{
    LWriteFile file;
    if (!path || !file.Open(path, LFILESHARING_SHARED)) {
        LDebug::Log("LGSMWaveSink::LGSMWaveSink unable to open file: ", PathText(path), false);
        SetError();
        return;
    }
    File.hFile = file.Detach();
    // Reserves the header's place in front of the data with sizes not yet known. The two values
    // differ by 40, as the real ones will.
    WriteHeader(0xFFFFFFFFu, 0xFFFFFFD7u);
}

void LGSMWaveSink::WriteHeader(uint32_t riffSize, uint32_t dataSize)
{
    LWaveHeaderGSM h;
    LWaveSetId(h.riff, "RIFF");
    h.riffSize = riffSize;
    LWaveSetId(h.wave, "WAVE");
    LWaveSetId(h.fmt.id, "fmt ");
    // 20 bytes: the basic 16, then extraSize and samplesPerBlock with two each. The extraSize of 2
    // counts samplesPerBlock.
    h.fmt.size = 20;
    h.format.formatTag = 49;
    h.format.channels = 1;
    h.format.sampleRate = (uint32_t)SampleRate;
    // Multiplies before dividing to keep precision: 8000 samples a second give 8000 * 65 / 320 =
    // 1625 bytes.
    h.format.bytesPerSecond = (uint32_t)SampleRate * 65 / 320;
    h.format.blockAlign = 65;
    h.format.bitsPerSample = 0;
    h.format.extraSize = 2;
    h.samplesPerBlock = 320;
    LWaveSetId(h.data.id, "data");
    h.data.size = dataSize;
    if (!File.Write(&h, sizeof h)) {
        const int error = errno;
        LFile::TraceWriteFailure("LGSMWaveSink::WriteHeader write failed", error);
        SetError(error);
    }
}

void LGSMWaveSink::WriteBlock(const sample_t* samples)
{
    LGSMFrame first, second;
    Encoder.EncodeFrame(samples, first);
    Encoder.EncodeFrame(samples + LGSM_FRAMESAMPLES, second);
    unsigned char block[LGSM_WAVEBLOCKBYTES];
    first.EncodeWave1(block);
    second.EncodeWave2(block + 32);
    if (!File.IsValid())
        return;
    // Only what reached the disk is counted, so the sizes at close claim no lost block.
    if (File.Write(block, sizeof block))
        DataBytes += LGSM_WAVEBLOCKBYTES;
    else {
        const int error = errno;
        LFile::TraceWriteFailure("LGSMWaveSink::Write write failed", error);
        SetError(error);
    }
}

// Works as LGSMFileSink::Write does, with blocks of two frames. SamplesWritten counts what was
// handed in, while DataBytes grows only in WriteBlock.
void LGSMWaveSink::Write(const sample_t* buffer, samplecount_t frames)
{
    if (frames <= 0)
        return;
    SamplesWritten += frames;
    samplecount_t i = 0;
    while (i < frames) {
        if (PendingCount == 0 && frames - i >= LGSM_WAVEBLOCKSAMPLES) {
            WriteBlock(buffer + i);
            i += LGSM_WAVEBLOCKSAMPLES;
            continue;
        }
        samplecount_t n = LGSM_WAVEBLOCKSAMPLES - PendingCount;
        if (n > frames - i)
            n = frames - i;
        memcpy(Pending + PendingCount, buffer + i, (size_t)n * sizeof(sample_t));
        PendingCount += (int)n;
        i += n;
        if (PendingCount == LGSM_WAVEBLOCKSAMPLES) {
            WriteBlock(Pending);
            PendingCount = 0;
        }
    }
}

LGSMWaveSink::~LGSMWaveSink()
{
    // Comes before the sizes are worked out, because this last block still adds to DataBytes.
    if (PendingCount > 0) {
        memset(Pending + PendingCount, 0, (size_t)(LGSM_WAVEBLOCKSAMPLES - PendingCount) * sizeof(sample_t));
        WriteBlock(Pending);
    }
    if (File.IsValid()) {
        // RIFF chunks are padded to an even length. Blocks have 65 bytes, so an odd number of
        // them, such as 3 with 195 bytes, needs one more byte, which the data size leaves out.
        if (DataBytes & 1) {
            unsigned char pad = 0;
            File.Write(&pad, 1);
        }
        uint32_t data = (uint32_t)DataBytes;
        // The new header is as long as the first and covers it exactly. The 40 bytes added are
        // those between the RIFF size field and the data: 4 for "WAVE", 8 + 20 for the format and
        // 8 for the data chunk's head.
        if (File.Seek64(0))
            WriteHeader(data + 40, data);
    }
    LFileCloseHandle(File.hFile);
}
