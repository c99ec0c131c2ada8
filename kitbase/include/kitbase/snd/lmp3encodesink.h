#pragma once
// MP3 files, written by handing interleaved float samples to the LAME encoder component and
// appending what it returns. OpenMp3Sink is the entry point; the sink's rate after opening is
// the encoder's output rate, which callers read back and feed.

#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/snd/llamedll.h"
#include "kitbase/snd/lmp3encodesettings.h"
#include "kitbase/snd/lsoundsink.h"
#include "kitbase/snd/lsoundsource.h"

#define LMP3ENCODE_BUFFERBYTES 32768

class LMp3EncodeSinkDLL : public LSoundSinkBase {
public:
    // Loads the encoder, sets its parameters and creates or truncates the file. A missing or
    // refused encoder, an encoder that will not start or a file that cannot be opened leaves the
    // sink failed, with its error flag set; the file is then only touched when it was opened.
    LMp3EncodeSinkDLL(const char* path, const LMp3EncodeSettings& settings, int rate, unsigned char channels);
    // Flushes the encoder into the file, writes the stream's tag frame over the empty frame the
    // encoder reserved at its start (or, when the encoder's frames were too small to reserve
    // one, before the stream in a copy that replaces the file), and closes both.
    ~LMp3EncodeSinkDLL() override;

    void Write(const sample_t* samples, samplecount_t frames) override;
    int GetFileDescriptor() const override { return fd; }

    // The output rate for a given input rate and settings.
    static samplerate_t ChooseOutputRate(int rate, const LMp3EncodeSettings& settings);

    LLameDLLMP3Encoder Encoder;
    lame_t hLame = nullptr;
    unsigned char* pOutput = nullptr;
    int32_t nOutputSize = 0;
    int32_t nBytesEncoded = 0;
    char szPath[LSTR] = {};
    bool bFailed = false;
    int fd = -1;

private:
    // Room for one block as float pairs.
    float* pFloats = nullptr;

    // systemError: the system's error behind the failure, when there is one.
    void Fail(const char* why, int systemError = 0);
    void WriteOutput(int32_t bytes);
    void WriteTagFrame();
    // A tag frame of our own before the stream, when the encoder made none; false when none
    // could be written (the file is then left as it was).
    bool WriteOwnTagFrame();

    // What the tag frame says of a constant-rate stream.
    bool bConstantBitRate = false;
    bool bHighQuality = false;
};

// The target folder is proved writable with a probe file first; when it is not, an error sink
// (44100 Hz, one channel) comes back.
LSoundSink OpenMp3Sink(const char* path, const LMp3EncodeSettings& settings, int rate, unsigned char channels);

// The encode job's data: a whole source into the MP3 file at szMp3OutFilePath.
struct LMp3EncodeSource {
    LSoundSource lssSource;
    const char* szMp3OutFilePath = nullptr;
    LMp3EncodeSettings Settings;
};

lprresult_t Process(LProcessInterface& p, LMp3EncodeSource& job);
