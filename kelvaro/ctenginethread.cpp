// The engine thread: one pass every 20 ms over what the virtual device streamed and what the
// microphone recorded.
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
#include "kitbase/mac/lusersettings.h"
#include "kitbase/net/ldxwclientsink.h"
#include "kitbase/snd/lconvchannels.h"
#include "kitbase/snd/lmp3encodesettings.h"
#include "kitbase/snd/lmp3encodesink.h"
#include "recordingsfolder.h"

namespace {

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

void CTEngine::SleepNs(long ns)
{
    struct timespec left = {ns / 1000000000L, ns % 1000000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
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

void CTEngine::ThreadFunction()
{
    LDebug::Log("CTEngine::ThreadFunction", false);
    bStreamActive.store(false);
    sRecordedFrames.store(0);
    nEmptyPasses = 0;
    nThreadChannels = GetRecordingChannels();
    const chancount_t channels = nThreadChannels;

    while (!IsToStop()) {
        // 1. The stream.
        samplecount_t streamFrames = ReadFromFilter();
        if (streamFrames * channels > sBufferSize)
            LDebug::Log("CTEngine::ThreadFunction - too many samples to read. Somewhere the buffer sizes have been set "
                        "incorrectly!",
                        true);
        TraceSamplesLost();
        if (IsToStop())
            break;

        // 2. The controls, once per pass.
        int32_t s;
        bool micOn;
        bool playThrough;
        {
            LLockObjectScope hold(lock);
            s = state.load();
            micOn = bMicOn;
            playThrough = bPlayThrough;
            if (s == CTSTATE_STOPPING && !recordingSink.Error()) {
                recordingSink.Close();
                recordingRate.store(0);
                recordingSink = LSoundSink::ErrorSink();
                state.store(CTSTATE_STOPPED);
            }
        }
        if (IsToStop())
            break;

        if (bClearMicBuffer.exchange(false)) {
            memset(micBuffer, 0, 131072);
            SilenceLevels(micLevels);
        }

        // 3. The microphone.
        samplecount_t micFrames = micOn ? ReadFromMic(streamFrames) : 0;
        if (IsToStop())
            break;

        // 4.
        samplecount_t passFrames = streamFrames > micFrames ? streamFrames : micFrames;
        if (passFrames > 0) {
            // 5.
            bool writeAllowed = false;
            if (s == CTSTATE_RECORDING || s == CTSTATE_RECORDING_ALSO) {
                if (!recordingSink.Error()) {
                    writeAllowed = true;
                } else {
                    sRecordedFrames.store(0);
                    writeAllowed = OpenNewOutputSink();
                }
            }
            // 6.
            ProcessDBLevels(passFrames);

            // 7. Mix: plain sums where both have frames, then the rest of the longer one.
            sample_t* toRecord = streamBuffer;
            if (streamFrames > 0 && micFrames > 0) {
                const samplecount_t common = (streamFrames < micFrames ? streamFrames : micFrames) * channels;
                for (samplecount_t i = 0; i < common; i++)
                    mixBuffer[i] = micBuffer[i] + streamBuffer[i];
                const sample_t* longer = streamFrames > micFrames ? streamBuffer : micBuffer;
                memcpy(mixBuffer + common, longer + common, size_t(passFrames * channels - common) * sizeof(sample_t));
                toRecord = mixBuffer;
            } else if (streamFrames == 0) {
                toRecord = micBuffer;
            }
            if (IsToStop())
                break;

            // 8. Write and play through.
            if (playThrough) {
                if (streamFrames > 0)
                    PlayBuffer(streamBuffer, streamFrames);
            } else if (!writeAllowed && player.player.GetState() != 0) {
                LDebug::Log("CTEngine::ThreadFunction no audio to play through, stopping sound player", false);
                StopPlayer();
            }
            if (writeAllowed) {
                WriteRecording(toRecord, passFrames);
                int64_t recorded = sRecordedFrames.load() + passFrames;
                sRecordedFrames.store(recorded);
                samplerate_t r = captureSource.GetSampleRate();
                long elapsed = 0;
                if (r <= 0)
                    LDebug::Log("LSoundTime::SetSamples samplerate <= 0", true);
                else
                    elapsed = long(recorded / r * 1000 + (recorded % r) * 1000 / r);
                LCocoaWindow::PostInterWinMessage(window, CTMSG_ELAPSEDTIME, elapsed, 0);
                if (!playThrough && player.player.GetState() != 0) {
                    LDebug::Log("CTEngine::ThreadFunction no audio to play through, stopping sound player", false);
                    StopPlayer();
                }
            }
            if (IsToStop())
                break;
        }

        // 9. The stream stops on the third empty pass in a row.
        if (streamFrames == 0 && bStreamActive.load()) {
            if (nEmptyPasses >= 2) {
                StopPlayer();
                LCocoaWindow::PostInterWinMessage(window, CTMSG_STREAMSTOPPED, 0, 0);
                memset(streamBuffer, 0, 131072);
                bStreamActive.store(false);
                nEmptyPasses = 0;
            } else {
                nEmptyPasses++;
                SleepNs(200000000L);
            }
        } else {
            nEmptyPasses = 0;
        }
        if (IsToStop())
            break;

        // 10.
        SleepNs(20000000L);
    }

    StopMicRecorder();
    StopPlayer();
    recordingSink.Close();
    recordingRate.store(0);
    recordingSink = LSoundSink::ErrorSink();
    TraceSamplesLost();
    LDebug::Log("CTEngine::ThreadFunction returning", false);
}

samplecount_t CTEngine::ReadFromFilter()
{
    int error = filterDriver.GetError();
    if (error == LFDERROR_RATE_CHAN_CHANGE) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Rate-Chan change: LFDERROR_RATE_CHAN_CHANGE");
        captureSource.Close();
        filterDriver.SetError(0);
        OpenNewSource((int)filterDriver.GetSampleRate(), filterDriver.GetChannels());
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
        bStreamActive.store(true);
        LCocoaWindow::PostInterWinMessage(window, CTMSG_STREAMSTARTED, 0, 0);
    }
    samplecount_t frames = available < LS_MAXAUDBUF ? available : LS_MAXAUDBUF;
    captureSource.Read(streamBuffer, frames);
    return frames;
}

samplecount_t CTEngine::ReadFromMic(samplecount_t wanted)
{
    samplecount_t available = micSource.GetEndSample() - micSource.GetPositionSample();
    if (available <= 0)
        return 0;
    samplecount_t count = (wanted != 0 && available >= wanted) ? wanted : available;
    // A backlog (a pass without stream frames takes what the pipe holds) is read in pieces one
    // after the other and never past the buffer; what does not fit waits for the next pass.
    const chancount_t channels = micSource.GetChannels() ? micSource.GetChannels() : 1;
    const samplecount_t room = sBufferSize / channels;
    if (count > room)
        count = room;
    for (samplecount_t done = 0; done < count;) {
        samplecount_t piece = count - done < LS_MAXAUDBUF ? count - done : LS_MAXAUDBUF;
        micSource.Read(micBuffer + done * channels, piece);
        done += piece;
    }
    return count;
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
        LFile::_MakeFilePath(path, folder, name, ".mp3");
        LMp3EncodeSettings settings;
        recordingSink = path[0] ? OpenMp3Sink(path, settings, 44100, channels) : LSoundSink::ErrorSink();
        if (!recordingSink.Error() && recordingSink.GetSampleRate() != 44100)
            LSPConvertSourceRateChannels((int)recordingSink.GetSampleRate(), channels, captureSource);
    } else {
        LFile::_MakeFilePath(path, folder, name, ".wav");
        recordingSink = path[0] ? LWaveFile::OpenSink(path, wavFormat) : LSoundSink::ErrorSink();
    }
    if (recordingSink.Error()) {
        // The window tells the user, naming the folder: no program error.
        LDebug::Log("CTEngine::ThreadFunction - couldn't create output sink.", false);
        LCocoaWindow::PostInterWinMessage(window, CTMSG_OUTPUTFILEFAILED, 0, 0);
        return false;
    }
    recordingRate.store(recordingSink.GetSampleRate());
    snprintf(szRecordingName, sizeof szRecordingName, "%s", path);
    LCocoaWindow::PostInterWinMessageText(window, CTMSG_NEWOUTPUTFILE, szRecordingName, 0);
    return true;
}

void CTEngine::ProcessDBLevels(samplecount_t frames)
{
    // The buffers hold frames of the thread's channel count, read once when it started.
    const chancount_t n = nThreadChannels;
    streamLevels.SetChannels(n);
    micLevels.SetChannels(n);
    for (chancount_t c = 0; c < n && c < 2; c++) {
        streamLevels[c] = MeanSquareToDB(GetBufferMeanSquareChan(c, streamBuffer, frames, n));
        micLevels[c] = MeanSquareToDB(GetBufferMeanSquareChan(c, micBuffer, frames, n));
    }
    if (micRecorder.GetState() == LSOUNDRECORDER_STOPPED)
        SilenceLevels(micLevels);
    LCocoaWindow::PostInterWinMessage(window, CTMSG_LEVELS, CTEnginePackLevels(streamLevels),
                                      CTEnginePackLevels(micLevels));
}

void CTEngine::StopPlayer()
{
    LLockObjectScope hold(loPlayer);
    player.Stop();
    playThroughSink.Close();
}

void CTEngine::PlayBuffer(sample_t* buffer, samplecount_t frames)
{
    LLockObjectScope hold(loPlayer);
    if (player.player.GetState() != 0) {
        if (frames > LS_MAXAUDBUF)
            LDebug::Log("LSoundSource::Write called with Samples > LS_MAXAUDBUF", true);
        playThroughSink.Write(buffer, frames);
        return;
    }
    LCountedPtr<LSinkToSourceBase> pipe(
        new LSinkToSourceBase(captureSource.GetSampleRate(), captureSource.GetChannels(), 0x7FFF0));
    playThroughSink = LSoundSink(new LSinkToSourceSink(pipe));
    playThroughSink.Write(buffer, frames);
    LSoundSource source(new LSinkToSourceSource(pipe));
    if (player.Start(source, 0)) {
        LDebug::Log("CTEngine::PlayBuffer player started", false);
    } else {
        LDebug::Log("CTEngine::PlayBuffer failed to start sound player", true);
        playThroughSink.Close();
    }
}
