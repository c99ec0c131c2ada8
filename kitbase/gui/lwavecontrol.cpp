/*
 * Shows the waveform of a sound source with a cursor, one peak per pixel column, computed on a
 * thread of its own. Callers leave the wanted frame and cursor under loRequest and signal
 * soChange; the thread copies that request, reads the source, and then publishes frame, cursor,
 * scale and peaks together under loDisplay, where painting and mouse clicks read them. The first
 * pass waits until EvSize has signalled a width. While the thread runs it is the reader of
 * scanSource, so Stop ends the thread before closing the source, and Start calls Stop first.
 */
#include "kitbase/gui/lwavecontrol.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/snd/lsamples.h"
#include "platform/coregraphics/context.h"

namespace {

constexpr int kScanPriority = 4;
// A burst of requests within this time is served by one pass.
constexpr utimems_t kGatherMs = 70;
// This wait also ends by itself, so that the loop gets back to its tests of the stop request and
// the width.
constexpr utimems_t kChangeWaitMs = 1000;
// A block peak above this draws at the full height.
constexpr sample_t kPeakFull = 261120;

} // namespace

// peaks gets its full length here and keeps it, since Paint and the copy that ends a pass count on
// kPeakCount entries.
LWaveControl::LWaveControl() : LThread("LWaveControl"), notifySender(this), peaks(kPeakCount, 0)
{
    // An idle control holds an error source.
    scanSource.Close();
}

LWaveControl::~LWaveControl()
{
    // The thread reads the source and the arrays below: it goes first.
    Stop();
}

unsigned char LWaveControl::PeakByte(sample_t peak)
{
    // The limit is 255 * 1024, so the shift stays within a byte: 130560 gives 127, 261120 gives
    // 255, and larger peaks are held at 255.
    return peak > kPeakFull ? 255 : (unsigned char)(peak >> 10);
}

void LWaveControl::Start(LSoundSource& source)
{
    LDebug::Log("LWaveControl::Start", false);
    Stop();
    UpdateSize();
    int64_t length;
    {
        LLockObjectScope hold(loRequest);
        length = requestedFrameLength;
    }
    if (widthPixels < 1 || length < 1)
        LDebug::Log("Please make sure the control is sized (dimensions not zero), and call SetFrame before starting "
                    "the WaveControl",
                    true);
    {
        // Emptied before the source is tested, so a source in error does not leave the previous
        // wave on display.
        LLockObjectScope hold(loDisplay);
        displayedFrameStart = 0;
        displayedFrameLength = 0;
        displayedCursor = 0;
        std::fill(peaks.begin(), peaks.end(), 0);
    }
    if (source.Error())
        return;
    scanSource = source;
    {
        // The first pass shows the cursor where the source stands now. This is read before the
        // thread starts, because the scan moves the source's position.
        LLockObjectScope hold(loRequest);
        requestedCursor = scanSource.GetPositionSample();
    }
    Enable();
    bScanning = true;
    LThread::Start(kScanPriority);
}

void LWaveControl::Stop()
{
    LDebug::Log("LWaveControl::Stop", false);
    // Waits without limit: the thread ends within one block read.
    StopThreadNow();
    scanSource.Close();
    bScanning = false;
}

void LWaveControl::SetFrame(int64_t start, int64_t length)
{
    {
        LLockObjectScope hold(loRequest);
        requestedFrameStart = start;
        requestedFrameLength = length;
    }
    soChange.Signal();
}

void LWaveControl::SetWaveCursor(int64_t cursor)
{
    {
        LLockObjectScope hold(loRequest);
        requestedCursor = cursor;
    }
    soChange.Signal();
}

void LWaveControl::SetFrameAndWaveCursor(int64_t cursor, int64_t start, int64_t length)
{
    {
        // One lock for all three values: with SetFrame and SetWaveCursor called in turn, the
        // thread could take the new cursor with the old frame.
        LLockObjectScope hold(loRequest);
        requestedCursor = cursor;
        requestedFrameStart = start;
        requestedFrameLength = length;
    }
    soChange.Signal();
}

void LWaveControl::EvSize()
{
    LDebug::Log("LWaveControl::EvSize", false);
    // The frame asked for last is computed again at the new width. It is never older than the
    // one on display, which is empty from Start until the first pass: asking for that one again
    // would replace a request not served yet by a frame of no samples (the window manager resizes
    // a player that has just started its scan).
    LDebug::Log("void LWaveControl::SetBufferSize(int)", false);
    LTRACEF("_iWidthPixels: %d", widthPixels);
    {
        LLockObjectScope hold(loRequest);
        _iWidthPixels = widthPixels;
    }
    // soSized ends the wait at the head of ThreadFunction; soChange asks for a pass over the frame
    // already requested.
    soSized.Signal();
    soChange.Signal();
}

void LWaveControl::EvLButtonDown(int x, int y)
{
    (void)y;
    LDebug::Log("LWaveControl::EvLButtonDown", false);
    int64_t sample;
    {
        // Start and scale must come from the same pass, hence the lock. With a frame starting at
        // 1000 and 2.5 samples per pixel, a click at x = 3 gives 1000 + ceil(7.5) = 1008. The
        // cursor is not moved here; the parent gets the sample number.
        LLockObjectScope hold(loDisplay);
        sample = displayedFrameStart + (int64_t)std::ceil(x * _dSamplesPerPixel);
    }
    SendParentInterWinMessage(LWAVECONTROL_MSG_SEEK, 0, (long)sample);
}

void LWaveControl::GetDisplayed(int64_t& frameStart, int64_t& frameLength, int64_t& cursor, double& samplesPerPixel)
{
    LLockObjectScope hold(loDisplay);
    frameStart = displayedFrameStart;
    frameLength = displayedFrameLength;
    cursor = displayedCursor;
    samplesPerPixel = _dSamplesPerPixel;
}

std::vector<unsigned char> LWaveControl::GetDisplayedPeaks()
{
    // The returned copy is made before the lock is released, so it holds the peaks of one pass.
    LLockObjectScope hold(loDisplay);
    return peaks;
}

// The caller must hold loDisplay. The result may lie outside the control, when the cursor is
// outside the frame. A cursor at 1008 in a frame from 1000, at 2.5 samples per pixel, is in column
// 3; without a scale yet the answer is 0.
int LWaveControl::CursorColumn() const
{
    if (_dSamplesPerPixel == 0)
        return 0;
    return (int)((double)(displayedCursor - displayedFrameStart) / _dSamplesPerPixel);
}

// Fills one byte per column and returns false when stopped, in which case out is only partly
// written and must not be shown. The buffer needs room for LS_MAXAUDBUF samples of each channel.
// The source is sought once and then read in sequence, so position has to follow what was read.
bool LWaveControl::ScanPeaks(LSoundSource& source, int64_t frameStart, double s, int columns, unsigned char* out,
                             sample_t* buffer, LProcessInterface* stop)
{
    const chancount_t channels = source.GetChannels();
    const sampleposition_t end = source.GetEndSample();
    // Samples before the start do not exist: the columns that end there read nothing.
    int64_t position = std::max<int64_t>(frameStart, 0);
    source.Seek(position);
    for (int i = 0; i < columns; i++) {
        if (stop && stop->IsToStop())
            return false;
        // Each end is computed from the frame start, so rounding does not add up. With s = 2.5
        // from 0 the ends are 3, 5, 8, 10 and the columns take 3, 2, 3 and 2 samples. With s = 0.4
        // the ends are 1, 1, 2, and the second column has no sample and stays at 0.
        const int64_t columnEnd = frameStart + (int64_t)std::ceil((i + 1) * s);
        const int64_t n = columnEnd - position;
        sample_t peak = 0;
        if (n >= 1) {
            // Past the end there is nothing to read either.
            int64_t readable = std::max<int64_t>(0, std::min<int64_t>(n, end - position));
            while (readable > 0) {
                if (stop && stop->IsToStop())
                    return false;
                samplecount_t block = (samplecount_t)std::min<int64_t>(readable, LS_MAXAUDBUF);
                source.Read(buffer, block);
                peak = std::max(peak, GetBufferPeak(buffer, block, channels));
                readable -= block;
            }
            // Moves by the whole column even if less was readable; beyond the end, readable is
            // then 0 for the columns that follow.
            position += n;
        }
        out[i] = PeakByte(peak);
    }
    return true;
}

void LWaveControl::ThreadFunction()
{
    LDebug::Log("LWaveControl::ThreadFunction", false);
    std::vector<sample_t> buffer((size_t)LS_MAXAUDBUF * std::max<int>(1, scanSource.GetChannels()), 0);
    peaksScan.assign(kPeakCount, 0);

    if (ProcessWaitSignal(soSized, LINFINITE) == LPROCESS_STOPPED)
        return;
    for (;;) {
        // The next scan starts from an empty picture and a frame at 0, while the requested length
        // is kept. The two locks are taken one after the other, not nested.
        if (IsToStop()) {
            {
                LLockObjectScope hold(loDisplay);
                std::fill(peaks.begin(), peaks.end(), 0);
                displayedCursor = 0;
            }
            {
                LLockObjectScope hold(loRequest);
                requestedFrameStart = 0;
            }
            LDebug::Log("LWaveControl::~ThreadFunction", false);
            return;
        }
        int32_t width;
        {
            LLockObjectScope hold(loRequest);
            width = _iWidthPixels;
        }
        if (width <= 0) {
            LDebug::Log("LWaveControl::ThreadFunction returning because iWidthPixels is ", width, false);
            return;
        }
        if (ProcessWaitSignal(soChange, kChangeWaitMs) != LPROCESS_COMPLETE)
            continue;
        // Reset comes before the request is read: a change made after this line signals again and
        // gets its own pass. Resetting after the read could wipe out the signal of a request not
        // seen.
        soChange.Reset();
        if (ProcessWait(kGatherMs) == LPROCESS_STOPPED)
            continue;

        int64_t cursor, frameStart, frameLength;
        {
            LLockObjectScope hold(loRequest);
            cursor = requestedCursor;
            frameStart = requestedFrameStart;
            frameLength = requestedFrameLength;
            width = _iWidthPixels;
        }
        // The width may have changed during the waits, and zero would make the division below
        // infinite.
        if (width <= 0)
            continue;
        // A frame of 48000 samples on 800 pixels gives 60 samples per column. An empty frame gives
        // 0, which is logged and published as a flat wave.
        const double s = (double)frameLength / (double)width;
        if (!(s > 0.0))
            LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "_dSamplesPerPixel > 0.0", __FILE__, __LINE__);
        // Once sized, every change leads to a pass over the whole frame.
        const int columns = (int)std::min<int64_t>(width, kPeakCount);
        if (s > 0.0) {
            if (!ScanPeaks(scanSource, frameStart, s, columns, peaksScan.data(), buffer.data(), this))
                continue;
        } else {
            std::fill(peaksScan.begin(), peaksScan.end(), 0);
        }

        // Everything changes under one lock, so a reader cannot pair new peaks with an old scale.
        // The notification goes out with the lock held; a handler on another thread that needs
        // loDisplay waits until the peaks are copied.
        LLockObjectScope hold(loDisplay);
        displayedFrameStart = frameStart;
        displayedFrameLength = frameLength;
        displayedCursor = cursor;
        _dSamplesPerPixel = s;
        LWaveControlNotifyPosition payload{0, width};
        notifySender.NotifyData(LWAVECONTROL_NOTIFY_POSITION_CHANGED, &payload, sizeof payload);
        std::copy(peaksScan.begin(), peaksScan.end(), peaks.begin());
        // Counted last and with release order, so a thread that sees the new count through an
        // acquire load also sees what the pass stored.
        nPasses.fetch_add(1, std::memory_order_release);
    }
}

void LWaveControl::EvNotify(unsigned int code, const void* data, size_t length)
{
    EvQueuedNotifyData(code, data, length);
}

void LWaveControl::EvQueuedNotifyData(uint32_t code, const void* data, size_t length)
{
    if (code != LWAVECONTROL_NOTIFY_POSITION_CHANGED) {
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "uCode == LWAVECONTROL_NOTIFY_POSITION_CHANGED", __FILE__,
                                  __LINE__);
        return;
    }
    if (!data || length < sizeof(LWaveControlNotifyPosition) || !hControl)
        return;
    LWaveControlNotifyPosition payload;
    memcpy(&payload, data, sizeof payload);
    // A shift wider than the control leaves no pixels worth scrolling, so all of it is repainted.
    if (payload.pixelShift > widthPixels) {
        Update();
        return;
    }
    int k;
    {
        LLockObjectScope hold(loDisplay);
        k = CursorColumn();
    }
    Scroll(-payload.pixelShift, 0);
    const int old = iOldPixel + payload.pixelShift;
    // Covers the columns of both the old and the new cursor: for k = 40 and old = 37 it starts at
    // 37 and is 4 wide.
    Update(std::min(k, old), 0, std::abs(k - old) + 1, heightPixels);
    iOldPixel = k;
}

// Takes the points two by two as separate lines and strokes them as one path; an odd last point is
// ignored. Core Graphics coordinates run between pixels, so the half-pixel offset centres a thin
// line on one pixel row or column instead of spreading it over two.
void LWaveControl::StrokePairs(LPaintContext& pd, const LGuiPen& pen, const LPoint* points, size_t count)
{
    if (!pd.cgContext || count < 2)
        return;
    cg::Context& context = *pd.cgContext;
    pen.Apply(&context);
    const double offset = pd.bNoHalfPixelOffset ? 0 : 0.5;
    context.BeginPath();
    for (size_t i = 0; i + 1 < count; i += 2) {
        context.MoveToPoint(points[i].x + offset, points[i].y + offset);
        context.AddLineToPoint(points[i + 1].x + offset, points[i + 1].y + offset);
    }
    context.StrokePath();
}

void LWaveControl::Paint(LPaintContext& pd)
{
    const LGuiSolidBrush background{LGuiColorAlpha(colorBackground)};
    if (!bScanning) {
        FillRect(pd, background);
        return;
    }
    LLockObjectScope hold(loDisplay);
    const int k = CursorColumn();
    const int left = std::max(pd.GetLeft(), 0);
    const int right = std::min(widthPixels, pd.GetRight());
    const int height = heightPixels;
    const int mid = height / 2;
    FillRect(pd, background);
    if (!pd.cgContext)
        return;
    pd.cgContext->SaveGState();

    const size_t columns = (size_t)std::max(0, right - left);
    // The arrays only grow and may hold points of a wider repaint, which is why the counts wave
    // and outside are passed on instead of the array sizes.
    if (waveLines.size() < columns * 2)
        waveLines.resize(columns * 2);
    if (outsideLines.size() < columns * 4)
        outsideLines.resize(columns * 4);
    size_t wave = 0, outside = 0;
    for (int x = left; x < right; x++) {
        const int peak = x < kPeakCount ? peaks[(size_t)x] : 0;
        // Half the height scaled by peak / 256: for height 200 and peak 255, a = 51000 >> 9 = 99,
        // so the line runs from 1 to 200. Silence gives a = 0 and still a line from mid to mid +
        // 1.
        const int a = (height * peak) >> 9;
        const int top = mid - a;
        const int bottom = mid + a + 1;
        waveLines[wave++] = {x, top};
        waveLines[wave++] = {x, bottom};
        outsideLines[outside++] = {x, 0};
        outsideLines[outside++] = {x, top};
        outsideLines[outside++] = {x, bottom};
        outsideLines[outside++] = {x, height};
    }
    StrokePairs(pd, penOutside, outsideLines.data(), outside);
    StrokePairs(pd, penWave, waveLines.data(), wave);

    penCursor.Apply(pd.cgContext);
    DrawLine(pd, k, 0, k, height);
    DrawLine(pd, right, 0, right, height);
    penCentre.Apply(pd.cgContext);
    DrawLine(pd, pd.GetLeft(), mid, pd.GetRight(), mid);
    // The centre line has just been drawn across the cursor, so the cursor is drawn again to stay
    // on top.
    if (left <= k && k <= right) {
        penCursor.Apply(pd.cgContext);
        DrawLine(pd, k, 0, k, height);
    }
    pd.cgContext->RestoreGState();
}
