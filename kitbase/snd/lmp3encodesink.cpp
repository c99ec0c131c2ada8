#include "kitbase/snd/lmp3encodesink.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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
        LDEBUGF("LMp3EncodeSinkDLL::LMp3EncodeSinkDLL - Unable to open file %s", szPath);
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
        LDEBUGF("LMp3EncodeSinkDLL::Write Unable to write %d bytes to %s", (int)bytes, szPath);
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

void LMp3EncodeSinkDLL::WriteTagFrame()
{
    const LLameDLLInterface& lame = Encoder.Interface;
    if (bFailed || fd < 0 || !lame.lame_get_lametag_frame)
        return;
    size_t size = lame.lame_get_lametag_frame(hLame, pOutput, (size_t)nOutputSize);
    if (size == 0 || size > (size_t)nOutputSize)
        return;
    // The encoder reserved the frame as the first of the stream, which begins the file; only a
    // file that holds it whole gets it.
    struct stat held;
    if (fstat(fd, &held) != 0 || (uint64_t)held.st_size < size)
        return;
    ssize_t written = pwrite(fd, pOutput, size, 0);
    if (written != (ssize_t)size)
        LDEBUGF("LMp3EncodeSinkDLL::WriteTagFrame Unable to write the tag frame of %s (%s)", szPath,
                written < 0 ? strerror(errno) : "short write");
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
