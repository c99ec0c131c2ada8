/*
 * Opens AIFF and AIFC audio files and hands back a sound source that decodes their samples.
 * LAifFile::OpenSource opens the file and has AIFFOpenHeader walk the chunks, which leaves the
 * format fields in native byte order and the file at the first sample byte. It then turns the
 * ten-byte rate into an integer, works out the length of the sound data and picks a raw reader by
 * form type, compression type and sample size. Failures found on the way come back as an error
 * source that carries a code.
 */
#include "kitbase/snd/laiffile.h"

#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/snd/lrawfiledatasoundsource.h"

namespace {

// Multi-byte fields in the file are big-endian. The swap is unconditional, so this code counts on
// a little-endian host.
int32_t Be32(int32_t v) { return (int32_t)__builtin_bswap32((uint32_t)v); }
int16_t Be16(int16_t v) { return (int16_t)__builtin_bswap16((uint16_t)v); }

// Compares exactly four bytes, since the stored identifiers have no terminating zero.
bool Is(const char* stored, const char* id) { return memcmp(stored, id, 4) == 0; }

// A reader that refused its format (rate 0, no channels) gives way to the error source.
LSoundSource Opened(LSoundSourceBase* reader)
{
    LSoundSource source(reader);
    if (source.Error())
        return LSoundSource::ErrorSource(source.GetErrorCode());
    return source;
}

} // namespace

// Reads chunk headers from the current position until one has the wanted id. On success the file
// stands at the first byte of the chunk's body and ckSize is in native order. A match is returned
// before the sign of its size is looked at, so callers must cope with a negative ckSize.
bool AIFFFindChunk(LReadFile& file, AiffCHUNKHeader* chunk, uint32_t id)
{
    while (true) {
        if (file._Read(chunk, sizeof *chunk) < sizeof *chunk) {
            LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false,
                                       "End of file reached before chunk found. File may be corrupt.");
            return false;
        }
        chunk->ckSize = Be32(chunk->ckSize);
        if (AiffChunkId(chunk->ckID) == id)
            return true;
        if (chunk->ckSize < 0) {
            LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "pChunk->ckSize < 0. Invalid chunk size.");
            return false;
        }
        // Chunk bodies are padded to an even length and the pad byte is not counted in ckSize: a
        // size of 5 skips 6 bytes. Without this the next header would be read one byte off.
        file.SeekOffset64((int64_t)chunk->ckSize + (chunk->ckSize & 1));
    }
}

// Returns 0, or an error code at the first check that fails. The byte swaps come last, so after an
// error the COMM and SSND fields may be zero or still big-endian.
uint8_t AIFFOpenHeader(LReadFile& file, AiffFormHeader& form, AiffCOMMHeader& comm, AiffSSNDHeader& ssnd)
{
    // Zeroed first because a plain AIFF fills just 18 bytes of the COMM fields, and a short SSND
    // read can leave offset and blockSize unwritten.
    memset(&comm, 0, sizeof comm);
    memset(&ssnd, 0, sizeof ssnd);
    if (!file.IsValid() || file._Read(&form, sizeof form) < sizeof form) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Unable to read the first 12 bytes so failed");
        return file.IsValid() ? LSOUNDSOURCE_ERROR_FORMAT : LSOUNDSOURCE_ERROR_FILE;
    }
    if (!Is(form.ckID, "FORM")) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "FORM header not found");
        return LSOUNDSOURCE_ERROR_FORMAT;
    }
    bool aifc = Is(form.formType, "AIFC");
    if (!aifc && !Is(form.formType, "AIFF")) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "AIFF header not found");
        return LSOUNDSOURCE_ERROR_FORMAT;
    }
    if (!AIFFFindChunk(file, &comm.header, AiffChunkId("COMM"))) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "COMM header not found");
        return LSOUNDSOURCE_ERROR_FORMAT;
    }
    int32_t size = comm.header.ckSize;
    int32_t take = size;
    if (!aifc && take > 18)
        take = 18;
    // An AIFC COMM chunk is read whole, straight into comm from numChannels on, because the
    // compression type follows the 18 common bytes. This limit bounds how much memory a size taken
    // from the file can overwrite.
    if (aifc && size >= 283) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "COMM chunk size is invalid");
        return LSOUNDSOURCE_ERROR_FORMAT;
    }
    // The test on take also stops a negative chunk size before the cast to size_t would make it
    // huge.
    if (take < 18 || file._Read(&comm.numChannels, (size_t)take) < 18) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "COMM header does not contain 18 bytes");
        return LSOUNDSOURCE_ERROR_FORMAT;
    }
    // The chunks may come in any order: the sound data is looked for from the first chunk on.
    file.Seek64(sizeof form);
    if (!AIFFFindChunk(file, &ssnd.header, AiffChunkId("SSND"))) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "SSND header not found");
        return LSOUNDSOURCE_ERROR_FORMAT;
    }
    if (file._Read(&ssnd.offset, 8) < 8)
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "SSND offset and block size could not be read");
    comm.numChannels = Be16(comm.numChannels);
    comm.numSampleFrames = __builtin_bswap32(comm.numSampleFrames);
    comm.sampleSize = Be16(comm.sampleSize);
    ssnd.offset = __builtin_bswap32(ssnd.offset);
    ssnd.blockSize = __builtin_bswap32(ssnd.blockSize);
    // The samples begin offset bytes behind the block-size field; the chunk size counts them.
    if (ssnd.offset > 0)
        file.SeekOffset64(ssnd.offset);
    return 0;
}

// Converts an 80-bit extended float to a whole number from the low exponent byte and the top 32
// mantissa bits. For 44100 the bytes start 40 0E AC 44: the shift is 30 - 14 = 16, and 0xAC440000
// >> 16 is 0xAC44 = 44100. The last bit shifted out rounds the result.
samplerate_t AIFFSampleRate(const uint8_t rate[10])
{
    uint32_t top = (uint32_t)rate[2] << 24 | (uint32_t)rate[3] << 16 | (uint32_t)rate[4] << 8 | rate[5];
    unsigned shift = (unsigned)(uint8_t)(30 - rate[1]);
    // A shift of 0 has no bit below the result to round with; shift - 1 would wrap.
    if (shift == 0)
        return (samplerate_t)top;
    // Values too small, or exponents that wrap past 30, end here as 0, which OpenSource refuses as
    // a rate.
    if (shift >= 33)
        return 0;
    uint64_t v = top;
    return (samplerate_t)((v >> shift) + ((v >> (shift - 1)) & 1));
}

LSoundSource LAifFile::OpenSource(const char* path)
{
    LDebug::Log("LAifFile::OpenSource ", path ? path : "!!! NULL !!!", false);
    LReadFile file;
    if (!path || !file.Open(path, LFILESHARING_NONE)) {
        LDebug::Log("LAifFile::OpenSource Unable to open file: ", path ? path : "!!! NULL !!!", false);
        return LSoundSource::ErrorSource(LSOUNDSOURCE_ERROR_FILE);
    }
    AiffFormHeader form;
    AiffCOMMHeader comm;
    AiffSSNDHeader ssnd;
    uint8_t code = AIFFOpenHeader(file, form, comm, ssnd);
    if (code != 0)
        return LSoundSource::ErrorSource(code);

    samplerate_t rate = AIFFSampleRate(comm.sampleRate);
    chancount_t channels = (chancount_t)(comm.numChannels & 0xFF);
    // A rate or a channel count no sound has is the file's fault, said here rather than by the
    // reader, which takes it for the program's.
    if (rate <= 0 || channels == 0) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "the file's rate (%d) or channels (%d) are invalid",
                                   (int)rate, (int)comm.numChannels);
        return LSoundSource::ErrorSource(LSOUNDSOURCE_ERROR_FORMAT);
    }
    // ckSize counts the 8 bytes of offset and blockSize and the skipped offset as well: a size of
    // 1008 with offset 0 leaves 1000 bytes of samples. A negative result becomes 0.
    int64_t sound = (int64_t)ssnd.header.ckSize - 8 - ssnd.offset;
    uint64_t length = sound > 0 ? (uint64_t)sound : 0;

    const char* type = comm.compressionType;
    bool aifc = Is(form.formType, "AIFC");
    // Plain AIFF has no compression type and is big-endian by definition, so what follows this
    // integer branch is reached by AIFC files alone.
    bool bigEndian = !aifc || Is(type, "NONE") || Is(type, "twos");
    bool littleEndian = aifc && Is(type, "sowt");
    if (bigEndian || littleEndian) {
        switch (comm.sampleSize) {
        // Single bytes have no byte order, so both orders share this reader.
        case 8: return Opened(new LRawFileDataSoundSource<LSFS8>(file, rate, channels, 0x7FFF0, length));
        case 16:
            if (bigEndian)
                return Opened(new LRawFileDataSoundSource<LSFBE16>(file, rate, channels, 0x7FFF0, length));
            return Opened(new LRawFileDataSoundSource<LSF16>(file, rate, channels, 0x7FFF0, length));
        case 24:
            if (bigEndian)
                return Opened(new LRawFileDataSoundSource<LSFBE24>(file, rate, channels, 0x7FFF0, length));
            return Opened(new LRawFileDataSoundSource<LSFLE24>(file, rate, channels, 0x7FFF0, length));
        case 32:
            if (bigEndian)
                return Opened(new LRawFileDataSoundSource<LSFBE32>(file, rate, channels, 0x7FFF0, length));
            return Opened(new LRawFileDataSoundSource<LSF32>(file, rate, channels, 0x7FFF0, length));
        }
        LDebug::Log("LAifFile::OpenSource sample size not supported: ", (int)comm.sampleSize, false);
        return LSoundSource::ErrorSource(LSOUNDSOURCE_ERROR_NOTDECODED);
    }
    // The float and companded types are chosen by compression type alone; sampleSize is not
    // consulted.
    if (Is(type, "fl32") || Is(type, "FL32"))
        return Opened(new LRawFileDataSoundSource<LSFFRE32>(file, rate, channels, 0x1000A8, length));
    if (Is(type, "fl64") || Is(type, "FL64"))
        return Opened(new LRawFileDataSoundSource<LSFFRE64>(file, rate, channels, 0x7FFF0, length));
    if (Is(type, "alaw") || Is(type, "ALAW"))
        return Opened(new LRawFileDataSoundSource<LSFALAW>(file, rate, channels, 0x7E000, length));
    if (Is(type, "ulaw") || Is(type, "ULAW"))
        return Opened(new LRawFileDataSoundSource<LSFULAW>(file, rate, channels, 0x7E000, length));
    LDebug::Log("LAifFile::OpenSource compression type not supported", false);
    return LSoundSource::ErrorSource(LSOUNDSOURCE_ERROR_NOTDECODED);
}
