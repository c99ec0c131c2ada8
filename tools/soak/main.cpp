// soaksignal: the soak signal's two ends (scripts/soak runs them).
//   soaksignal generate <frames>
//       writes the signal's first <frames> frames to standard output as raw 16-bit
//       little-endian stereo (for `pacat --format=s16le --rate=44100 --channels=2 --raw`).
//   soaksignal check <frames> [--mic] [--reference <file>] <name> <file>...
//       reads the files one after the other as one recording (WAV, or raw floats for a name
//       ending in ".f32"), places every frame in the <frames> played and reports under <name>;
//       then the same for the server's own capture of the same monitor, when given. Exit status
//       0 when the recording is whole (no gap, no frame missing, repeated or altered; at the
//       start no more missing than the reference misses), 1 when it is not, 2 when a file
//       cannot be read. With --mic the recording carries a live microphone (the same in both
//       channels), which is taken out first; the share of 100 ms windows holding it is reported.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "soakanalysis.h"
#include "soakframe.h"
#include "soakinput.h"
#include "soakmicrophone.h"

namespace {

int Usage()
{
    fprintf(stderr, "usage: soaksignal generate <frames>\n"
                    "       soaksignal check <frames> [--mic] [--reference <file>] <name> <file>...\n");
    return 2;
}

bool ParseFrames(const char* text, int64_t& frames)
{
    char* end = nullptr;
    errno = 0;
    long long value = strtoll(text, &end, 10);
    if (errno || end == text || *end || value <= 0 || value > kSoakMaxFrames) {
        fprintf(stderr, "soaksignal: the frame count must be 1 to %lld, not \"%s\"\n", (long long)kSoakMaxFrames,
                text);
        return false;
    }
    frames = value;
    return true;
}

int Generate(int64_t frames)
{
    std::vector<SoakFrame> block(4096);
    for (int64_t at = 0; at < frames;) {
        size_t n = size_t(frames - at < int64_t(block.size()) ? frames - at : int64_t(block.size()));
        for (size_t i = 0; i < n; i++)
            block[i] = SoakEncodeFrame(uint32_t(at + int64_t(i)));
        if (fwrite(block.data(), sizeof(SoakFrame), n, stdout) != n) {
            fprintf(stderr, "soaksignal: writing the signal: %s\n", strerror(errno));
            return 2;
        }
        at += int64_t(n);
    }
    return fflush(stdout) == 0 ? 0 : 2;
}

// The files one after the other as one recording; false when one cannot be read. With mic, the
// microphone is taken out of the whole recording first and reported.
bool Analyse(int64_t frames, char* const* files, int count, SoakReport& report, SoakMicReport* mic = nullptr)
{
    SoakAnalysis analysis(frames);
    std::vector<int16_t> samples(2 * 65536);
    std::vector<int16_t> whole;
    for (int i = 0; i < count; i++) {
        SoakInput input;
        if (!input.Open(files[i])) {
            fprintf(stderr, "soaksignal: %s\n", input.Error().c_str());
            return false;
        }
        while (size_t n = input.Read(samples.data(), samples.size() / 2)) {
            if (mic)
                whole.insert(whole.end(), samples.begin(), samples.begin() + std::ptrdiff_t(2 * n));
            else
                analysis.Add(samples.data(), n);
        }
    }
    if (mic) {
        *mic = SoakRemoveMicrophone(whole, frames);
        analysis.Add(whole.data(), whole.size() / 2);
    }
    report = analysis.Finish();
    return true;
}

int Check(int64_t frames, int argc, char** argv)
{
    char* reference = nullptr;
    bool withMic = false;
    if (argc >= 1 && strcmp(argv[0], "--mic") == 0) {
        withMic = true;
        argc--;
        argv++;
    }
    if (argc >= 2 && strcmp(argv[0], "--reference") == 0) {
        reference = argv[1];
        argc -= 2;
        argv += 2;
    }
    if (argc < 2)
        return Usage();
    SoakReport recording, server;
    SoakMicReport mic;
    if (!Analyse(frames, argv + 1, argc - 1, recording, withMic ? &mic : nullptr) ||
        (reference && !Analyse(frames, &reference, 1, server)))
        return 2;
    recording.Print(stdout, argv[0]);
    if (withMic)
        mic.Print(stdout, argv[0]);
    if (reference)
        server.Print(stdout, "reference (the server's own capture)");
    const bool micThroughout = !withMic || (mic.windows > 0 && mic.micWindows == mic.windows);
    return recording.Whole(server.signalFrames ? server.MissingAtStart() : 0) && micThroughout ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    static_assert(sizeof(SoakFrame) == 4, "one frame is two 16-bit samples");
    int64_t frames = 0;
    if (argc == 3 && strcmp(argv[1], "generate") == 0)
        return ParseFrames(argv[2], frames) ? Generate(frames) : 2;
    if (argc >= 5 && strcmp(argv[1], "check") == 0)
        return ParseFrames(argv[2], frames) ? Check(frames, argc - 3, argv + 3) : 2;
    return Usage();
}
