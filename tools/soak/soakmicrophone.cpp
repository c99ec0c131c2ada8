#include "soakmicrophone.h"

#include <cinttypes>
#include <cmath>

#include "soakframe.h"

namespace {

constexpr size_t kWindow = 4410;
// A microphone in a window: its part there stands at least this high (16-bit units, RMS).
constexpr double kMicRms = 20;
// Forward and back from where the sequence was lost, how far a frame is looked for.
constexpr int64_t kSearchAhead = 10 * 44100;
constexpr int64_t kSearchBack = 44100;
// Frames in a row that must follow the sequence for it to be found again.
constexpr size_t kConfirm = 4;

int Difference(int64_t index)
{
    const SoakFrame f = SoakEncodeFrame(uint32_t(index));
    return int(f.left) - int(f.right);
}

int FrameDifference(const std::vector<int16_t>& s, size_t frame)
{
    return int(s[2 * frame]) - int(s[2 * frame + 1]);
}

// The index of the played frame that frames at..at+kConfirm follow, looked for from `from` to
// `to`; -1 when none.
int64_t Find(const std::vector<int16_t>& s, size_t at, int64_t from, int64_t to, int64_t played)
{
    const size_t frames = s.size() / 2;
    if (at + kConfirm > frames)
        return -1;
    const int first = FrameDifference(s, at);
    for (int64_t i = from < 0 ? 0 : from; i < to && i + int64_t(kConfirm) <= played; i++) {
        if (Difference(i) != first)
            continue;
        size_t k = 1;
        while (k < kConfirm && Difference(i + int64_t(k)) == FrameDifference(s, at + k))
            k++;
        if (k == kConfirm)
            return i;
    }
    return -1;
}

} // namespace

SoakMicReport SoakRemoveMicrophone(std::vector<int16_t>& samples, int64_t played)
{
    SoakMicReport report;
    const size_t frames = samples.size() / 2;
    std::vector<int32_t> mic(frames, 0);
    int64_t next = -1;  // the played frame the next recorded one should be
    size_t quietUntil = 0;  // no search before this frame (the last one found nothing)
    for (size_t f = 0; f < frames; f++) {
        const int l = samples[2 * f], r = samples[2 * f + 1];
        const int d = l - r;
        if (next >= 0 && next < played && Difference(next) == d) {
            const SoakFrame s = SoakEncodeFrame(uint32_t(next));
            mic[f] = l - s.left;
            samples[2 * f] = s.left;
            samples[2 * f + 1] = s.right;
            next++;
            continue;
        }
        if (d == 0) {
            // Silence, with the microphone or without.
            mic[f] = l;
            samples[2 * f] = samples[2 * f + 1] = 0;
            continue;
        }
        // The sequence is lost here (a jump, a step back, or the start): found again by the
        // frames that follow.
        int64_t found = -1;
        if (f >= quietUntil) {
            found = next >= 0 ? Find(samples, f, next - kSearchBack, next + kSearchAhead, played)
                              : Find(samples, f, 0, played, played);
            // A search costs: after one that failed, the next waits a window.
            if (found < 0)
                quietUntil = f + kWindow;
        }
        if (found < 0) {
            report.unplaced++;
            continue;
        }
        const SoakFrame s = SoakEncodeFrame(uint32_t(found));
        mic[f] = l - s.left;
        samples[2 * f] = s.left;
        samples[2 * f + 1] = s.right;
        next = found + 1;
        // Frames just before it taken for silence may be the signal's (one in 32,768 has both
        // samples alike, frame 0 among them).
        for (size_t b = f; b > 0 && found > 0 && samples[2 * (b - 1)] == 0 && samples[2 * (b - 1) + 1] == 0 &&
                           Difference(found - 1) == 0;
             b--, found--) {
            const SoakFrame before = SoakEncodeFrame(uint32_t(found - 1));
            mic[b - 1] -= before.left;
            samples[2 * (b - 1)] = before.left;
            samples[2 * (b - 1) + 1] = before.right;
        }
    }
    for (size_t at = 0; at + kWindow <= frames; at += kWindow) {
        double sum = 0;
        for (size_t f = at; f < at + kWindow; f++)
            sum += double(mic[f]) * double(mic[f]);
        report.windows++;
        report.micWindows += std::sqrt(sum / double(kWindow)) >= kMicRms;
    }
    return report;
}

void SoakMicReport::Print(FILE* out, const char* name) const
{
    fprintf(out, "%s: the microphone in %" PRId64 " of %" PRId64 " windows of 100 ms (%.2f %%)", name, micWindows,
            windows, windows ? 100.0 * double(micWindows) / double(windows) : 0.0);
    if (unplaced)
        fprintf(out, "; %" PRId64 " frames neither signal nor silence", unplaced);
    fprintf(out, "\n");
}
