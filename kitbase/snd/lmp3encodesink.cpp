#include "kitbase/snd/lmp3encodesink.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/snd/lsourcetosink.h"
#include "kitbase/unix/lfileref.h"

namespace {

// sample_t full scale (0x7FFF0) to the encoder's float scale of 1.0.
const float kSampleToFloat = 1.0f / 524288.0f;

} // namespace

samplerate_t LMp3EncodeSinkDLL::ChooseOutputRate(int rate, const LMp3EncodeSettings& s)
{
    const int high = s.ConstantBitRate ? s.CBRBitRate : s.VBRMaxBitRate;
    const int low = s.ConstantBitRate ? s.CBRBitRate : s.VBRMinBitRate;
    if (rate < 32000 && high > 160)
        return 44100;
    int r = rate > 48000 ? 48000 : rate;
    if (low < 32 && r > 22050)
        r = 22050;
    // Each row works on what the rows above left.
    if (r >= 44101 && r <= 47999)
        r = 44100;
    if (r >= 32001 && r <= 44099)
        r = 44100;
    if (r >= 24001 && r <= 31999)
        r = 32000;
    if (r >= 22051 && r <= 23999)
        r = 22050;
    if (r >= 16001 && r <= 22049)
        r = 22050;
    if (r >= 11026 && r < 16000)
        r = 11025;
    if (r >= 8001 && r <= 11024)
        r = 11025;
    if (r < 8000)
        r = 8000;
    // The higher constant rates have no frames at the lowest sample rates.
    if (s.ConstantBitRate && s.CBRBitRate > 127 && r < 22050)
        r = 22050;
    return r;
}

LMp3EncodeSinkDLL::LMp3EncodeSinkDLL(const char* path, const LMp3EncodeSettings& settings, int rate,
                                     unsigned char channels)
    : LSoundSinkBase(rate, channels, -1)
{
    const LLameDLLInterface& lame = Encoder.Interface;
    if (!Encoder.IsUsable()) {
        Fail("Failed to initialize LAME mp3 encoder");
        return;
    }
    hLame = lame.lame_init();
    if (!hLame) {
        Fail("Failed to initialize LAME mp3 encoder");
        return;
    }
    if (nChans > 2) {
        LTRACEF("LMp3EncodeSinkDLL::LMp3EncodeSinkDLL - Changed to 2 channels from %d", (int)nChans);
        nChans = 2;
    }
    lame.lame_set_num_channels(hLame, nChans);

    int mode = nChans == 1 ? (int)LMP3_CHANNELMODE_MONO : (int)settings.ChannelMode;
    if (mode > LMP3_CHANNELMODE_MONO)
        mode = LMP3_CHANNELMODE_STEREO;
    if (mode == LMP3_CHANNELMODE_FORCEMS) {
        // The library keeps mid/side forcing only in joint stereo: with the mode left open it
        // drops the request and forced mid/side would be ordinary joint stereo.
        lame.lame_set_mode(hLame, LLAME_MODE_JOINT_STEREO);
        lame.lame_set_force_ms(hLame, 1);
    } else {
        lame.lame_set_force_ms(hLame, 0);
        lame.lame_set_mode(hLame, mode);
    }

    if (settings.ConstantBitRate) {
        lame.lame_set_VBR(hLame, LLAME_VBR_OFF);
        // The setting is per channel pair: one channel gets twice the rate.
        int bitRate = settings.CBRBitRate;
        if (mode == LMP3_CHANNELMODE_MONO)
            bitRate *= 2;
        lame.lame_set_compression_ratio(hLame, bitRate ? (float)(1411.2 / bitRate) : 0.0f);
        lame.lame_set_brate(hLame, bitRate);
        lame.lame_set_quality(hLame, settings.HighQuality ? 2 : 5);
        bConstantBitRate = true;
        bHighQuality = settings.HighQuality;
    } else {
        lame.lame_set_VBR(hLame, LLAME_VBR_DEFAULT);
        lame.lame_set_VBR_min_bitrate_kbps(hLame, settings.VBRMinBitRate);
        lame.lame_set_VBR_max_bitrate_kbps(hLame, settings.VBRMaxBitRate);
        lame.lame_set_VBR_q(hLame, settings.VBRQuality);
    }
    lame.lame_set_error_protection(hLame, settings.ErrorProtection ? 1 : 0);

    samplerate_t chosen = ChooseOutputRate(rate, settings);
    LTRACEF("Modify samplerate from %d to %d", rate, (int)chosen);
    SampleRate = chosen;
    lame.lame_set_in_samplerate(hLame, chosen);
    lame.lame_set_out_samplerate(hLame, chosen);
    // The output rate table keeps to rates and bit rates the encoder accepts.
    lame.lame_init_params(hLame);

    pOutput = new unsigned char[LMP3ENCODE_BUFFERBYTES];
    nOutputSize = LMP3ENCODE_BUFFERBYTES;
    pFloats = new float[2 * LS_MAXAUDBUF];
    if (path && path[0])
        snprintf(szPath, sizeof(szPath), "%s", path);
    // The file is only created (or an old one truncated) once the encoder is ready for it.
    fd = szPath[0] ? LFile::_OpenWrite(szPath, 1000) : -1;
    if (fd < 0) {
        const int error = szPath[0] ? errno : EINVAL;
        char text[LSTR + 128];
        snprintf(text, sizeof text, "LMp3EncodeSinkDLL::LMp3EncodeSinkDLL - Unable to open file %s", szPath);
        LFile::TraceWriteFailure(text, error);
        Fail(nullptr, error);
    }
}

void LMp3EncodeSinkDLL::Fail(const char* why, int systemError)
{
    if (why)
        LDEBUGF("LMp3EncodeSinkDLL::LMp3EncodeSinkDLL - %s", why);
    bFailed = true;
    SetError(systemError);
    if (hLame) {
        Encoder.Interface.lame_close(hLame);
        hLame = nullptr;
    }
}

void LMp3EncodeSinkDLL::WriteOutput(int32_t bytes)
{
    if (bytes <= 0 || fd < 0 || !szPath[0])
        return;
    LWriteFileRef file(fd);
    if (!file.Write(pOutput, (size_t)bytes)) {
        // A full disk: the file ends after the last whole block and the recording is reported.
        const int error = errno;
        char text[LSTR + 128];
        snprintf(text, sizeof text, "LMp3EncodeSinkDLL::Write Unable to write %d bytes to %s", (int)bytes, szPath);
        LFile::TraceWriteFailure(text, error);
        Fail(nullptr, error);
    }
}

void LMp3EncodeSinkDLL::Write(const sample_t* samples, samplecount_t frames)
{
    if (bFailed || frames <= 0)
        return;
    const LLameDLLInterface& lame = Encoder.Interface;
    int channels = lame.lame_get_num_channels(hLame);
    LASSERTFUNC(channels == 1 || channels == 2);
    if (frames > LS_MAXAUDBUF)
        frames = LS_MAXAUDBUF;
    // The interleaved entry point reads pairs: one channel stands twice.
    if (nChans == 1) {
        for (samplecount_t i = 0; i < frames; i++)
            pFloats[2 * i] = pFloats[2 * i + 1] = (float)samples[i] * kSampleToFloat;
    } else {
        for (samplecount_t i = 0; i < 2 * frames; i++)
            pFloats[i] = (float)samples[i] * kSampleToFloat;
    }
    nBytesEncoded = lame.lame_encode_buffer_interleaved_ieee_float(hLame, pFloats, (int)frames, pOutput, nOutputSize);
    if (nBytesEncoded < 0) {
        LTRACEF("LMp3EncodeSinkDLL::Write LameDLLMP3Encoder.EncodeFloatIEEEInterleaved failed, BytesEncoded=%d",
                (int)nBytesEncoded);
        return;
    }
    // No bytes yet is the encoder filling its frame: the samples are taken.
    WriteOutput(nBytesEncoded);
    SamplesWritten += frames;
}

namespace {

// The CRC-16 of the LAME tag (polynomial 0x8005, bits reflected, starting at 0).
uint16_t TagCrc(const uint8_t* bytes, size_t size, uint16_t crc = 0)
{
    for (size_t i = 0; i < size; i++) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; k++)
            crc = (crc & 1) ? (uint16_t)((crc >> 1) ^ 0xA001) : (uint16_t)(crc >> 1);
    }
    return crc;
}

void PutBig32(uint8_t* b, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[i] = (uint8_t)(v >> (24 - 8 * i));
}

const int kKbps[2][16] = {
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};

// Bytes of a Layer III frame from its header's bit rate index, or 0 when the header is none.
int FrameBytes(const uint8_t* h, int bitrateIndex)
{
    static const int kRates[3] = {44100, 48000, 32000};
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || (h[1] & 6) != 2 || ((h[1] >> 3) & 3) == 1)
        return 0;
    const int versionBits = (h[1] >> 3) & 3;
    const int sampling = (h[2] >> 2) & 3;
    if (sampling == 3)
        return 0;
    const bool mpeg1 = versionBits == 3;
    const int rate = kRates[sampling] >> (mpeg1 ? 0 : versionBits == 2 ? 1 : 2);
    // A row first: g++ 12's bounds check miscompiles a conditional inside a 2-D index.
    const int* kbps = kKbps[mpeg1 ? 0 : 1];
    const int perRate = mpeg1 ? 144 : 72;
    return perRate * kbps[bitrateIndex] * 1000 / rate;
}

} // namespace

bool LMp3EncodeSinkDLL::WriteOwnTagFrame()
{
    // The encoder makes no tag frame when its frames are too small to hold one (a constant rate
    // below 64 kb/s at 44,100 Hz, the lowest rates at 22,050 Hz): without one, readers take the
    // encoder's delay and padding as audio. A frame of a higher bit rate holds it; it goes
    // before the stream, into a copy of the file that replaces it once complete.
    const LLameDLLInterface& lame = Encoder.Interface;
    if (!lame.lame_get_frameNum || !lame.lame_get_encoder_delay || !lame.lame_get_encoder_padding) {
        LTRACEF("LMp3EncodeSinkDLL::WriteOwnTagFrame the encoder does not tell its frames, delay and padding");
        return false;
    }
    struct stat held;
    uint8_t first[4];
    if (fstat(fd, &held) != 0 || held.st_size < 4 || pread(fd, first, 4, 0) != 4) {
        LTRACEF("LMp3EncodeSinkDLL::WriteOwnTagFrame the stream's first header cannot be read");
        return false;
    }
    const bool mono = (first[3] >> 6) == 3;
    const bool mpeg1 = ((first[1] >> 3) & 3) == 3;
    const int sideInfo = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    // The header, the side information, then the Xing part (120 bytes) and the LAME part (36).
    const int needed = 4 + sideInfo + 156;
    int index = 1;
    while (index < 15 && FrameBytes(first, index) < needed)
        index++;
    const int size = index < 15 ? FrameBytes(first, index) : 0;
    if (size < needed) {
        LTRACEF("LMp3EncodeSinkDLL::WriteOwnTagFrame no frame of the stream's kind (%02x%02x%02x%02x) holds the tag",
                first[0], first[1], first[2], first[3]);
        return false;
    }

    std::vector<uint8_t> tag((size_t)size, 0);
    // The stream's header without its CRC or padding, at the tag's bit rate.
    tag[0] = 0xFF;
    tag[1] = (uint8_t)(first[1] | 1);
    tag[2] = (uint8_t)((index << 4) | (first[2] & 0x0C));
    tag[3] = first[3];
    uint8_t* xing = tag.data() + 4 + sideInfo;
    memcpy(xing, "Info", 4);
    PutBig32(xing + 4, 0x0F); // frames, bytes, table of contents, quality
    PutBig32(xing + 8, (uint32_t)lame.lame_get_frameNum(hLame));
    const uint64_t total = (uint64_t)held.st_size + (uint64_t)size;
    PutBig32(xing + 12, (uint32_t)total);
    // A constant rate: each percent of the time is that percent of the bytes.
    for (int i = 0; i < 100; i++)
        xing[16 + i] = (uint8_t)(i * 256 / 100);
    PutBig32(xing + 116, (uint32_t)(100 - 10 * 4 - (bHighQuality ? 2 : 5)));
    uint8_t* ext = xing + 120;
    char version[10] = "LAME3.100";
    if (lame.get_lame_short_version) {
        if (const char* v = lame.get_lame_short_version())
            snprintf(version + 4, 6, "%s", v);
    }
    memcpy(ext, version, 9);
    ext[9] = 1; // revision 0, constant bit rate
    const int* kbps = kKbps[mpeg1 ? 0 : 1];
    ext[20] = (uint8_t)kbps[first[2] >> 4];
    const int delay = lame.lame_get_encoder_delay(hLame);
    const int padding = lame.lame_get_encoder_padding(hLame);
    ext[21] = (uint8_t)(delay >> 4);
    ext[22] = (uint8_t)(((delay & 15) << 4) | ((padding >> 8) & 15));
    ext[23] = (uint8_t)padding;
    PutBig32(ext + 28, (uint32_t)total);

    // The copy: the tag frame, then the stream, with the stream's CRC into the tag.
    char copyPath[LSTR];
    if ((size_t)snprintf(copyPath, sizeof copyPath, "%s.tag", szPath) >= sizeof copyPath)
        return false;
    const int copy = open(copyPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (copy < 0) {
        LTRACEF("LMp3EncodeSinkDLL::WriteOwnTagFrame cannot create %s (%s)", copyPath, strerror(errno));
        return false;
    }
    bool ok = pwrite(copy, tag.data(), tag.size(), 0) == (ssize_t)tag.size();
    uint16_t musicCrc = 0;
    for (off_t at = 0; ok && at < held.st_size;) {
        const ssize_t n = pread(fd, pOutput, (size_t)nOutputSize, at);
        if (n <= 0) {
            ok = false;
            break;
        }
        musicCrc = TagCrc(pOutput, (size_t)n, musicCrc);
        ok = pwrite(copy, pOutput, (size_t)n, (off_t)size + at) == n;
        at += n;
    }
    ext[32] = (uint8_t)(musicCrc >> 8);
    ext[33] = (uint8_t)musicCrc;
    const uint16_t tagCrc = TagCrc(tag.data(), (size_t)(ext + 34 - tag.data()));
    ext[34] = (uint8_t)(tagCrc >> 8);
    ext[35] = (uint8_t)tagCrc;
    ok = ok && pwrite(copy, ext + 32, 4, (off_t)(ext + 32 - tag.data())) == 4 && fsync(copy) == 0;
    ok = close(copy) == 0 && ok;
    // The recording is replaced only by its complete copy.
    if (!ok || rename(copyPath, szPath) != 0) {
        LTRACEF("LMp3EncodeSinkDLL::WriteOwnTagFrame the copy of %s failed (%s); kept without the tag frame", szPath,
                strerror(errno));
        unlink(copyPath);
        return false;
    }
    return true;
}

void LMp3EncodeSinkDLL::WriteTagFrame()
{
    const LLameDLLInterface& lame = Encoder.Interface;
    if (bFailed || fd < 0 || !lame.lame_get_lametag_frame)
        return;
    size_t size = lame.lame_get_lametag_frame(hLame, pOutput, (size_t)nOutputSize);
    LTRACEF("LMp3EncodeSinkDLL::WriteTagFrame the encoder's tag frame: %zu bytes", size);
    if (size == 0 && bConstantBitRate) {
        WriteOwnTagFrame();
        return;
    }
    if (size == 0 || size > (size_t)nOutputSize)
        return;
    // The encoder reserved the frame as the first of the stream, which begins the file; only a
    // file that holds it whole gets it.
    struct stat held;
    if (fstat(fd, &held) != 0 || (uint64_t)held.st_size < size)
        return;
    ssize_t written = pwrite(fd, pOutput, size, 0);
    if (written != (ssize_t)size) {
        char text[LSTR + 128];
        snprintf(text, sizeof text, "LMp3EncodeSinkDLL::WriteTagFrame Unable to write the tag frame of %s", szPath);
        LFile::TraceWriteFailure(text, written < 0 ? errno : ENOSPC);
    }
}

LMp3EncodeSinkDLL::~LMp3EncodeSinkDLL()
{
    if (hLame) {
        if (!bFailed) {
            nBytesEncoded = Encoder.Interface.lame_encode_flush(hLame, pOutput, nOutputSize);
            WriteOutput(nBytesEncoded);
            // Without it the empty frame decodes as a frame of silence, and readers that size
            // a variable-rate stream from its first frame cut it short.
            WriteTagFrame();
        }
        if (hLame)
            Encoder.Interface.lame_close(hLame);
        hLame = nullptr;
    }
    LFileCloseHandle(fd);
    delete[] pOutput;
    delete[] pFloats;
}

LSoundSink OpenMp3Sink(const char* path, const LMp3EncodeSettings& settings, int rate, unsigned char channels)
{
    LTRACEF("LMP3EncodePipe::OpenMp3Sink");
    char folder[LSTR];
    LFile::_GetFolderFromPath(folder, path ? path : "");
    // Prove the folder writable with a file of our own: created exclusively (never an existing
    // file or a link), and only the one created here is deleted.
    char name[64];
    char probe[LSTR];
    int created = -1;
    int error = 0;
    for (int attempt = 0; attempt < 100 && created < 0; attempt++) {
        if (attempt == 0)
            snprintf(name, sizeof(name), "%zx__wt", (size_t)pthread_self());
        else
            snprintf(name, sizeof(name), "%zx__wt.%d", (size_t)pthread_self(), attempt);
        if (!LFile::_MakeFilePath(probe, folder, name, ""))
            break;
        created = open(probe, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        error = created < 0 ? errno : 0;
        if (created < 0 && error != EEXIST)
            break;
    }
    if (created < 0) {
        // The caller sees the error sink and decides what to tell.
        LTRACEF("LMP3EncodePipe::OpenMp3Sink - The folder %s cannot be written (%s)", folder, strerror(error));
        return LSoundSink::ErrorSink(44100, 1, error);
    }
    close(created);
    unlink(probe);
    LTRACEF("LMP3EncodePipe::~OpenMp3Sink");
    return LSoundSink(new LMp3EncodeSinkDLL(path, settings, rate, channels));
}

lprresult_t Process(LProcessInterface& p, LMp3EncodeSource& job)
{
    LPRSourceToSink copy;
    copy.szStatus = "Codificando mp3";
    copy.lssSource = job.lssSource;
    copy.lsnkSink = OpenMp3Sink(job.szMp3OutFilePath, job.Settings, job.lssSource.GetSampleRate(),
                                (unsigned char)job.lssSource.GetChannels());
    return Process(p, copy);
}
