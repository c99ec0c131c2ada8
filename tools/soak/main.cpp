// soaksignal: the soak signal's two ends (scripts/soak runs them).
//   soaksignal generate <frames>
//       writes the signal's first <frames> frames to standard output as raw 16-bit
//       little-endian stereo (for `pacat --format=s16le --rate=44100 --channels=2 --raw`).
//   soaksignal check <frames> <name> <file>...
//       reads the files one after the other as one recording (WAV, or raw floats for a name
//       ending in ".f32"), places every frame in the <frames> played and reports under <name>.
//       Exit status 0 when the recording is whole (no gap, no frame missing), 1 when it is not,
//       2 when it cannot be read.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "soakanalysis.h"
#include "soakframe.h"
#include "soakinput.h"

namespace {

int Usage()
{
    fprintf(stderr, "usage: soaksignal generate <frames>\n"
                    "       soaksignal check <frames> <name> <file>...\n");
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

int Check(int64_t frames, const char* name, char** files, int count)
{
    SoakAnalysis analysis(frames);
    std::vector<int16_t> samples(2 * 65536);
    for (int i = 0; i < count; i++) {
        SoakInput input;
        if (!input.Open(files[i])) {
            fprintf(stderr, "soaksignal: %s\n", input.Error().c_str());
            return 2;
        }
        while (size_t n = input.Read(samples.data(), samples.size() / 2))
            analysis.Add(samples.data(), n);
    }
    SoakReport report = analysis.Finish();
    report.Print(stdout, name);
    return report.Whole() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    static_assert(sizeof(SoakFrame) == 4, "one frame is two 16-bit samples");
    int64_t frames = 0;
    if (argc == 3 && strcmp(argv[1], "generate") == 0)
        return ParseFrames(argv[2], frames) ? Generate(frames) : 2;
    if (argc >= 5 && strcmp(argv[1], "check") == 0)
        return ParseFrames(argv[2], frames) ? Check(frames, argv[3], argv + 4, argc - 4) : 2;
    return Usage();
}
