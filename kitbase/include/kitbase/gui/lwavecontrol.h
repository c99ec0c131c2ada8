#pragma once
// The player's waveform strip: the peak of each pixel column over a frame of the recording, a
// centre line and a red cursor at the play position. The peaks are computed by the control's own
// scan thread over a second handle on the recording, so the window never waits for the file: the
// main thread asks for a frame and a cursor (SetFrame...), the thread gathers a burst of requests
// for 70 ms, reads the frame once and publishes the peaks, and a queued notification makes the
// main thread repaint. A click asks the parent window to seek to the sample under it
// (inter-window message 1 with the sample as its second value).

#include <atomic>
#include <cstdint>
#include <vector>

#include "kitbase/gen/lgeometry.h"
#include "kitbase/gen/lsignalobject.h"
#include "kitbase/gen/lthread.h"
#include "kitbase/ios/lthreadqueuednotify.h"
#include "kitbase/mac/lguiobjects.h"
#include "kitbase/mac/lguipen.h"
#include "kitbase/mac/lpaintcontrol.h"
#include "kitbase/snd/lsoundsource.h"
#include "kitbase/unix/llockobject.h"

// The scan thread's notification: a pass from column 0 was published.
constexpr unsigned LWAVECONTROL_NOTIFY_POSITION_CHANGED = 1;
// The inter-window message of a click: seek to the sample (second value).
constexpr int LWAVECONTROL_MSG_SEEK = 1;

struct LWaveControlNotifyPosition {
    int64_t sample;
    int32_t pixelShift;
};

class LWaveControl : public LPaintControl, public LThread, public LQueuedNotifyDataHandler {
public:
    // The most columns the control shows; a wider control leaves the rest empty.
    static constexpr int64_t kPeakCount = 2048;

    LWaveControl();
    // Stops the scan thread before anything it reads goes.
    ~LWaveControl() override;

    // Clears the display and starts scanning the source (no thread for a source in error).
    void Start(LSoundSource& source);
    // Ends the scan thread, waiting for it, and releases the source.
    void Stop();
    // Requests, from any thread: the frame and the cursor to show, in samples.
    void SetFrame(int64_t start, int64_t length);
    void SetWaveCursor(int64_t cursor);
    void SetFrameAndWaveCursor(int64_t cursor, int64_t start, int64_t length);

    void EvSize() override;
    void EvLButtonDown(int x, int y) override;
    void Paint(LPaintContext& pd) override;
    void ThreadFunction() override;
    // The scan thread's results, on the main thread.
    void EvNotify(unsigned int code, const void* data, size_t length) override;
    void EvQueuedNotifyData(uint32_t code, const void* data, size_t length);

    // What is on display (main thread; taken under the display lock).
    void GetDisplayed(int64_t& frameStart, int64_t& frameLength, int64_t& cursor, double& samplesPerPixel);
    std::vector<unsigned char> GetDisplayedPeaks();
    bool IsScanning() const { return bScanning; }
    // Passes published since construction (any thread).
    uint64_t GetPassCount() const { return nPasses.load(std::memory_order_acquire); }

    // One pass: the peak byte of each of the columns of the frame, samplesPerPixel samples a
    // column, read from the source in blocks of at most LS_MAXAUDBUF frames into buffer (room for
    // that many frames of the source's channels). False when the stop test (none: null) ended it.
    static bool ScanPeaks(LSoundSource& source, int64_t frameStart, double samplesPerPixel, int columns,
                          unsigned char* peaks, sample_t* buffer, LProcessInterface* stop);
    // The stored byte of a block peak: 255 above 261120 (about half of full scale), else peak >> 10.
    static unsigned char PeakByte(sample_t peak);

    LGuiPen penCentre{false, LGuiColor(0, 0, 0), 1};
    LGuiPen penOutside{false, LGuiColor(224, 224, 224), 1};
    LGuiPen penWave{false, LGuiColor(58, 81, 88), 1};
    // Kept with the others; nothing is drawn with it.
    LGuiPen penWaveLight{false, LGuiColor(128, 181, 188), 1};
    LGuiPen penCursor{false, LGuiColor(255, 0, 0), 1};
    LGuiColor colorBackground{232, 232, 232};

private:
    // The cursor's column on display: 0 when a column holds no samples.
    int CursorColumn() const REQUIRES(loDisplay);
    void StrokePairs(LPaintContext& pd, const LGuiPen& pen, const LPoint* points, size_t count);

    LQueuedNotifyDataSender notifySender;

    // Guarded by loDisplay (taken after loRequest when both are held).
    double _dSamplesPerPixel GUARDED_BY(loDisplay) = 0;
    int64_t displayedFrameStart GUARDED_BY(loDisplay) = 0;
    int64_t displayedFrameLength GUARDED_BY(loDisplay) = 0;
    int64_t displayedCursor GUARDED_BY(loDisplay) = 0;
    std::vector<unsigned char> peaks GUARDED_BY(loDisplay);

    // Guarded by loRequest (taken before loDisplay).
    int64_t requestedFrameStart GUARDED_BY(loRequest) = 0;
    int64_t requestedFrameLength GUARDED_BY(loRequest) = 0;
    int64_t requestedCursor GUARDED_BY(loRequest) = 0;
    int32_t _iWidthPixels GUARDED_BY(loRequest) = 0;

    // Guards what is on display (the scan thread's results, the main thread's drawing); taken
    // after loRequest.
    LLockObject loDisplay;
    // Guards what the main thread asks the scan thread for; taken before loDisplay.
    LLockObject loRequest ACQUIRED_BEFORE(loDisplay);
    // Raised by every request and resize; drained by the scan thread.
    LSignalObject soChange;
    // Raised by the first resize and never consumed: the thread only polls it.
    LSignalObject soSized;

    // Read by the scan thread only while it runs; set and released on the main thread around it.
    LSoundSource scanSource;
    // Main thread: a scan was started and not stopped.
    bool bScanning = false;
    // The column the last repaint request put the cursor at (main thread).
    int iOldPixel = 0;
    std::atomic<uint64_t> nPasses{0};

    // The scan thread's own.
    std::vector<unsigned char> peaksScan;
    // The paint's line arrays: grown to two and four points a column, never shrunk.
    std::vector<LPoint> waveLines;
    std::vector<LPoint> outsideLines;
};
