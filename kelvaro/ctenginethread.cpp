// The engine thread: one pass every 20 ms over what the virtual device streamed and what the
// microphone recorded, each started by the driver's frame (read by this thread while it waits).
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "ctengine.h"
#include "dxwaccesscode.h"
#include "kitbase/gen/lclock.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/llog.h"
#include "kitbase/mac/lsoundplaydevice.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/interapp/ldxwclientsink.h"
#include "kitbase/snd/lconvchannels.h"
#include "kitbase/snd/lmp3encodesettings.h"
#include "kitbase/snd/lmp3encodesink.h"
#include "recordingsfolder.h"
#include "lvadframe.h"
#include "platform/corefoundation/clock.h"

namespace {

// The data path's counts are traced at most this often while they change.
constexpr int64_t kDataPathTraceIntervalNs = 60 * int64_t(1000000000);

// Mean square to whole decibels, rounded half away from zero; -127 for silence.
LdB<signed char> MeanSquareToDB(uint32_t ms)
{
    if (ms == 0)
        return LdB<signed char>(-127);
    double d = 10.0 * log10(ms / 8388626.0);
    d += ms > 8388625 ? 0.5 : -0.5;
    long rounded = (long)d;
    if (rounded >= 128)
        rounded = 127;
    if (rounded <= -127)
        rounded = -127;
    return LdB<signed char>((signed char)rounded);
}

void SilenceLevels(LDBMC& levels)
{
    for (chancount_t c = 0; c < levels.GetChannels(); c++)
        levels[c] = LdB<signed char>(-127);
}

} // namespace

void CTEngine::WaitForStream(long ns)
{
    // The system's clock: the wait ends in real time whatever clock the library reads.
    const int64_t end = (int64_t)cf::MonotonicNanoseconds() + ns;
    for (;;) {
        // The play-through is handed its frames as they are written; those its device had no
        // room for (it fell behind) are handed over every pass's length even while nothing new
        // comes (the waits between empty passes are long), so that they are heard before the
        // stream's end stops the player.
        const bool handing = PlayThroughWaiting();
        const int64_t until = handing ? std::min<int64_t>(end, (int64_t)cf::MonotonicNanoseconds() + kPassNs) : end;
        if (filterDriver.Pump(*this, until, soWake) || !handing || IsToStop())
            return;
        const int64_t now = (int64_t)cf::MonotonicNanoseconds();
        // Woken, or the wait is over.
        if (now < until || now >= end)
            return;
        ServicePlayThrough();
    }
}

bool CTEngine::PlayThroughWaiting()
{
    LLockObjectScope hold(loPlayer);
    return player.player.GetState() != 0 && player.player.GetBufferedFrames() > 0;
}

void CTEngine::ServicePlayThrough()
{
    LLockObjectScope hold(loPlayer);
    if (player.player.GetState() != 0)
        player.player.ServiceDirect();
}

void CTEngine::ReportPass(bool last)
{
    if (bPassLevels)
        passReporter.AddLevels(streamLevels, micLevels);
    if (passElapsedMs >= 0)
        passReporter.AddElapsed(passElapsedMs);
    bPassLevels = false;
    passElapsedMs = -1;
    CTEnginePassReport report;
    if (passReporter.Take(LClockMonotonicNs(), last, report))
        LCocoaWindow::PostInterWinMessageCopy(window, CTMSG_PASS, &report, sizeof report, 0);
}

void CTEngine::TraceSamplesLost()
{
    uint64_t lost = filterDriver.GetSamplesLost();
    uint64_t seen = uSamplesLostSeen.load(std::memory_order_relaxed);
    if (lost == seen)
        return;
    uSamplesLostSeen.store(lost, std::memory_order_relaxed);
    char line[160];
    snprintf(line, sizeof line, "CTEngine::ThreadFunction stream samples dropped by a full buffer: %llu (%llu in all)",
             (unsigned long long)(lost - seen), (unsigned long long)lost);
    LDebug::Log(line, true);
}

void CTEngine::TraceDataPath(bool last)
{
    // A line when something changed, at most once a minute (a stalled machine would otherwise
    // fill the trace), and the last word when the thread ends.
    const int64_t now = LClockMonotonicNs();
    if (!last && dataPathTracedNs != 0 && now - dataPathTracedNs < kDataPathTraceIntervalNs)
        return;
    const LVADDATAPATH driver = filterDriver.GetDriverCounts();
    DataPathCounts counts;
    counts.sequenceGaps = filterDriver.GetSequenceGaps();
    counts.framesMissing = filterDriver.GetFramesMissing();
    counts.lateTicks = driver.uLateTicks;
    counts.silenceFrames = driver.uSilenceFrames;
    counts.droppedFrames = driver.uDroppedFrames;
    counts.failedSends = driver.uFailedSends;
    counts.micSilence = timeline.GetMicSilenceFrames();
    counts.micDropped = timeline.GetMicDroppedFrames();
    counts.micLost = micRecorder.recorder.GetFramesDropped();
    counts.playThroughDropped = uPlayThroughDropped.load(std::memory_order_relaxed);
    if (counts == dataPathTraced)
        return;
    dataPathTraced = counts;
    dataPathTracedNs = now;
    char line[480];
    snprintf(line, sizeof line,
             "CTEngine::ThreadFunction data path: %llu sequence gaps (%llu frames missing); driver: %llu late ticks, "
             "%llu frames of silence, %llu frames dropped, %llu failed sends; microphone: %llu frames of silence, "
             "%llu frames dropped, %llu frames lost before its recorder took them; play-through: %llu frames left out "
             "to keep up",
             (unsigned long long)counts.sequenceGaps, (unsigned long long)counts.framesMissing,
             (unsigned long long)counts.lateTicks, (unsigned long long)counts.silenceFrames,
             (unsigned long long)counts.droppedFrames, (unsigned long long)counts.failedSends,
             (unsigned long long)counts.micSilence, (unsigned long long)counts.micDropped,
             (unsigned long long)counts.micLost, (unsigned long long)counts.playThroughDropped);
    LDebug::Log(line, false);
}

void CTEngine::ThreadFunction()
{
    LDebug::Log("CTEngine::ThreadFunction", false);
    bStreamActive.store(false);
    sRecordedFrames.store(0);
    nEmptyPasses = 0;
    nThreadChannels = GetRecordingChannels();
    sStreamHeld = sMicHeld = 0;
    timeline.Reset(captureSource.GetSampleRate(), sBufferSize / nThreadChannels);
    int32_t s = state.load();
    bool micLive = false;
    bool micOn = false;
    bPassLevels = false;
    passElapsedMs = -1;
    passReporter.Forget();
    // From here on this thread reads the driver's connection, in its waits between passes.
    filterDriver.AttachPump();

    while (!IsToStop()) {
        if (bWakeSet.exchange(false))
            soWake.Reset();
        // A recording about to open is made in the formats chosen since the last one.
        if (recordingSink.Error() && !bRecordingFailed.load()) {
            const int32_t next = state.load();
            // While a quiet start is left out (up to seconds) the file waits for the first sound:
            // the settings are read again twice a second, not at every pass.
            const int64_t now = LClockMonotonicNs();
            if ((next == CTSTATE_RECORDING || next == CTSTATE_RECORDING_ALSO) &&
                (captureSource.GetEndSample() - captureSource.GetPositionSample() > 0 || micOn) &&
                (sQuietStartLeft == 0 || now - quietFormatLookNs >= kQuietFormatLookMs * 1000000)) {
                quietFormatLookNs = now;
                FollowRecordingFormat();
            }
        }
        const chancount_t channels = nThreadChannels;
        // The stream: what the driver sent since the last pass, after the frames still held.
        const sample_t* newStream = streamBuffer + sStreamHeld * channels;
        samplecount_t streamFrames = ReadFromFilter();
        // Whether the driver sent anything (what is left out of a quiet start still came).
        const bool streamCame = streamFrames > 0;
        if (sQuietStartLeft > 0 && streamFrames > 0)
            streamFrames = LeaveOutQuietStart(streamFrames);
        sStreamHeld += streamFrames;
        TraceSamplesLost();
        TraceDataPath(false);
        ReportDriverDrops();
        ReportCutOffLoss();
        if (IsToStop())
            break;

        // The controls, once per pass.
        bool playThrough;
        bool ending = false;
        {
            LLockObjectScope hold(lock);
            s = state.load();
            micOn = bMicOn;
            playThrough = bPlayThrough;
            // The main thread replaces the source only under the lock.
            if (micOn)
                micReading = micSource;
            ending = s == CTSTATE_STOPPING && !recordingSink.Error();
        }
        if (ending) {
            // What the recording holds goes into it, and the file is finished outside the lock; a
            // Record meanwhile is not undone.
            const CTTimeline::Pass rest = timeline.Flush(sStreamHeld, sMicHeld, micLive);
            RecordPass(rest, rest.frames > 0 && WriteAllowed(CTSTATE_RECORDING), micLive);
            EndRecording();
            LLockObjectScope hold(lock);
            int32_t stopping = CTSTATE_STOPPING;
            state.compare_exchange_strong(stopping, CTSTATE_STOPPED);
        }
        if (IsToStop())
            break;

        if (bClearMicBuffer.exchange(false)) {
            sMicHeld = 0;
            memset(micBuffer, 0, kSilencedSamples * sizeof(sample_t));
            SilenceLevels(micLevels);
        }

        // The microphone: all it recorded since the last pass, after what it has waiting.
        const sample_t* newMic = micBuffer + sMicHeld * channels;
        const samplecount_t micFrames = micOn ? ReadFromMic() : 0;
        // After the stream that a recording holds has stopped, the recording is ending: the
        // microphone does not go on alone in it.
        micLive = micOn && micRecorder.GetState() == LSOUNDRECORDER_RECORDING && !bStreamEndedInRecording;
        WatchMicrophone(micOn);
        if (streamStartNs != 0) {
            if (micLive)
                AlignMicAtStreamStart();
            streamStartNs = 0;
        }
        sMicHeld = micLive ? sMicHeld + micFrames : 0;
        if (IsToStop())
            break;

        // Where the microphone meets the stream: the recording is opened for what goes in now.
        const CTTimeline::Pass pass = timeline.Next(sStreamHeld, sMicHeld, bStreamActive.load(), micLive);
        const bool writeAllowed = pass.frames > 0 && WriteAllowed(s);

        if (streamFrames > 0 || micFrames > 0)
            ProcessDBLevels(newStream, streamFrames, newMic, micFrames);

        // Play-through takes the stream as it comes, whatever the recording waits for.
        if (playThrough && streamFrames > 0) {
            for (samplecount_t done = 0; done < streamFrames; done += LS_MAXAUDBUF)
                PlayBuffer(newStream + done * channels, std::min<samplecount_t>(streamFrames - done, LS_MAXAUDBUF));
        } else if (!playThrough && (streamFrames > 0 || micFrames > 0) && IsPlayerPlaying()) {
            LDebug::Log("CTEngine::ThreadFunction no audio to play through, stopping sound player", false);
            StopPlayer();
        }

        RecordPass(pass, writeAllowed, micLive);
        CheckRecordingPlace(false);
        if (IsToStop())
            break;

        // The next pass comes with the driver's next frame, or when the wait is over: a tick,
        // half a tick more while the stream comes, long while nothing can happen without the
        // driver, the microphone or a control waking the thread. Without a stream the
        // microphone's frames go whole into each pass, so nothing waits on the clock.
        long waitNs = kPassNs;
        if (streamCame)
            waitNs += kPassSlackNs;
        else if (!bStreamActive.load() && sStreamHeld == 0 && sMicHeld == 0)
            waitNs = kIdlePassNs;

        // The stream stops after enough empty passes in a row.
        // A stream that stopped while its last frames wait for a microphone that hands its sound
        // over late (in blocks) is ended once the microphone has brought it, or the wait is over.
        const bool waitingForMic = micLive && sStreamHeld > sMicHeld && filterDriver.IsServing() &&
                                   LClockMonotonicNs() - streamEmptySinceNs < int64_t(CTTimeline::kStreamWaitMs) * 1000000;
        if (streamCame || nEmptyPasses == 0)
            streamEmptySinceNs = LClockMonotonicNs();
        if (!streamCame && bStreamActive.load()) {
            if (nEmptyPasses + 1 >= kEmptyPassesToStop && waitingForMic) {
                waitNs = kPassNs;
            } else if (nEmptyPasses + 1 >= kEmptyPassesToStop) {
                // What it left waiting for the microphone is recorded first.
                const CTTimeline::Pass rest = timeline.Flush(sStreamHeld, sMicHeld, micLive);
                RecordPass(rest, rest.frames > 0 && WriteAllowed(s), micLive);
                // Cut off by its driver or sound server going away, not ended by what played: the
                // file is finished now, and recording goes on in a new one when the sound is back.
                const bool interrupted = !filterDriver.IsServing() ||
                                         filterDriver.GetConnectionsEnded() != uStreamConnectionsEnded ||
                                         LSoundPlayDevice::GetSoundSystemTimesLost() != uStreamServerLosses;
                // A stream that ended as its sound did still has its last moments queued for the
                // play-through device (its cushion): they are played out before the player stops.
                if (interrupted)
                    StopPlayer();
                else
                    DrainPlayer();
                if (interrupted && !recordingSink.Error()) {
                    LDebug::Log("CTEngine::ThreadFunction the stream was cut off: the recording is finished", false);
                    EndRecording();
                    bCutByServer = LSoundPlayDevice::GetSoundSystemTimesLost() != uStreamServerLosses;
                    uCutRecordStart = uRecordStarts.load();
                    // The next recording starts with the returning stream's first sound.
                    sQuietStartLeft = samplecount_t(captureSource.GetSampleRate()) * kQuietStartMaxMs / 1000;
                    sQuietStartOut = 0;
                    if (bCutByServer) {
                        // The sound server took with it what the programs had handed it and it had
                        // not played yet; while it was away nothing played at all.
                        ReportServerLoss();
                    } else {
                        // What plays until the driver's stream is back is lost: said when it comes.
                        streamCutNs = lastStreamNs;
                        uCutStreamBreaks = filterDriver.GetStreamBreaks();
                        uCutStreamBreakNs = filterDriver.GetStreamBreakNs();
                    }
                }
                bStreamEndedInRecording = !interrupted && !recordingSink.Error();
                // What the stream's last frames made of the recording comes before its end, and
                // the window then shows silence.
                ReportPass(true);
                LCocoaWindow::PostInterWinMessage(window, CTMSG_STREAMSTOPPED, interrupted ? CTSTREAM_INTERRUPTED : 0,
                                                  long(uFileRecordStart));
                passReporter.Forget();
                memset(streamBuffer, 0, kSilencedSamples * sizeof(sample_t));
                bStreamActive.store(false);
                nEmptyPasses = 0;
                LSoundPlayDevice::WatchSoundSystemPlaybackQueue(nullptr);
            } else {
                nEmptyPasses++;
                waitNs += kEmptyPassWaitNs;
            }
        } else {
            nEmptyPasses = 0;
        }
        if (streamCame)
            lastStreamNs = LClockMonotonicNs();
        // A player playing out what it had once its stream ended stops when that is heard.
        if (playThroughDrainedNs != 0 && !bStreamActive.load()) {
            const int64_t left = playThroughDrainedNs - LClockMonotonicNs();
            if (left <= 0) {
                playThroughDrainedNs = 0;
                StopPlayer();
            } else {
                waitNs = long(std::min<int64_t>(waitNs, std::max<int64_t>(left, kPassNs)));
            }
        }
        ReportPass(false);
        if (IsToStop())
            break;

        WaitForStream(waitNs);
    }

    // A recording in progress gets what was held for it before it closes.
    if (!recordingSink.Error() && (s == CTSTATE_RECORDING || s == CTSTATE_RECORDING_ALSO))
        RecordPass(timeline.Flush(sStreamHeld, sMicHeld, micLive), true, micLive);
    StopMicRecorder();
    micReading = LSoundSource();
    StopPlayer();
    EndRecording();
    ReportPass(true);
    if (bStreamActive.load())
        LSoundPlayDevice::WatchSoundSystemPlaybackQueue(nullptr);
    filterDriver.DetachPump();
    TraceSamplesLost();
    TraceDataPath(true);
    LDebug::Log("CTEngine::ThreadFunction returning", false);
}

void CTEngine::WatchMicrophone(bool micOn)
{
    if (!micOn || micRecorder.GetState() != LSOUNDRECORDER_STOPPED || !micRecorder.EndedOnItsOwn()) {
        micStalledSinceNs = 0;
        return;
    }
    const int64_t now = LClockMonotonicNs();
    if (micStalledSinceNs == 0) {
        micStalledSinceNs = now;
        // A start that brought nothing is followed by a longer pause than the last.
        if (micRecorder.GetBuffersHandled() > 0)
            micRestartPauseNs = 0;
        else
            micRestartPauseNs = std::min<int64_t>(micRestartPauseNs == 0 ? kMicRestartPauseMs * 1000000
                                                                         : micRestartPauseNs * 2,
                                                  kMicRestartPauseMaxMs * 1000000);
    }
    if (now - micStalledSinceNs < micRestartPauseNs || bMicRestartAsked.exchange(true))
        return;
    LTRACEF("CTEngine::WatchMicrophone the microphone stopped delivering %lld ms ago: asking for it to start again",
            (long long)((now - micStalledSinceNs) / 1000000));
    LCocoaWindow::PostInterWinMessage(window, CTMSG_MICSTALLED, 0, 0);
}

void CTEngine::AlignMicAtStreamStart()
{
    int64_t written = 0;
    uint64_t endNs = 0;
    samplerate_t anchorRate = 0;
    const samplerate_t rate = captureSource.GetSampleRate();
    if (!micRecorder.GetCaptureAnchor(written, endNs, anchorRate) || anchorRate <= 0 || rate <= 0 ||
        micStartSeen != micRecorder.GetStartCount())
        return;
    // The frame after the newest this thread holds was captured when the recorder's last write
    // ended, less what it wrote that this thread has not read yet.
    const int64_t unreadNs = written * 1000000000 / anchorRate - micFramesRead * 1000000000 / rate;
    const int64_t firstHeldNs = (int64_t)endNs - unreadNs - sMicHeld * 1000000000 / rate;
    const int64_t beforeNs = streamStartNs - firstHeldNs;
    // Time stamps that far apart say nothing true.
    if (beforeNs > kMicAlignLimitNs || beforeNs < -kMicAlignLimitNs)
        return;
    const samplecount_t before = samplecount_t(beforeNs * rate / 1000000000);
    LTRACEF("CTEngine::AlignMicAtStreamStart the stream began %lld ms after the microphone's first frame held",
            (long long)(beforeNs / 1000000));
    timeline.AlignAtStreamStart(before);
}

bool CTEngine::WriteAllowed(int32_t s)
{
    if (s != CTSTATE_RECORDING && s != CTSTATE_RECORDING_ALSO)
        return false;
    if (!recordingSink.Error())
        return true;
    // After a failure nothing is opened until the user records again.
    if (bRecordingFailed.load())
        return false;
    sRecordedFrames.store(0);
    return OpenNewOutputSink();
}

void CTEngine::RecordPass(const CTTimeline::Pass& pass, bool writeAllowed, bool micLive)
{
    const chancount_t channels = nThreadChannels;
    if (pass.micDropped > 0)
        Consume(micBuffer, sMicHeld, pass.micDropped);
    if (pass.frames <= 0)
        return;
    if (writeAllowed) {
        // The stream alone is the recording as it came; anything mixed goes through the limiter.
        const sample_t* toRecord = streamBuffer;
        if (pass.stream == 0) {
            toRecord = micBuffer;
        } else if (pass.mic > 0) {
            const samplecount_t mixed = pass.mic * channels;
            for (samplecount_t i = 0; i < mixed; i++)
                mixBuffer[i] = streamBuffer[i] + micBuffer[i];
            memcpy(mixBuffer + mixed, streamBuffer + mixed, size_t(pass.frames * channels - mixed) * sizeof(sample_t));
            toRecord = mixBuffer;
        }
        if (micLive && !limiter.IsOpen())
            limiter.Open(recordingSink.GetSampleRate(), channels);
        if (limiter.IsOpen())
            limiter.Write(toRecord, pass.frames, recordingSink);
        else
            WriteRecording(toRecord, pass.frames);
        if (recordingSink.Error()) {
            EndRecordingAfterFailure(szRecordingName, false);
            Consume(streamBuffer, sStreamHeld, pass.stream);
            Consume(micBuffer, sMicHeld, pass.mic);
            return;
        }
        const int64_t recorded = sRecordedFrames.load() + pass.frames;
        sRecordedFrames.store(recorded);
        const samplerate_t r = captureSource.GetSampleRate();
        long elapsed = 0;
        if (r <= 0)
            LDebug::Log("LSoundTime::SetSamples samplerate <= 0", true);
        else
            elapsed = long(recorded / r * 1000 + (recorded % r) * 1000 / r);
        // Told with the pass's levels, in one message at the pass's end.
        passElapsedMs = elapsed;
    }
    Consume(streamBuffer, sStreamHeld, pass.stream);
    Consume(micBuffer, sMicHeld, pass.mic);
}

void CTEngine::Consume(sample_t* buffer, samplecount_t& held, samplecount_t frames)
{
    if (frames <= 0)
        return;
    if (frames > held)
        frames = held;
    const chancount_t channels = nThreadChannels;
    memmove(buffer, buffer + frames * channels, size_t((held - frames) * channels) * sizeof(sample_t));
    held -= frames;
}

void CTEngine::EndRecording()
{
    const bool failedBefore = recordingSink.Error();
    bStreamEndedInRecording = false;
    limiter.Flush(recordingSink);
    // Before the last descriptor goes, the file is put back where it belongs.
    CheckRecordingPlace(true);
    if (!failedBefore && recordingSink.Error() && !bRecordingFailed.load()) {
        // The last write failed: said once, and the file finished there.
        EndRecordingAfterFailure(szRecordingName, false);
        return;
    }
    placeCheckedNs = 0;
    bPlaceFailureLogged = false;
    recordingSink.Close();
    recordingRate.store(0);
    recordingSink = LSoundSink::ErrorSink();
}

samplecount_t CTEngine::ReadFromFilter()
{
    int error = filterDriver.GetError();
    if (error == LFDERROR_RATE_CHAN_CHANGE) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Rate-Chan change: LFDERROR_RATE_CHAN_CHANGE");
        // The old source goes once the new one is open: the reader's last source to close ends
        // its reception, and the driver's connection with it (what it sent meanwhile would be
        // lost).
        LSoundSource previous = captureSource;
        captureSource.Close();
        filterDriver.SetError(0);
        OpenNewSource((int)filterDriver.GetSampleRate(), filterDriver.GetChannels());
        previous.Close();
    } else if (error != 0) {
        LDebug::Log("CTEngine::ReadFromFilter - unhandled filter error! Code: ", error, true);
        filterDriver.SetError(0);
    }
    samplecount_t available = captureSource.GetEndSample() - captureSource.GetPositionSample();
    if (available <= 0) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "No sample available in filter!");
        return 0;
    }
    if (!bStreamActive.load()) {
        NoteStreamBack(available);
        // Its first frame is the oldest waiting, which played that long ago.
        const samplerate_t rate = captureSource.GetSampleRate();
        if (rate > 0)
            streamStartNs = (int64_t)cf::MonotonicNanoseconds() - available * 1000000000 / rate - kStreamRoadNs;
        bStreamActive.store(true);
        bStreamEndedInRecording = false;
        {
            // A new stream tries the play-through at once, whatever failed before.
            LLockObjectScope hold(loPlayer);
            playThroughRetryNs = 0;
        }
        // What went away while this stream runs cuts it off rather than ending it.
        uStreamConnectionsEnded = filterDriver.GetConnectionsEnded();
        uStreamServerLosses = LSoundPlayDevice::GetSoundSystemTimesLost();
        // What a sound server that goes away would take with it is looked at while it plays.
        LSoundPlayDevice::WatchSoundSystemPlaybackQueue(LVAD_DEVICE_NAME);
        LCocoaWindow::PostInterWinMessage(window, CTMSG_STREAMSTARTED, 0, 0);
    }
    // All of it (a burst after a stall too), after what waits for the microphone, in reads of at
    // most LS_MAXAUDBUF frames; what does not fit waits in the reader.
    const chancount_t channels = nThreadChannels;
    const samplecount_t room = sBufferSize / channels - sStreamHeld;
    const samplecount_t frames = available < room ? available : room;
    sample_t* at = streamBuffer + sStreamHeld * channels;
    for (samplecount_t done = 0; done < frames;) {
        const samplecount_t piece = frames - done < LS_MAXAUDBUF ? frames - done : LS_MAXAUDBUF;
        captureSource.Read(at + done * channels, piece);
        done += piece;
    }
    return frames > 0 ? frames : 0;
}

samplecount_t CTEngine::ReadFromMic()
{
    // Counted from the recorder's start, to place its frames in time.
    const int64_t start = micRecorder.GetStartCount();
    if (start != micStartSeen) {
        micStartSeen = start;
        micFramesRead = 0;
    }
    samplecount_t available = micReading.GetEndSample() - micReading.GetPositionSample();
    if (available <= 0)
        return 0;
    // All of it, after what waits for the stream, never past the buffer: what does not fit waits
    // in the pipe for the next pass.
    const chancount_t channels = micReading.GetChannels() ? micReading.GetChannels() : 1;
    const samplecount_t room = sBufferSize / channels - sMicHeld;
    samplecount_t count = available < room ? available : room;
    sample_t* at = micBuffer + sMicHeld * channels;
    for (samplecount_t done = 0; done < count;) {
        samplecount_t piece = count - done < LS_MAXAUDBUF ? count - done : LS_MAXAUDBUF;
        micReading.Read(at + done * channels, piece);
        done += piece;
    }
    if (count > 0)
        micFramesRead += count;
    return count > 0 ? count : 0;
}

void CTEngine::WriteRecording(const sample_t* buffer, samplecount_t frames)
{
    const chancount_t channels = nThreadChannels;
    for (samplecount_t done = 0; done < frames;) {
        samplecount_t piece = frames - done < LS_MAXAUDBUF ? frames - done : LS_MAXAUDBUF;
        recordingSink.Write(buffer + done * channels, piece);
        done += piece;
    }
}

void CTEngine::FreeRecordingPath(char* path, const char* folder, const char* name, const char* extension)
{
    // Two recordings begun within one second would get one name, and the second would write
    // over the first: the later one gets a number after the time.
    LFile::_MakeFilePath(path, folder, name, extension);
    for (int n = 2; path[0] && LFile::TestFileExists(path) && n < 1000; n++) {
        char numbered[96];
        snprintf(numbered, sizeof numbered, "%s (%d)", name, n);
        LFile::_MakeFilePath(path, folder, numbered, extension);
    }
}

bool CTEngine::OpenNewOutputSink()
{
    LDebug::Log("CTEngine::OpenNewOutputSink", false);
    char folder[LSTR];
    GetKelvaroRecordingsFolder(folder);
    struct timeval now = LClockWallTime();
    time_t seconds = now.tv_sec;
    struct tm local;
    localtime_r(&seconds, &local);
    char name[64];
    snprintf(name, sizeof name, "%.4d-%.2d-%.2d %.2d%.2d%.2d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
             local.tm_hour, local.tm_min, local.tm_sec);

    const chancount_t channels = GetRecordingChannels();
    char path[LSTR] = {};
    if (SettingIsSet("RecordToDXW")) {
        char server[LSTR];
        char code[LSTR];
        LUserSettingGetString(CTENGINE_SETTINGS, "DXWServer", "", server);
        GetDXWAccessCode(code);
        recordingSink = LOpenDXWClientRecordSink(server, code, name);
        // Cut to the name's 259 characters.
        snprintf(path, sizeof path, "Servidor DXW: ");
        strncat(path, server, sizeof path - strlen(path) - 1);
    } else if (RecordingFormat() == 1) {
        FreeRecordingPath(path, folder, name, ".mp3");
        LMp3EncodeSettings settings;
        recordingSink = path[0] ? OpenMp3Sink(path, settings, 44100, channels) : LSoundSink::ErrorSink();
        if (!recordingSink.Error() && recordingSink.GetSampleRate() != 44100)
            LSPConvertSourceRateChannels((int)recordingSink.GetSampleRate(), channels, captureSource);
    } else {
        FreeRecordingPath(path, folder, name, ".wav");
        recordingSink = path[0] ? LWaveFile::OpenSink(path, wavFormat) : LSoundSink::ErrorSink();
    }
    if (recordingSink.Error()) {
        LDebug::Log("CTEngine::ThreadFunction - couldn't create output sink.", false);
        EndRecordingAfterFailure(path, true);
        return false;
    }
    recordingRate.store(recordingSink.GetSampleRate());
    uFileRecordStart = uRecordStarts.load();
    snprintf(szRecordingName, sizeof szRecordingName, "%s", path);
    LCocoaWindow::PostInterWinMessageText(window, CTMSG_NEWOUTPUTFILE, szRecordingName, 0);
    return true;
}

void CTEngine::ProcessDBLevels(const sample_t* stream, samplecount_t streamFrames, const sample_t* mic,
                               samplecount_t micFrames)
{
    // The buffers hold frames of the thread's channel count, read once when it started.
    const chancount_t n = nThreadChannels;
    streamLevels.SetChannels(n);
    micLevels.SetChannels(n);
    for (chancount_t c = 0; c < n && c < 2; c++) {
        streamLevels[c] = MeanSquareToDB(streamFrames > 0 ? GetBufferMeanSquareChan(c, stream, streamFrames, n) : 0);
        micLevels[c] = MeanSquareToDB(micFrames > 0 ? GetBufferMeanSquareChan(c, mic, micFrames, n) : 0);
    }
    if (micRecorder.GetState() == LSOUNDRECORDER_STOPPED)
        SilenceLevels(micLevels);
    bPassLevels = true;
}

void CTEngine::StopPlayer()
{
    LLockObjectScope hold(loPlayer);
    player.Stop();
}

void CTEngine::DrainPlayer()
{
    LLockObjectScope hold(loPlayer);
    if (player.player.GetState() == 0)
        return;
    // What waits in the ring, then what the sound server holds (about 200 ms), with room to spare.
    const samplerate_t rate = captureSource.GetSampleRate();
    const int64_t queuedMs = rate > 0 ? int64_t(player.player.GetBufferedFrames()) * 1000 / rate : 0;
    playThroughDrainedNs = LClockMonotonicNs() + (queuedMs + kPlayThroughDrainMs) * 1000000;
}

void CTEngine::PlayBuffer(const sample_t* buffer, samplecount_t frames)
{
    LLockObjectScope hold(loPlayer);
    // A stream that comes again while the player plays out the last one goes on in it.
    playThroughDrainedNs = 0;
    if (player.player.GetState() != 0) {
        if (frames > LS_MAXAUDBUF)
            LDebug::Log("LSoundSource::Write called with Samples > LS_MAXAUDBUF", true);
        // A device that stopped for a while (the server ran dry, the machine was busy) has the
        // sound that came meanwhile queued in front of it: left alone, the user would hear
        // everything that late from then on. Once the queue has stayed beyond the bound for a
        // second, the excess is left out of the play-through (never of the recording), the
        // oldest frames, all in one step: the listener hears one skip, and the device goes on
        // from the newest sound.
        // The start is not such a case. What came while the player was being started (a loaded
        // machine takes a while to open it, and the sound server may hold the stream for a second
        // or more after taking its first fill) is the cushion the device starts with: it is
        // played, a little late, rather than skipped in the first seconds. The start lasts until
        // the device has played its first second, counted in frames, not in time (never longer
        // than kPlayThroughStartLimitMs), and the cushion is never more than
        // kPlayThroughCushionMaxMs. Only a device that has taken nothing yet is brought to the
        // newest sound at once: nobody has heard anything to skip.
        const samplerate_t rate = captureSource.GetSampleRate();
        const samplecount_t queued = player.player.GetBufferedFrames();
        if (queued < playThroughWritten)
            bPlayThroughHeard = true;
        const int64_t now = LClockMonotonicNs();
        if (!bPlayThroughStartOver) {
            const samplecount_t taken = playThroughWritten > queued ? playThroughWritten - queued : 0;
            bPlayThroughStartOver = rate <= 0 || taken >= samplecount_t(rate) * kPlayThroughStartMs / 1000 ||
                                    now - playThroughStartedNs >= int64_t(kPlayThroughStartLimitMs) * 1000000;
        }
        const bool starting = !bPlayThroughStartOver;
        if (bPlayThroughHeard && starting)
            playThroughStartQueue = std::min(std::max(playThroughStartQueue, queued + frames),
                                             samplecount_t(rate) * kPlayThroughCushionMaxMs / 1000);
        const samplecount_t bound =
            std::max(rate > 0 ? samplecount_t(rate) * kPlayThroughMaxMs / 1000 : 0, playThroughStartQueue);
        // A device that takes nothing may have lost its sound server (it ended or restarted): such
        // a player never plays again. It goes, and a new one starts on the server there now.
        if (queued + frames > bound && player.player.IsUnitLost()) {
            LDebug::Log("CTEngine::PlayBuffer the play-through's sound server went away: the player starts anew", false);
            player.Stop();
            return;
        }
        if (rate > 0 && queued + frames > bound && !(bPlayThroughHeard && starting)) {
            if (playThroughBehindSinceNs == 0 && bPlayThroughHeard) {
                playThroughBehindSinceNs = now;
            } else if (!bPlayThroughHeard ||
                       now - playThroughBehindSinceNs >= int64_t(kPlayThroughBehindMs) * 1000000) {
                const samplecount_t target = samplecount_t(rate) * kPlayThroughTargetMs / 1000;
                samplecount_t drop = player.player.DropQueuedBeyond(frames < target ? target - frames : 0);
                if (frames > target) {
                    buffer += (frames - target) * captureSource.GetChannels();
                    drop += frames - target;
                    frames = target;
                }
                uPlayThroughDropped.fetch_add(uint64_t(drop), std::memory_order_relaxed);
                playThroughBehindSinceNs = 0;
                // Caught up: from here on the device keeps the ordinary bound.
                playThroughStartQueue = 0;
                playThroughWritten = player.player.GetBufferedFrames();
            }
        } else {
            playThroughBehindSinceNs = 0;
        }
        // Never a wait for room: a player cut off from its server takes nothing, and the engine
        // must go on recording. What does not fit is left out of the play-through.
        const samplecount_t room = player.player.GetFramesFree();
        if (frames > room) {
            const samplecount_t drop = frames - room;
            buffer += drop * captureSource.GetChannels();
            frames = room;
            uPlayThroughDropped.fetch_add(uint64_t(drop), std::memory_order_relaxed);
        }
        if (frames > 0)
            playThroughWritten += player.WriteDirect(buffer, frames);
        return;
    }
    if (LClockMonotonicNs() < playThroughRetryNs || !PlayThroughDeviceKnown())
        return;
    if (player.StartDirect(captureSource.GetSampleRate(), captureSource.GetChannels(), buffer, frames)) {
        playThroughStartedNs = LClockMonotonicNs();
        playThroughBehindSinceNs = 0;
        bPlayThroughWaitTraced = false;
        bPlayThroughHeard = false;
        bPlayThroughStartOver = false;
        playThroughStartQueue = 0;
        playThroughRetryNs = 0;
        playThroughRetryPauseNs = 0;
        // What went in with the start; the device takes none of it before the next write.
        playThroughWritten = player.player.GetBufferedFrames();
        LDebug::Log("CTEngine::PlayBuffer player started", false);
    } else {
        PlayThroughStartFailed();
    }
}

void CTEngine::PlayThroughStartFailed()
{
    // Ordinary trouble (its sound server is away, or came back a moment ago and does not list
    // the device yet; the device refused): the player says why, and it is tried again in a while,
    // not every pass.
    playThroughRetryPauseNs = playThroughRetryPauseNs == 0
                                  ? kPlayThroughRetryMs * 1000000
                                  : std::min<int64_t>(playThroughRetryPauseNs * 2, kPlayThroughRetryMaxMs * 1000000);
    playThroughRetryNs = LClockMonotonicNs() + playThroughRetryPauseNs;
    char line[120];
    snprintf(line, sizeof line, "CTEngine::PlayBuffer failed to start sound player; tried again in %lld ms",
             (long long)(playThroughRetryPauseNs / 1000000));
    LDebug::Log(line, false);
}

bool CTEngine::PlayThroughDeviceKnown()
{
    // Looked at twice a second while there is none: each look asks the sound server.
    const int64_t now = LClockMonotonicNs();
    if (playThroughLookNs != 0 && now - playThroughLookNs < kPlayThroughLookNs)
        return false;
    playThroughLookNs = now;
    // The player opens on a list index, and the list changes as devices come and go (a sound
    // server that comes back lists them anew): the device is found by its name in the list of
    // the moment. The default entry follows the default output, which is the virtual device
    // while the engine runs; the virtual device itself would put the recording into itself.
    int index = player.player.GetDevice().index;
    if (szPlayThroughName[0]) {
        const int named = LSoundPlayDevice::GetListDeviceIndex(szPlayThroughName);
        if (named > 0 && named != index) {
            LDebug::Log("CTEngine::PlayBuffer the play-through's device has another place in the list: ",
                        szPlayThroughName, false);
            player.player.SetDevice(LSoundPlayDevice(named));
        }
        index = named;
    }
    char name[LSTR] = "";
    if (index > 0)
        LSoundPlayDevice::GetListDeviceName(index, name);
    if (name[0] && strcmp(name, LVAD_DEVICE_NAME) != 0) {
        playThroughLookNs = 0;
        return true;
    }
    // Until that device is listed again (or the window chooses another), the output the user had
    // before the takeover.
    const int before = szOutputBeforeTakeover[0] ? LSoundPlayDevice::GetListDeviceIndex(szOutputBeforeTakeover) : 0;
    if (before > 0) {
        LDebug::Log("CTEngine::PlayBuffer the play-through's device is not known: it plays on ", szOutputBeforeTakeover,
                    false);
        player.player.SetDevice(LSoundPlayDevice(before));
        playThroughLookNs = 0;
        return true;
    }
    if (!bPlayThroughWaitTraced) {
        LDebug::Log("CTEngine::PlayBuffer the play-through's device is not known: silent until it is", false);
        bPlayThroughWaitTraced = true;
    }
    return false;
}

void CTEngine::LogLoss(int64_t ms, const char* why, bool bound)
{
    // Tenths of a second, with the decimal comma.
    const int64_t tenths = (ms + 50) / 100;
    LOGF("Se perdieron %s%lld,%lld s de audio %s", bound ? "hasta " : "", (long long)(tenths / 10),
         (long long)(tenths % 10), why);
}

void CTEngine::ReportServerLoss()
{
    const int32_t s = state.load();
    if (s != CTSTATE_RECORDING && s != CTSTATE_RECORDING_ALSO)
        return;
    const int64_t queuedMs = LSoundPlayDevice::GetSoundSystemQueuedAtLossMs();
    LTRACEF("CTEngine::ThreadFunction the sound server went away with %lld ms of the programs' sound not yet played",
            (long long)queuedMs);
    // In whole tenths below the figure: the line never says more was lost than was.
    if (queuedMs >= kLossReportMinMs)
        LogLoss(queuedMs / 100 * 100, "mientras se reiniciaba el servidor de sonido");
}

samplecount_t CTEngine::LeaveOutQuietStart(samplecount_t frames)
{
    const chancount_t channels = nThreadChannels;
    sample_t* at = streamBuffer + sStreamHeld * channels;
    samplecount_t quiet = 0;
    while (quiet < frames && quiet < sQuietStartLeft) {
        const sample_t* frame = at + quiet * channels;
        bool silent = true;
        for (chancount_t c = 0; c < channels && silent; c++)
            silent = frame[c] == 0;
        if (!silent)
            break;
        quiet++;
    }
    sQuietStartOut += quiet;
    // Sound came (or the silence went on too long to be anything but what played): from here on
    // the stream is recorded as it comes.
    if (quiet < frames || quiet == sQuietStartLeft) {
        sQuietStartLeft = 0;
        LTRACEF("CTEngine::ThreadFunction %lld frames of silence before the returning stream's sound left out",
                (long long)sQuietStartOut);
        sQuietStartOut = 0;
    } else {
        sQuietStartLeft -= quiet;
    }
    if (quiet == 0)
        return frames;
    memmove(at, at + quiet * channels, size_t((frames - quiet) * channels) * sizeof(sample_t));
    return frames - quiet;
}

void CTEngine::NoteStreamBack(samplecount_t waiting)
{
    const int64_t cut = streamCutNs;
    streamCutNs = 0;
    const int32_t s = state.load();
    // The recording that was cut still going on (not stopped by the person and started anew).
    if (cut == 0 || (s != CTSTATE_RECORDING && s != CTSTATE_RECORDING_ALSO) || uRecordStarts.load() != uCutRecordStart)
        return;
    const samplerate_t rate = captureSource.GetSampleRate();
    const int64_t now = LClockMonotonicNs();
    if (now - cut > kLossReportWindowNs || rate <= 0)
        return;
    // For frames without times (a driver that does not send them): from the last frames of the
    // old stream to the first of the new one, which played as long before now as the frames
    // waiting last.
    lossGuessMs = (now - cut) / 1000000 - int64_t(waiting) * 1000 / rate;
    LTRACEF("CTEngine::ThreadFunction the stream is back %lld ms after it was cut off, about %lld ms of it missing",
            (long long)((now - cut) / 1000000), (long long)lossGuessMs);
    // Told once the new stream's times have settled, or a while later without them.
    lossDueNs = now + kLossReportWaitNs;
}

void CTEngine::ReportCutOffLoss()
{
    if (lossDueNs == 0)
        return;
    const bool timed = filterDriver.GetStreamBreaks() != uCutStreamBreaks;
    const bool settled = timed && filterDriver.GetStreamBreaksSettled() >= filterDriver.GetStreamBreaks();
    if (!settled && LClockMonotonicNs() < lossDueNs)
        return;
    lossDueNs = 0;
    int64_t lostMs = lossGuessMs;
    if (timed) {
        // The driver says when each frame was played into the device: what is missing is the
        // time between the last frame before the cut and the first one after it.
        lostMs = int64_t((filterDriver.GetStreamBreakNs() - uCutStreamBreakNs) / 1000000);
        LTRACEF("CTEngine::ThreadFunction %lld ms of the stream missing by the frames' times", (long long)lostMs);
    }
    if (lostMs < kLossReportMinMs)
        return;
    // Without the frames' times, the guess by the clock counts the whole wait, sound or not.
    LogLoss(lostMs, "mientras se reiniciaba el controlador", !timed);
}

void CTEngine::ReportDriverDrops()
{
    // A new driver counts from 0.
    const uint32_t dropped = filterDriver.GetDriverCounts().uDroppedFrames;
    if (dropped < uDriverDropsTold)
        uDriverDropsTold = 0;
    if (dropped == uDriverDropsTold)
        return;
    const uint32_t fresh = dropped - uDriverDropsTold;
    uDriverDropsTold = dropped;
    const int32_t s = state.load();
    const uint32_t rate = filterDriver.GetSampleRate();
    if ((s != CTSTATE_RECORDING && s != CTSTATE_RECORDING_ALSO) || rate == 0)
        return;
    const int64_t ms = int64_t(fresh) * 1000 / rate;
    if (ms >= kLossReportMinMs)
        LogLoss(ms, "tras una pausa del servidor de sonido");
}
