// Edit points: the level summary of a list range, rises in level, zero crossings and segment
// boundaries near a position.
//
// Lists of several channels keep channels entries per summary frame (the ".grf" layout), and the
// rise search scans each channel on its own; the best rise of any channel wins, the earlier one
// when two are as good.

#include <climits>
#include <cstdlib>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/snd/lcutlistaudio.h"
#include "kitbase/snd/lcutlistsource.h"
#include "kitbase/snd/lsoundcachesink.h"
#include "kitbase/unix/lfileref.h"

namespace {

// Summary frames copied from a ".grf" in one read.
const size_t kGrfRun = 32;
// How long an open waits for a writer's lock on an item file.
const unsigned kOpenTimeoutMs = 3000;

inline const LCutListSegment* NextOf(const LCutListSegment* s) { return LList<LCutListSegment>::NextOf(s); }

inline sampleposition_t Distance(sampleposition_t a, sampleposition_t b) { return a > b ? a - b : b - a; }

// The common start of the searches: true when it settled the answer (found is set, result too).
bool CommonStart(const char* function, sampleposition_t sPos, sampleposition_t sPosSearchMin,
                 sampleposition_t sPosSearchMax, sampleposition_t end, bool& result, sampleposition_t& found)
{
    // Tested before the window, so a position past the end snaps to the end even when the window
    // excludes it: with end = 3000, position 3200 and a maximum of 3100 give 3000.
    if (sPos >= end) {
        found = end;
        result = true;
        return true;
    }
    if (sPos < sPosSearchMin) {
        LDebug::LogPrettyFunctionF(function, true, "sPos:%lld < sPosSearchMin:%lld", (long long)sPos,
                                   (long long)sPosSearchMin);
        // found is not touched here. The callers have set it to sPos beforehand, so a refused
        // search hands back the position asked for.
        result = false;
        return true;
    }
    if (sPos > sPosSearchMax) {
        LDebug::LogPrettyFunctionF(function, true, "sPos:%lld > sPosSearchMax:%lld", (long long)sPos,
                                   (long long)sPosSearchMax);
        result = false;
        return true;
    }
    return false;
}

// Reads whole summary frames of ch channels at a frame index; what cannot be read is 0.
void ReadGrf(int fd, uint64_t index, size_t frames, unsigned ch, LCutListGrfFrame* out)
{
    // A frame has one entry per channel, so index and frames both scale by ch.
    const size_t bytes = frames * ch * sizeof(LCutListGrfFrame);
    size_t got = 0;
    // The descriptor stays with the caller, which reads from it again and closes it.
    LReadFileRef file(fd);
    if (file.Seek64(index * ch * sizeof(LCutListGrfFrame))) {
        // A read may deliver less than was asked; 0 ends the loop.
        while (got < bytes) {
            const size_t n = file.Read((uint8_t*)out + got, bytes - got);
            if (n == 0)
                break;
            got += n;
        }
    }
    // After a failed seek got is still 0, so the whole output is cleared.
    memset((uint8_t*)out + got, 0, bytes - got);
}

} // namespace

// Fills out with level summaries for a range of the list, one frame per LCLGRF_SAMPLESPERFRAME
// samples, and returns how many frames are complete. The count is in frames, while out holds ch
// entries for each. Frames that fit inside a segment are copied from the item's file in runs; a
// frame that crosses a boundary is merged from the segments it touches. A segment without a
// summary file, such as silence, ends the work early with what is done so far.
size_t LCutListAudio::GrfBufferGet(LArray<LCutListGrfFrame>& out, sampleposition_t start, samplecount_t count) const
{
    if (GetEndSample() < start + count) {
        LDebug::Log("Requested buffer is outside bounds of cut list", true);
        return 0;
    }
    const LCutListSegment* segment = segments.pHead;
    sampleposition_t segmentStart = 0;
    // A start exactly on a boundary stays with the segment before it. Nothing remains there, so
    // the loop below moves on to the next segment with offset 0.
    while (segment && segmentStart + segment->sLength < start) {
        segmentStart += segment->sLength;
        segment = NextOf(segment);
    }
    if (!segment) {
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "liSegment.IsValid()", __FILE__, __LINE__);
        return 0;
    }
    const unsigned ch = nChans ? nChans : 1;
    // Rounded up: one sample more than a full frame asks for 2 frames.
    int64_t wanted = count > 0 ? (count + LCLGRF_SAMPLESPERFRAME - 1) / LCLGRF_SAMPLESPERFRAME : 0;
    out.SetArraySize((size_t)wanted * ch);
    if (wanted == 0)
        return 0;

    sampleposition_t offset = start - segmentStart;
    // pending is the number of samples the frame being merged still lacks, and 0 means that no
    // merge is under way. Together completed and wanted add up to the frames first asked for,
    // which keeps the writes inside out.
    samplecount_t pending = 0;
    size_t completed = 0;
    int fd = -1;
    sndcacheitemhandle_t open = LSOUND_CACHEITEM_INVALID;
    auto closeFile = [&]() { LFileCloseHandle(fd); };

    while (wanted > 0 && segment) {
        // Neighbouring segments cut from the same item share one open file.
        if (fd == -1 || open != segment->GetItem()) {
            closeFile();
            open = segment->GetItem();
            char path[LSTR];
            path[0] = 0;
            // Silence and an invalid item leave the path empty, which leads to the early return
            // below.
            if (!segment->IsSilence() && open != LSOUND_CACHEITEM_INVALID)
                gLSoundCache.GetFilePath(open, path, ".grf");
            fd = path[0] ? LFile::_OpenRead(path, kOpenTimeoutMs) : -1;
            if (fd == -1) {
                LDebug::Log("Couldn't open grf file. Output buffer is NOT COMPLETE!", true);
                return completed;
            }
        }
        const samplecount_t remain = segment->sLength - offset;
        if (pending == 0) {
            // Counts just the frames that lie wholly in what is left of this segment.
            int64_t n = remain / LCLGRF_SAMPLESPERFRAME;
            if (n > wanted)
                n = wanted;
            if (n < 0)
                n = 0;
            // Stored frames keep the grid of the item's file. When the segment starts between two
            // grid points, the division rounds down and the summary begins slightly before the
            // requested sample.
            uint64_t index = (uint64_t)((segment->sStart + offset) / LCLGRF_SAMPLESPERFRAME);
            for (int64_t done = 0; done < n;) {
                // A stretch of 70 frames is read as 32, 32 and 6.
                const size_t run = (size_t)(n - done) < kGrfRun ? (size_t)(n - done) : kGrfRun;
                ReadGrf(fd, index, run, ch, &out[(completed + (size_t)done) * ch]);
                index += run;
                done += (int64_t)run;
            }
            completed += (size_t)n;
            offset += n * LCLGRF_SAMPLESPERFRAME;
            wanted -= n;
            if (wanted == 0)
                break;
            // The next frame crosses the end of the segment. It starts from 0 because the merge
            // keeps the larger value of each field.
            for (unsigned c = 0; c < ch; c++)
                out[completed * ch + c] = LCutListGrfFrame{0, 0};
            pending = LCLGRF_SAMPLESPERFRAME;
            continue;
        }
        // With 100 samples left in the segment, take is 100 and the following segment has to
        // supply the rest of the frame.
        const samplecount_t take = remain < pending ? (remain > 0 ? remain : 0) : pending;
        if (take > 0) {
            LCutListGrfFrame frame[255];
            ReadGrf(fd, (uint64_t)((segment->sStart + offset) / LCLGRF_SAMPLESPERFRAME), 1, ch, frame);
            for (unsigned c = 0; c < ch; c++) {
                LCutListGrfFrame& o = out[completed * ch + c];
                o.uMax = frame[c].uMax > o.uMax ? frame[c].uMax : o.uMax;
                o.uMin = frame[c].uMin > o.uMin ? frame[c].uMin : o.uMin;
            }
        }
        const samplecount_t before = pending;
        pending -= take;
        if (pending == 0) {
            completed++;
            wanted--;
        }
        // Compared with the need before this piece: if the segment had more than that, it goes on
        // after the frame. If it had just enough or too little, it is used up.
        if (remain > before) {
            offset += take;
        } else {
            segment = NextOf(segment);
            offset = 0;
        }
    }
    closeFile();
    // A last frame for which the list runs out of samples is not counted, although its entries
    // have been written.
    return completed;
}

// Searches the level summary for rises, meaning frames whose uMax is above that of the frame
// before. With nearest set, the rise closest to sPos wins; otherwise the one followed by the
// longest stretch without a fall. The answer is the start of a summary frame counted from the
// start of the search, so it is no finer than LCLGRF_SAMPLESPERFRAME.
bool LCutListAudio::PerfectEditpointFind(sampleposition_t sPos, sampleposition_t sPosSearchMin,
                                         sampleposition_t sPosSearchMax, bool nearest, sampleposition_t& found) const
{
    // Set first, so that each failing return below leaves the position unchanged.
    found = sPos;
    if (sPos < 1) {
        found = 0;
        return true;
    }
    const sampleposition_t end = GetEndSample();
    bool result = false;
    if (CommonStart(__PRETTY_FUNCTION__, sPos, sPosSearchMin, sPosSearchMax, end, result, found))
        return result;
    const sampleposition_t start = sPosSearchMin > 0 ? sPosSearchMin : 0;
    // GrfBufferGet refuses a range that passes the end of the list, so the window is clipped to
    // it.
    const sampleposition_t stop = sPosSearchMax < end ? sPosSearchMax : end;

    LArray<LCutListGrfFrame> summary;
    const size_t n = GrfBufferGet(summary, start, stop - start);
    if (n == 0)
        return false;
    const unsigned ch = nChans ? nChans : 1;
    // Relative to the start of the search, like the frame indexes it is compared with.
    const sampleposition_t target = sPos - start;

    bool any = false;
    size_t bestM = 0;
    // Starting values that the first rise found always beats, whichever way of choosing is used.
    sampleposition_t bestDistance = LLONG_MAX;
    size_t bestRun = 0;
    for (unsigned c = 0; c < ch; c++) {
        auto value = [&](size_t m) { return summary[m * ch + c].uMax; };
        int previous = 0;
        bool first = true;
        for (size_t m = 0; m < n;) {
            const int v = value(m);
            // The first frame of a channel has nothing before it and can't be a rise itself.
            if (first) {
                first = false;
                previous = v;
                m++;
                continue;
            }
            if (v <= previous) {
                previous = v;
                m++;
                continue;
            }
            // A rise at m: its run goes on while no frame is lower than the one before.
            size_t low = m + 1;
            // For the values 5, 3, 4, 6, 6, 2 the rise is at m = 2, equal values carry it on, and
            // low stops at 5.
            while (low < n && value(low) >= value(low - 1))
                low++;
            if (nearest) {
                const sampleposition_t distance = Distance(target, (sampleposition_t)m * LCLGRF_SAMPLESPERFRAME);
                // Channels are scanned one after another, so a later channel can bring an equally
                // near rise at a smaller index; that earlier one replaces the best so far.
                if (distance < bestDistance || (distance == bestDistance && m < bestM)) {
                    bestDistance = distance;
                    bestM = m;
                }
                any = true;
            } else {
                // The frame that falls is counted too: a rise at 2 with its fall at 5 gives 4. A
                // run that reaches the end of the summary gives n - m.
                const size_t run = low < n ? low - m + 1 : n - m;
                if (run > bestRun || (run == bestRun && m < bestM)) {
                    bestRun = run;
                    bestM = m;
                }
                any = true;
                // No later rise of this channel can be longer.
                if (m + run >= n || run >= n - (m + run))
                    break;
            }
            if (low >= n)
                break;
            // The frame after the fall is neither a rise nor the value before the next one.
            previous = value(low);
            // After a fall at 5 the scan goes on at 7 and compares it with frame 5.
            m = low + 2;
        }
    }
    if (!any)
        return false;
    found = start + (sampleposition_t)bestM * LCLGRF_SAMPLESPERFRAME;
    return true;
}

// Finds a rising zero crossing near sPos in one pass over the window. last keeps the latest
// crossing of each channel. When they all fall on the same frame the crossing is exact, and the
// nearest exact one wins; failing that, the middle of a tight group of crossings serves. With one
// channel each crossing is exact. The source is left wherever reading stopped, so callers can't
// rely on its position afterwards.
bool LCutListAudio::ZeroCrossCutpointFind(LSoundSource& lssToSearch, sampleposition_t sPos,
                                          sampleposition_t sPosSearchMin, sampleposition_t sPosSearchMax,
                                          sampleposition_t& found)
{
    found = sPos;
    if (sPos < 1) {
        found = 0;
        return true;
    }
    if (lssToSearch.Error()) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "%s %d", "lss Error", (int)lssToSearch.GetErrorCode());
        return false;
    }
    const sampleposition_t end = lssToSearch.GetEndSample();
    bool result = false;
    if (CommonStart(__PRETTY_FUNCTION__, sPos, sPosSearchMin, sPosSearchMax, end, result, found))
        return result;
    const sampleposition_t start = sPosSearchMin > 0 ? sPosSearchMin : 0;
    const sampleposition_t stop = sPosSearchMax < end ? sPosSearchMax : end;

    const unsigned ch = lssToSearch.GetChannels();
    if (ch == 0) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "%s %d", "nChans == 0. lssToSearch error",
                                   (int)lssToSearch.GetErrorCode());
        return false;
    }
    LArray<sample_t> buffer(ch * (size_t)LS_MAXAUDBUF);
    // -1 marks a channel that has not crossed yet; no group is judged until each channel has.
    LArray<sampleposition_t> last(ch);
    for (unsigned c = 0; c < ch; c++)
        last[c] = -1;
    lssToSearch.Seek(start);
    if (stop - start < 1)
        return false;

    sampleposition_t bestExact = -1, exactDistance = LLONG_MAX;
    sampleposition_t bestMiddle = -1, middleDistance = LLONG_MAX, smallestSpread = LLONG_MAX;
    for (sampleposition_t pos = start; pos < stop;) {
        const samplecount_t k = stop - pos < LS_MAXAUDBUF ? stop - pos : LS_MAXAUDBUF;
        lssToSearch.Read(buffer.p, k);
        const sample_t* s = buffer.p;
        bool skipRest = false;
        for (samplecount_t f = 0; f + 1 < k && !skipRest; f++) {
            for (unsigned c = 0; c < ch && !skipRest; c++) {
                // The crossing is placed on the last sample that is not above zero: for 0, 0, 5 it
                // is the second 0. Falling crossings don't count.
                if (!(s[f * ch + c] <= 0 && s[(f + 1) * ch + c] > 0))
                    continue;
                last[c] = pos + f;
                sampleposition_t lo = LLONG_MAX, hi = -1;
                bool all = true;
                for (unsigned d = 0; d < ch; d++) {
                    if (last[d] < 0) {
                        all = false;
                        break;
                    }
                    lo = last[d] < lo ? last[d] : lo;
                    hi = last[d] > hi ? last[d] : hi;
                }
                if (!all)
                    continue;
                // Crossings at 1000 and 1004 in two channels give a spread of 4 and the middle
                // 1002; both at 1000 make an exact one.
                if (lo == hi) {
                    // Strictly nearer, so of two equally distant crossings the earlier one stays.
                    if (Distance(lo, sPos) < exactDistance) {
                        exactDistance = Distance(lo, sPos);
                        bestExact = lo;
                    }
                    // No later crossing can be nearer.
                    if (bestExact >= sPos)
                        skipRest = true;
                } else if (hi - lo < smallestSpread) {
                    smallestSpread = hi - lo;
                    const sampleposition_t middle = lo + (hi - lo) / 2;
                    // Taking over needs both a smaller spread than any group before and a middle
                    // nearer to sPos. The spread is lowered even when the middle is rejected.
                    if (Distance(middle, sPos) < middleDistance) {
                        middleDistance = Distance(middle, sPos);
                        bestMiddle = middle;
                    }
                }
            }
        }
        pos += k;
        // Later blocks only lie further from sPos than the exact crossing found.
        if (skipRest)
            break;
    }
    // An exact crossing is preferred even when a middle lies nearer to sPos.
    if (bestExact >= 0) {
        found = bestExact;
        return true;
    }
    if (bestMiddle >= 0) {
        found = bestMiddle;
        return true;
    }
    return false;
}

bool LCutListAudio::ZeroCrossCutpointFind(sampleposition_t sPos, sampleposition_t sPosSearchMin,
                                          sampleposition_t sPosSearchMax, sampleposition_t& found) const
{
    // A source of its own for each call, so the seeking and reading disturb no other reader of the
    // list.
    LSoundSource source(new LCutListAudioSource(*this));
    const bool result = ZeroCrossCutpointFind(source, sPos, sPosSearchMin, sPosSearchMax, found);
    source.Close();
    return result;
}

// Walks the segments with p as the start of the current one and keeps the start nearest to sPos.
// Inside the loop the end of the list is no candidate; it is the answer just when sPos is at or
// past it.
bool LCutListAudio::SegmentBoundaryFind(sampleposition_t sPos, sampleposition_t sPosSearchMin,
                                        sampleposition_t sPosSearchMax, sampleposition_t& found) const
{
    found = sPos;
    // Below the first frame: the start of the first segment.
    if (sPos < 1) {
        found = 0;
        return true;
    }
    const sampleposition_t end = GetEndSample();
    bool result = false;
    if (CommonStart(__PRETTY_FUNCTION__, sPos, sPosSearchMin, sPosSearchMax, end, result, found))
        return result;
    const sampleposition_t limit = end < sPosSearchMax ? end : sPosSearchMax;

    sampleposition_t p = 0, best = 0, bestDistance = LLONG_MAX;
    for (const LCutListSegment* s = segments.pHead; s; s = NextOf(s)) {
        if (p == sPos) {
            found = sPos;
            return true;
        }
        // A segment that ends before the window can't have a start inside it. One that reaches
        // into the window is considered even if it starts earlier, and the check after the loop
        // sorts that out.
        if (p + s->sLength < sPosSearchMin) {
            p += s->sLength;
            continue;
        }
        if (Distance(p, sPos) < bestDistance) {
            bestDistance = Distance(p, sPos);
            best = p;
        }
        // Starts never decrease along the list, so nothing after the first one beyond sPos can be
        // nearer.
        if (p > sPos)
            break;
        p += s->sLength;
    }
    // The nearest start may still lie outside the window: with starts at 0 and 1500, position 2000
    // and a window from 1900 to 2100, best is 1500 and the search fails.
    if (best < sPosSearchMin || best > limit)
        return false;
    found = best;
    return true;
}
