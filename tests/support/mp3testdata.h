#pragma once
// MP3 files made at test time by the lame program, and the self tests' data folder "mp3source"
// built from them: the MP3 Source self test's table of short encodings, the loading-efficiency
// test's long files (lame frames repeated), and the frame-level helpers they are made with.

#include <string>
#include <vector>

#include "support/audiofiles.h"

// A signal whose loudness moves several times a second (so that a frame out of place shows), with
// a short burst of noise four times a second (so that a variable rate varies), at the rate and
// channel count; it starts and ends loud. loudFirst puts broadband noise in its first 1.5 seconds.
PcmAudio MovingTone(int rate, int channels, double seconds, bool loudFirst = false);

// lame's encoding of the WAV file into out with the options; out, or empty when lame failed.
std::string LameEncode(const std::string& wav, const std::string& out, const std::vector<std::string>& options);

// The start of every MPEG audio frame of the stream from the first header at or after from, and
// the end of the last one (the last entry).
std::vector<size_t> Mp3FrameStarts(const std::string& stream, size_t from = 0);

// frames: the bytes of whole frames; the result repeats them until it holds count frames.
std::string RepeatFrames(const std::string& frames, const std::vector<size_t>& starts, size_t count);

// Sets the four bytes at the place to the value, most significant first.
void PutBigEndian32(std::string& bytes, size_t at, uint32_t value);

// The self tests' folder mp3source below root ("<root>/kitbase/snd/mp3source"), made when
// missing, and the files in it.
std::string Mp3SourceFolder(const std::string& root);
// The MP3 Source self test's files (and the seven the audio-file decoder's self test reads).
void WriteMp3SourceFiles(const std::string& folder);
// The loading-efficiency files: "hugevbr", "hugecbr", "hugevbr_no_xing_header" (726,694,272
// samples), "normalvbr_no_xing_header" (1,152,000 samples) and "audio_starts_at_zero_bytes".
void WriteMp3EfficiencyFiles(const std::string& folder);

// What mpg123 makes of a file: its rate and channels, the frames it decodes and the frames of
// audio it writes (without the encoder's delay and padding when a LAME tag gives them), and
// those frames themselves.
struct Mpg123View {
    int rate = 0;
    int channels = 0;
    long frames = -1;
    long samples = -1;
    PcmAudio decoded;
};
Mpg123View Mpg123(const std::string& mp3);

// A WAV file whose data is the MP3 stream (format tag 85, as MPEG Layer-3 codecs write it), with
// the chunks after (whole chunks: id, size, body) after its data chunk.
std::string Mp3InWave(const std::string& mp3, int rate, int channels, const std::string& after = "");
