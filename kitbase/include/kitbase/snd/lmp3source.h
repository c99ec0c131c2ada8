#pragma once
// The MP3 source: reads an MPEG-1, MPEG-2 or MPEG-2.5 Layer III stream as sample_t frames.
//
// When it is built it analyses the opening frames (Xing, Info, VBRI and LAME tags, constant or
// variable bit rate, the number of frames, where the audio starts) and hides the decoder's delay
// of 529 samples and, when asked, the encoder delay and padding that a LAME tag records: position
// 0 is the first sample the encoder was given, and the end is its last. Reading delivers silence
// before position 0 and at and after the end.
//
// Frames are decoded one at a time by DecodeFrame, into the frame buffer or straight into the
// caller's buffer: Layer III side information, the bit reservoir, scale factors, Huffman data,
// requantisation, stereo processing and alias reduction (the bitstream to spectra), then the
// inverse MDCT and the polyphase filter bank (spectra to samples). Samples are sample_t with 2^19
// for a decoded amplitude of 1.0 and are not clamped (the source's peak is 0x200000). Decoding
// a frame allocates nothing.
//
// A source is used by one thread at a time. One whose error code is set (3: no usable MP3 header
// or one that cannot be decoded; 4: the file cannot be opened) reads silence, never moves and
// has position and end 0.

#include <cstdint>
#include <memory>

#include "kitbase/snd/lmp3framecache.h"
#include "kitbase/snd/lmp3header.h"
#include "kitbase/snd/lmp3lookuptables.h"
#include "kitbase/snd/lmp3polyphasesynth.h"
#include "kitbase/snd/lmp3readfile.h"
#include "kitbase/snd/lmp3shareddata.h"
#include "kitbase/snd/lsoundsource.h"

typedef sample_t mp3output_t;

// Samples by which the decoder's output lags the encoder's input.
#define LMP3_DECODER_DELAY 529

class LMP3File {
public:
    // An LMP3Source over the file with trimming on; never an error object of another class: a
    // failure is the source's own error code, 4 when the file cannot be opened or read, 3 when
    // it holds no usable MP3 header.
    static LSoundSource OpenSource(const char* path, bool bPreCache);
    // The length OpenSource(path, false) gives the file, without decoding any audio: the same
    // analysis of the opening frames and the same walk over the first frames (their headers, side
    // information and main data), so the end sample and the rate are exactly the source's (0 and
    // 44,100 for a file the source cannot read). For lists that show many files' lengths: it
    // traces the path and the errors it meets, not the analysis step by step.
    static void ReadLength(const char* path, sampleposition_t& endSample, samplerate_t& sampleRate);
};

// What a LAME tag says of the encoding; traced, not used in decoding.
struct LMP3LameInfo {
    uint8_t uVBRQuality = 0;
    uint8_t uQuality = 0;
    uint8_t uRevision = 0;
    uint8_t uBitrateMethod = 0;
    // In hundreds of hertz.
    uint8_t uLowpass = 0;
    // Kilobits per second, at most 255.
    uint8_t uBitrate = 0;
    uint8_t uStereoMode = 0;
    uint16_t uPreset = 0;
    char szVersion[10] = {};
};

class LMP3Source : public LSoundSourceBase {
public:
    // Without bDecodeAudio the frames are read as for decoding but no audio is made: the source
    // has its real shape (rate, channels, frames, end) and reads silence without moving.
    LMP3Source(const char* path, bool bPreCache, bool bTrimEncoderDelay, bool bDecodeAudio = true);
    // file: positioned at the first byte of the stream, which holds at most streamBytes bytes (a
    // WAV file's data chunk); left without a descriptor.
    LMP3Source(LReadFile& file, bool bPreCache, bool bTrimEncoderDelay, uint64_t streamBytes = UINT64_MAX);
    ~LMP3Source() override;

    void Read(mp3output_t* buffer, samplecount_t frames) override;
    sampleposition_t GetPositionSample() const override;
    sampleposition_t GetEndSample() const override;
    void Seek(sampleposition_t position) override;

    // The position and end on the decoder's own timeline: frames times their size, from the
    // first audio frame on.
    sampleposition_t GetPositionSampleInternal() const { return iFrameCurrent * sFrameSize + sFramePos; }
    sampleposition_t GetEndSampleInternal() const { return (nFrames - iLeadingEmptyFrames) * sFrameSize; }

    // Analyses the stream and leaves the source at position 0 with the first frame decoded.
    void Init(bool bPreCache);
    // The first frame and what it carries, and the opening headers; false when no MP3 header is
    // found. Leaves the file at AudioStart.
    bool DecodeInitialHeader();
    // The LAME extension of a Xing or Info tag, at uLameHeaderStart.
    void DecodeLameTag();
    // Whether a header of the same stream (version, sampling frequency, channels) follows the
    // frame of h at frameStart, or that frame ends the stream. The file does not move.
    bool HeaderFollows(const LMP3Header& h, mp3fileposition_t frameStart);
    // Whether a tag's frame count fits the stream's bytes from the position on.
    bool FrameCountPlausible(uint64_t count, mp3fileposition_t from) const;
    // Reads the next header whose version, sampling frequency and channels are the stream's
    // (passing over up to ten others) into the shared data, with the frame's start and end.
    bool DecodeHeader(LMP3SharedData* pShared);
    // Decodes the next frame of the file into out (sFrameSize frames). Without out only the
    // frame's main data is read, into the bit reservoir.
    bool DecodeFrame(mp3output_t* out);
    // Decodes the frame iFrameCurrent into the buffer (the frame buffer or the caller's; null:
    // its main data only); false ends the stream at that frame.
    bool BufferAudio(mp3output_t* buffer);
    // Passes over one frame by its header; false at the end of the stream, which then ends there.
    bool SkipFrame();

    // ---- Layer III: the frame's bitstream to spectra

    // Reads the next frame whose side information and reservoir can be had (passing over the
    // others) and, with bSpectra, decodes its spectra into the shared data; false at the end of
    // the stream or when the file ends inside the frame.
    bool ReadFrameAndDecode(LMP3SharedData* pData, bool bSpectra = true);
    // The frame's side information, then its main data; false when either cannot be had.
    bool DecodeSideInformation(LMP3SharedData* pData);
    void DecodeSingleSideInformation(LMP3SIBitStream& bits, LMP3SharedData* pData, LMP3SideInfo& si);
    // Scale factors of one granule and channel from the main data's bit position on.
    void DecodeScaleFactors(LMP3SideInfo& si, int32_t* scalefac, LMP3SharedData* pData);
    // The Huffman-coded values up to endBit, each raised to the power 4/3 with its sign, at their
    // places in the spectrum; sets the shared data's nonzero bound of the granule and channel.
    void DecodeHuffmanData(LMP3SideInfo& si, float* xr, uint32_t endBit, LMP3SharedData* pData);
    void RequantizeSpectrum(LMP3SideInfo& si, float* xr, const int32_t* scalefac, LMP3SharedData* pData);
    // M/S and intensity stereo of one granule: xr[0] left (or mid), xr[1] right (or side).
    void JointStereoProcessing(LMP3SideInfo& siRight, float (*xr)[576], const int32_t* scalefacRight,
                               LMP3SharedData* pData);
    void AliasReduction(LMP3SideInfo& si, float* xr, LMP3SharedData* pData);

    // ---- Spectra to samples

    // The 576 lines of one granule and channel into block[slot][si.channel][subband]: the
    // inverse MDCT of each subband with its overlap, and the frequency inversion.
    void IMDCTSynthesize(const LMP3SideInfo& si, const float* xr, float (*block)[2][32]);
    // 18 samples of one subband from its 18 lines and its overlap, which it replaces.
    static void IMDCT(float* out, const float* in, float* overlap, int blockType);
    // The 18-point type-IV cosine transform the long blocks are built on:
    // out[j] = sum of in[k] cos(pi (2j + 1)(2k + 1) / 72).
    static void FDCT18(float* out, const float* in);

    // The spectrum position each Huffman output index goes to: long, short and mixed blocks.
    uint16_t ReorderMap[3][576] = {};
    // The stream's row of the band tables (version x 3 + sampling-frequency index).
    int iBandRow = 0;
    // The shared lookup tables, complete from construction on.
    const LMP3LookupTables* pTables;
    LMP3PolyphaseSynth Synth;
    // The second half of each subband's last inverse transform, [channel][subband][sample].
    float Overlap[2][32][18] = {};

    static const uint16_t sfb_start_long[9][25];
    static const uint16_t sfb_start_short[9][14];
    static const uint8_t slen1_table[16];
    static const uint8_t slen2_table[16];
    static const uint8_t sfb_nr_table[7][3][4];
    static const uint8_t pretab[22];
    static const uint8_t linbits_table[32];
    static const uint16_t HuffmanCodeTable0[1];
    static const uint16_t HuffmanCodeTable1[7];
    static const uint16_t HuffmanCodeTable2[17];
    static const uint16_t HuffmanCodeTable3[17];
    static const uint16_t HuffmanCodeTable5[31];
    static const uint16_t HuffmanCodeTable6[31];
    static const uint16_t HuffmanCodeTable7[71];
    static const uint16_t HuffmanCodeTable8[71];
    static const uint16_t HuffmanCodeTable9[71];
    static const uint16_t HuffmanCodeTable10[127];
    static const uint16_t HuffmanCodeTable11[127];
    static const uint16_t HuffmanCodeTable12[127];
    static const uint16_t HuffmanCodeTable13[511];
    static const uint16_t HuffmanCodeTable15[511];
    static const uint16_t HuffmanCodeTable16[511];
    static const uint16_t HuffmanCodeTable24[511];
    static const uint16_t* const HuffmanCodeTableIndex[32];
    static const uint16_t HuffmanCodeTableA[31];
    static const uint16_t HuffmanCodeTableB[31];
    static const float Kl[3][32];
    static const float Kr[3][32];

    // Frames from the first audio frame on: exact from a tag or a scan, else an estimate.
    mp3framecount_t nFrames = 0;
    // Frames at the start that refer to reservoir data before the file; off the timeline.
    int32_t iLeadingEmptyFrames = 0;
    mp3framecount_t iFrameCurrent = 0;
    samplecount_t sFrameSize = 1152;
    // Position inside the current frame; negative before the stream's start.
    samplecount_t sFramePos = 0;
    // Frames of the current frame held in the frame buffer: 0 or sFrameSize.
    samplecount_t sSamplesBuffered = 0;
    bool bTrimEncoderDelay = true;
    // False: frames are walked and their main data read, but no spectra or samples are made.
    bool bDecodeAudio = true;
    samplecount_t sEncoderDelay = 0;
    samplecount_t sEncoderPadding = 0;
    double dBytesPerFrame = 0;
    bool bStereo = false;
    bool bVBR = false;
    bool bExactFrameCount = false;
    bool bPaddedFramesSeen = false;
    // A frame or header that could not be read ended the stream: nFrames is final.
    bool bEndFound = false;
    // Kilobits per second: the first header's, or the LAME tag's.
    uint16_t uMinBitrate = 0;
    LMP3LameInfo LameInfo;
    LMP3ReadFile ReadFile;
    std::unique_ptr<LMP3SharedData> pSharedData;
    // The first header; its version, sampling frequency and mode define the stream.
    LMP3Header hdr;
    mp3framecount_t iNextEstimateFrame = 0;
    // Known frame positions of a variable-bitrate stream.
    LMP3FrameCache FrameCache;

private:
    enum FrameResult { kFrameFailed, kFrameDecoded, kFrameSilent };
    // BufferAudio for Read: frames passed over in the middle of the stream become silence
    // (kFrameSilent: the current frame is one of them, and the decoded frame waits in the frame
    // buffer).
    FrameResult BufferFrameForRead(mp3output_t* buffer);

    // Seeks even when the position already is the target (the file may stand elsewhere).
    void SeekTo(sampleposition_t position, bool force);
    // A frame failed on the way to the internal target: the stream ends there and the position
    // is the target, past the end.
    void SeekEndedEarly(sampleposition_t sSeekInternal);
    // Forgets the decoded frame and the decoder's history: the overlap, the filter bank's and
    // the bit reservoir.
    void ResetDecoder();
    // The three reorder maps of the stream's band table.
    void BuildReorderMaps();
    // Moves the position without decoding; the frame buffer is dropped when the frame changes.
    void SetPositionInternal(sampleposition_t position);
    // A variable-bitrate stream's frame iFrameCurrent, whose header the shared data holds, into
    // the frame cache; on entering a part of the file not seen before, the frame count is
    // estimated again from the average frame size so far.
    void ReportFramePosition();
    // Up to size bytes, none past limit.
    size_t ReadWithin(void* into, size_t size, mp3fileposition_t limit);

    // Frames from the current one on that read as silence before the frame in the frame buffer.
    mp3framecount_t iSilentFrames = 0;
    // End of the first frame: the tags are read inside it only.
    mp3fileposition_t uInitialFrameEnd = 0;
    mp3output_t FrameBuffer[1152 * 2] = {};
    // The subband samples of one granule, [slot][channel][subband].
    alignas(64) float SubbandBlock[18][2][32] = {};
};
