/*
 * Tracks a recording in one pass, block by block, then summarises it. Add sorts each frame into
 * silence, altered or signal and marks the signal's index in a table with one flag per played
 * frame. Finish settles the last run of silence and scans that table for holes, so a frame that
 * arrives late is not counted as missing. It adds to the totals, so it must run once, after the
 * last Add.
 */
#include "soakanalysis.h"

#include <algorithm>
#include <cinttypes>

#include "soakframe.h"

namespace {

constexpr double kFramesPerMs = 44.1;
constexpr int64_t kFirstSeconds = 10;

double Ms(int64_t frames)
{
    return double(frames) / kFramesPerMs;
}

} // namespace

// A negative count gives an empty table; Add then rejects every index, since none is below played.
SoakAnalysis::SoakAnalysis(int64_t playedFrames) : seen(size_t(playedFrames > 0 ? playedFrames : 0), false)
{
    report.played = playedFrames;
}

// The run of silence and the previous index outlive the call, so a gap split across two blocks
// still counts as one.
void SoakAnalysis::Add(const int16_t* samples, size_t frames)
{
    for (size_t i = 0; i < frames; i++) {
        int16_t left = samples[2 * i], right = samples[2 * i + 1];
        report.recorded++;
        // What kind of silence this is depends on what follows, so it is only counted here.
        if (left == 0 && right == 0) {
            silentRun++;
            continue;
        }
        // A run of silence ends here: before the first signal frame it leads the recording,
        // after one it was inserted.
        if (silentRun > 0) {
            if (previous < 0) {
                report.leadingSilence += silentRun;
            } else {
                report.gaps++;
                report.gapFrames += silentRun;
                if (silentRun > report.longestGap)
                    report.longestGap = silentRun;
                // With previous 99 and 441 silent frames, the gap is listed at 100 with a length
                // of 10.0 ms.
                AddEvent(true, previous + 1, silentRun);
            }
            silentRun = 0;
        }
        int64_t index = SoakDecodeFrame(left, right);
        // This check also keeps the table lookups below in range. previous stays as it was, so an
        // altered frame does not end the leading part.
        if (index < 0 || index >= report.played) {
            report.altered++;
            continue;
        }
        // Indices 5, 6, 5, 6, 7 give one step back but two repeated frames.
        if (previous >= 0 && index <= previous)
            report.stepsBack++;
        if (seen[size_t(index)])
            report.repeatedFrames++;
        seen[size_t(index)] = true;
        report.signalFrames++;
        previous = index;
    }
}

SoakReport SoakAnalysis::Finish()
{
    if (previous >= 0)
        report.trailingSilence += silentRun;
    else
        report.leadingSilence += silentRun;
    silentRun = 0;
    // At least one flag is set here, which is what stops both scans below inside the table.
    if (report.signalFrames) {
        int64_t first = 0, last = report.played - 1;
        while (!seen[size_t(first)])
            first++;
        while (!seen[size_t(last)])
            last--;
        report.firstIndex = first;
        report.lastIndex = last;
        bool inHole = false;
        int64_t holeStart = 0;
        for (int64_t i = first; i <= last; i++) {
            if (!seen[size_t(i)]) {
                report.missingFrames++;
                if (!inHole) {
                    report.jumps++;
                    holeStart = i;
                }
            } else if (inHole) {
                // With 10 to 12 missing, i is 13 and the length 3. The frame at last is seen, so
                // every hole gets closed.
                AddEvent(false, i, i - holeStart);
            }
            inHole = !seen[size_t(i)];
        }
        // Sorting and the ten-second count come before the cut to kListed, so the count includes
        // events the list drops.
        std::stable_sort(report.events.begin(), report.events.end(),
                         [](const SoakReport::Event& a, const SoakReport::Event& b) { return a.at < b.at; });
        // Measured from the first frame of the signal recorded.
        for (const SoakReport::Event& e : report.events)
            if (e.at - first < kFirstSeconds * 44100)
                report.eventsInFirst10s++;
        if (report.events.size() > SoakReport::kListed)
            report.events.resize(SoakReport::kListed);
    }
    return report;
}

void SoakAnalysis::AddEvent(bool gap, int64_t at, int64_t frames)
{
    // Gaps come in order of index, jumps after them: every one is kept until both are sorted.
    report.events.push_back({gap, at, frames});
}

void SoakReport::Print(FILE* out, const char* name) const
{
    fprintf(out, "%s: %" PRId64 " frames (%.1f ms) for %" PRId64 " played (%.1f ms): %+.1f ms\n", name, recorded,
            Ms(recorded), played, Ms(played), Ms(recorded - played));
    // Finish books all closing silence as leading when there was no signal, so trailingSilence is
    // not needed here.
    if (!signalFrames) {
        fprintf(out, "  no frame of the signal (%" PRId64 " silent, %" PRId64 " altered)\n", leadingSilence, altered);
        return;
    }
    // Gaps and altered frames in between still count towards the span.
    int64_t span = recorded - leadingSilence - trailingSilence;
    fprintf(out, "  signal: %" PRId64 " frames (%.1f ms) from the first to the last signal frame: %+.1f ms\n", span,
            Ms(span), Ms(span - played));
    fprintf(out, "  start: first frame %" PRId64 " (%.1f ms missing), after %" PRId64 " frames (%.1f ms) of silence\n",
            firstIndex, Ms(MissingAtStart()), leadingSilence, Ms(leadingSilence));
    fprintf(out, "  gaps: %" PRId64 " (%.1f ms of silence inserted, longest %.1f ms)\n", gaps, Ms(gapFrames),
            Ms(longestGap));
    fprintf(out, "  missing: %" PRId64 " jumps, %" PRId64 " frames (%.1f ms)\n", jumps, missingFrames,
            Ms(missingFrames));
    if (!events.empty()) {
        fprintf(out, "  where (s of signal):");
        for (const Event& e : events)
            fprintf(out, " %s %.1f ms at %.2f;", e.gap ? "gap" : "jump", Ms(e.frames), double(e.at) / 44100.0);
        fprintf(out, "%s %" PRId64 " in the first 10 s\n", gaps + jumps > int64_t(events.size()) ? " ...;" : "",
                eventsInFirst10s);
    }
    fprintf(out, "  repeated: %" PRId64 " frames, %" PRId64 " steps back\n", repeatedFrames, stepsBack);
    fprintf(out, "  altered: %" PRId64 " frames\n", altered);
    fprintf(out, "  end: last frame %" PRId64 " (%.1f ms missing), then %" PRId64 " frames (%.1f ms) of silence\n",
            lastIndex, Ms(MissingAtEnd()), trailingSilence, Ms(trailingSilence));
}
