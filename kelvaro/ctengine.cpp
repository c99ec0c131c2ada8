#include "ctengine.h"

#include <cstdio>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/llog.h"
#include "kitbase/mac/lfilterdriversource.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/mac/lvadload.h"
#include "kitbase/snd/lconvchannels.h"
#include "kitbase/snd/lmp3encodesettings.h"

namespace {

// The microphone's end of its pipe. While no stream comes, each block the recorder hands over
// also ends the engine thread's wait: the blocks, not a tick, pace its passes then. A running
// stream paces them itself (a pass woken without its frames would count as one it missed).
class CTMicPipeSink : public LSoundSinkBase {
public:
    CTMicPipeSink(LCountedPtr<LSinkToSourceBase>& pipe, const std::atomic<bool>& engineStreamActive,
                  LSignalObject& engineWake, std::atomic<bool>& engineWakeSet)
        : LSoundSinkBase(pipe->GetSampleRate(), pipe->GetChannels(), -1), end(new LSinkToSourceSink(pipe)),
          streamActive(engineStreamActive), wake(engineWake), wakeSet(engineWakeSet)
    {
    }
    void Write(const sample_t* buffer, samplecount_t frames) override
    {
        end.Write(buffer, frames);
        SamplesWritten += frames;
        if (streamActive.load())
            return;
        wake.Signal();
        wakeSet.store(true);
    }

private:
    LSoundSink end;
    const std::atomic<bool>& streamActive;
    LSignalObject& wake;
    std::atomic<bool>& wakeSet;
};

} // namespace

// A setting counts as set when it is not empty and does not begin with '0'.
bool CTEngine::SettingIsSet(const char* key)
{
    char value[LSTR];
    LUserSettingGetString(CTENGINE_SETTINGS, key, "", value);
    return value[0] != 0 && value[0] != '0';
}

long CTEngine::RecordingFormat()
{
    char value[LSTR];
    LUserSettingGetString(CTENGINE_SETTINGS, "RecordingFormat", "", value);
    return strtol(value, nullptr, 10);
}

LWaveFileFormat CTEngine::LoadWavFormat()
{
    LWaveFileFormat format;
    char path[LSTR];
    LWaveFileFormat::GetWavCodecFilePath(path);
    format.LoadFromWavCodecFile(path);
    return format;
}

long CTEnginePackLevels(const LDBMC& levels)
{
    chancount_t channels = levels.GetChannels() > 7 ? 7 : levels.GetChannels();
    uint64_t packed = channels;
    for (chancount_t c = 0; c < channels; c++)
        packed |= uint64_t((uint8_t)levels[c].Get()) << (8 * (c + 1));
    return (long)packed;
}

void CTEngineUnpackLevels(long packed, LDBMC& levels)
{
    uint64_t bits = (uint64_t)packed;
    chancount_t channels = chancount_t(bits & 0xFF);
    if (channels > 7)
        channels = 7;
    levels.SetChannels(channels);
    for (chancount_t c = 0; c < channels; c++)
        levels[c] = LdB<signed char>((signed char)(uint8_t)(bits >> (8 * (c + 1))));
}

CTEnginePassReport CTEngineUnpackPass(long first)
{
    CTEnginePassReport report;
    if (first)
        memcpy(&report, reinterpret_cast<const void*>(first), sizeof report);
    return report;
}

chancount_t CTEngine::GetRecordingChannels()
{
    if (SettingIsSet("RecordToDXW"))
        return 1;
    if (RecordingFormat() == 1) {
        LMp3EncodeSettings settings;
        return settings.ChannelMode == LMP3_CHANNELMODE_MONO ? 1 : 2;
    }
    return (chancount_t)LoadWavFormat().nChannels;
}

CTEngine::CTEngine()
    : LThread("CTEngine"), micPipe(new LSinkToSourceBase(44100, 2, kMicPipePeak)),
      recordingSink(LSoundSink::ErrorSink()), streamBuffer(new sample_t[kBufferSamples]()),
      micBuffer(new sample_t[kBufferSamples]()), mixBuffer(new sample_t[kBufferSamples]())
{
    for (chancount_t c = 0; c < micLevels.GetChannels(); c++)
        micLevels[c] = LdB<signed char>(-127);
    for (chancount_t c = 0; c < streamLevels.GetChannels(); c++)
        streamLevels[c] = LdB<signed char>(-127);
    char value[LSTR];
    LUserSettingGetString(CTENGINE_SETTINGS, "PlayThrough", "", value);
    bPlayThrough = value[0] != '0';

    LUserSettingGetString(CTENGINE_SETTINGS, "PlayThroughDevice", "", value);
    LSoundPlayDevice device(-1);
    if (value[0])
        device = LSettingGetSoundPlayDevice(CTENGINE_SETTINGS, "PlayThroughDevice");
    // By the name stored, which the player finds again when it starts: a device that is not
    // listed yet (the sound server is not there, or has not found it) is used once it is.
    if (strcmp(value, LSOUNDPLAYDEVICE_DEFAULT_NAME) != 0 && strcmp(value, LSOUNDPLAYDEVICE_OLD_DEFAULT_NAME) != 0)
        snprintf(szPlayThroughName, sizeof szPlayThroughName, "%s", value);
    player.Stop();
    player.player.SetDevice(device);
    micRecorder.recorder.SetDevice(LSettingGetSoundRecordDevice(CTENGINE_SETTINGS, "SoundInDevice"));
}

CTEngine::~CTEngine()
{
    // An engine that never connected leaves the device alone: it may be another instance's (a
    // later launch makes its window object, hands its arguments over and ends).
    if (bConnectTried)
        Disconnect();
    // The microphone and play-through go before the buffers they were fed from.
    micRecorder.Stop();
    player.Stop();
    delete[] streamBuffer;
    delete[] micBuffer;
    delete[] mixBuffer;
}

bool CTEngine::Connect(LWindowHandle view)
{
    LDebug::Log("CTEngine::Connect", false);
    window = view;
    bConnectTried = true;

    LSoundPlayDevice current = LSoundPlayDevice(0).GetRealDevice();
    char name[LSTR];
    LSoundPlayDevice::GetListDeviceName(current.index, name);
    if (strcmp(name, LVAD_DEVICE_NAME) == 0) {
        // The virtual device is the default already, left by an earlier run that did not end
        // well: what the user had is the output that run saved, else the built-in output. An
        // expected leftover the start puts right, not a program error.
        char saved[LSTR];
        LUserSettingGetString(CTENGINE_SETTINGS, "DefaultSoundOutDevice", "", saved);
        const int savedIndex = saved[0] ? LSoundPlayDevice::GetListDeviceIndex(saved) : 0;
        char builtIn[LSTR];
        current = LSoundPlayDevice(0);
        if (savedIndex > 0 && strcmp(saved, LVAD_DEVICE_NAME) != 0)
            current = LSoundPlayDevice(savedIndex);
        else if (LSoundPlayDevice::FindBuiltInSoundPlayDevice(builtIn))
            current = LSoundPlayDevice(LSoundPlayDevice::GetListDeviceIndex(builtIn));
        LSoundPlayDevice::GetListDeviceName(current.index, name);
        LTRACEF("CTEngine::Connect the virtual device was left the default output: %s is restored at the end", name);
    }
    LSettingSetSoundPlayDevice(CTENGINE_SETTINGS, "DefaultSoundOutDevice", current);
    szOutputBeforeTakeover[0] = 0;
    if (current.index > 0 && strcmp(name, LVAD_DEVICE_NAME) != 0)
        snprintf(szOutputBeforeTakeover, sizeof szOutputBeforeTakeover, "%s", name);

    filterDriver.SetNotify(this);
    LVADLoad(view);
    if (!filterDriver.Connect(LVAD_PIPE_NAME)) {
        LDebug::Log("LFilterDriverSource::LFilterDriverSource - couldn't connect to the upper filter driver", false);
        return false;
    }
    bConnected.store(true);
    if (!OpenNewSource(44100, 2)) {
        LDebug::Log("CTEngine::Connect - problem opening the filter source.", true);
        return false;
    }
    LThread::Start(LTHREAD_PRIORITY_REALTIME);
    return true;
}

bool CTEngine::Disconnect()
{
    LDebug::Log("CTEngine::Disconnect", false);
    filterDriver.SetNotify(nullptr);
    LVADUnload();
    StopThreadNow();
    captureSource.Close();
    // A reader whose source never opened may still be listening.
    filterDriver.StopThreadNow();
    bConnected.store(false);
    state.store(CTSTATE_STOPPED);
    RestoreDefaultOutput();
    return true;
}

void CTEngine::RestoreDefaultOutput()
{
    char name[LSTR];
    LUserSettingGetString(CTENGINE_SETTINGS, "DefaultSoundOutDevice", "", name);
    if (strcmp(name, LSOUNDPLAYDEVICE_OLD_DEFAULT_NAME) == 0)
        snprintf(name, sizeof name, "%s", LSOUNDPLAYDEVICE_DEFAULT_NAME);
    LSoundPlayDevice restore(name[0] ? LSoundPlayDevice::GetListDeviceIndex(name) : 0);
    restore.SetAsDefaultOutputDevice();
}

void CTEngine::CheckDriver(LWindowHandle view)
{
    // A connection that ends while the driver runs is followed by the next one; Disconnect
    // ends it on purpose.
    if (!bConnected.load() || LVADIsRunning())
        return;
    LDebug::Log("CTEngine::CheckDriver the driver has gone: the output goes back, the driver is loaded again", false);
    LOG("El controlador de audio virtual se detuvo. Se devolvió la salida de sonido y se vuelve a cargar el "
        "controlador.");
    // Nobody would hear anything while its device stays the default output.
    RestoreDefaultOutput();
    LVADLoad(view);
    if (LVADIsRunning())
        LOG("El controlador de audio virtual se cargó de nuevo; la grabación sigue.");
    else
        LOGERROR("No se pudo volver a cargar el controlador de audio virtual. Reinicie Kelvaro para grabar.");
}

void CTEngine::ReclaimDefaultOutput()
{
    if (!bConnected.load())
        return;
    const int index = LSoundPlayDevice::GetListDeviceIndex(LVAD_DEVICE_NAME);
    if (index <= 0)
        return;
    if (LSoundPlayDevice::GetListDeviceIDAtIndex(0) == LSoundPlayDevice::GetListDeviceIDAtIndex(index))
        return;
    LDebug::Log("CTEngine::ReclaimDefaultOutput the virtual device is back: it is the default output again", false);
    LSoundPlayDevice(index).SetAsDefaultOutputDevice();
    LOG("El dispositivo Kelvaro Recorder está de nuevo disponible y es la salida de sonido predeterminada.");
}

void CTEngine::ResumeMicrophone()
{
    LLockObjectScope hold(lock);
    if (!bMicOn || !LSoundPlayDevice::IsSoundSystemRunning() ||
        LSoundPlayDevice::GetSoundSystemTimesLost() == uMicServerLosses)
        return;
    LDebug::Log("CTEngine::ResumeMicrophone the sound server came back: the microphone starts again", false);
    StopMicRecorder();
    StartMicRecorder();
    LOG("El servidor de sonido volvió; el micrófono graba de nuevo.");
}

void CTEngine::RestartStalledMicrophone()
{
    LLockObjectScope hold(lock);
    // The user may have turned it off or chosen another one meanwhile.
    if (!bMicOn || micRecorder.GetState() != LSOUNDRECORDER_STOPPED || !micRecorder.EndedOnItsOwn()) {
        bMicRestartAsked.store(false);
        return;
    }
    // A server that went away starts it again when it is back (ResumeMicrophone).
    if (!LSoundPlayDevice::IsSoundSystemRunning())
        return;
    LDebug::Log("CTEngine::RestartStalledMicrophone the microphone stopped delivering: it starts again", false);
    StopMicRecorder();
    StartMicRecorder();
    bMicRestartAsked.store(false);
}

void CTEngine::fdntfConnectionEnded()
{
    LCocoaWindow::PostInterWinMessage(window, CTMSG_DRIVERCONNECTIONENDED, 0, 0);
}

bool CTEngine::OpenNewSource(int rate, unsigned char chans)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "CTEngine::OpenNewSource - rate: %d, chans: %d", rate,
                               (int)chans);
    wavFormat = LoadWavFormat();
    captureSource = LFilterDriverSource::OpenSource(rate, chans, filterDriver);
    if (captureSource.Error()) {
        LDebug::Log("CTEngine::Connect - Problem opening the Kelvaro driver.", false);
        return false;
    }
    samplerate_t outRate = 0;
    chancount_t outChans = 0;
    if (!RecordingTarget(wavFormat, 0, outRate, outChans))
        return true;
    if (!SettingIsSet("RecordToDXW") && RecordingFormat() == 0) {
        LDebug::Log("CTEngine::OpenNewSource - output rate: ", (int)outRate, false);
        LDebug::Log("CTEngine::OpenNewSource - output chans: ", (int)outChans, false);
    }
    LSPConvertSourceRateChannels((int)outRate, outChans, captureSource);
    return true;
}

bool CTEngine::RecordingTarget(const LWaveFileFormat& wav, samplerate_t sinkRate, samplerate_t& rate,
                               chancount_t& chans)
{
    if (SettingIsSet("RecordToDXW")) {
        rate = 8000;
        chans = 1;
        return true;
    }
    const long format = RecordingFormat();
    if (format == 1) {
        rate = sinkRate > 0 ? sinkRate : 44100;
        chans = GetRecordingChannels();
        return true;
    }
    if (format == 0) {
        rate = (samplerate_t)wav.nSamplesPerSec;
        chans = (chancount_t)wav.nChannels;
        return rate > 0 && chans > 0;
    }
    return false;
}

void CTEngine::FollowRecordingFormat()
{
    wavFormat = LoadWavFormat();
    const int streamRate = filterDriver.GetSampleRate() > 0 ? (int)filterDriver.GetSampleRate() : 44100;
    const unsigned char streamChans = filterDriver.GetChannels() > 0 ? filterDriver.GetChannels() : 2;
    samplerate_t rate = streamRate;
    chancount_t chans = streamChans;
    RecordingTarget(wavFormat, 0, rate, chans);
    if (rate == captureSource.GetSampleRate() && chans == captureSource.GetChannels() && !captureSource.Error())
        return;
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "CTEngine::FollowRecordingFormat - %d Hz, %d channels",
                               (int)rate, (int)chans);
    // The old source goes once the new one is open (the reader's last source to close would end
    // its reception).
    LSoundSource previous = captureSource;
    captureSource.Close();
    OpenNewSource(streamRate, streamChans);
    previous.Close();
    // What waited in the old layout came before the recording: it goes.
    nThreadChannels = captureSource.GetChannels() ? captureSource.GetChannels() : 1;
    sStreamHeld = sMicHeld = 0;
    timeline.Reset(captureSource.GetSampleRate(), sBufferSize / nThreadChannels);
    LLockObjectScope hold(lock);
    if (bMicPipeJoined) {
        ConvertMicSource();
        micReading = bMicOn ? micSource : LSoundSource();
    }
}

void CTEngine::ConvertMicSource()
{
    // Always from the pipe's own end: converters put over converters would resample twice.
    micSource = micPipeSource;
    samplerate_t rate = 0;
    chancount_t chans = 0;
    if (RecordingTarget(LoadWavFormat(), recordingRate.load(), rate, chans))
        LSPConvertSourceRateChannels((int)rate, chans, micSource);
}

void CTEngine::Record()
{
    LDebug::Log("CTEngine::Record", false);
    LLockObjectScope hold(lock);
    int32_t s = state.load();
    if (s == CTSTATE_RECORDING || s == CTSTATE_RECORDING_ALSO || s == CTSTATE_PAUSED) {
        LDebug::Log("CTEngine::Record - already recording!", true);
        return;
    }
    state.store(CTSTATE_RECORDING);
    uRecordStarts.fetch_add(1);
    // The user starts again: a new file may be tried after a failed one.
    bRecordingFailed.store(false);
    WakeThread();
}

void CTEngine::Stop()
{
    LDebug::Log("CTEngine::Stop", false);
    LLockObjectScope hold(lock);
    state.store(CTSTATE_STOPPING);
    WakeThread();
}

void CTEngine::Pause()
{
    LDebug::Log("CTEngine::Pause", false);
    if (state.load() == CTSTATE_PAUSED)
        return;
    LLockObjectScope hold(lock);
    savedState = state.load();
    state.store(CTSTATE_PAUSED);
    WakeThread();
}

void CTEngine::Resume()
{
    LDebug::Log("CTEngine::Resume", false);
    LLockObjectScope hold(lock);
    state.store(savedState);
    WakeThread();
}

void CTEngine::StopMicRecorder()
{
    LDebug::Log("CTEngine::StopMicRecorder", false);
    micRecorder.Stop();
    if (IsActive() && !pthread_equal(pthread_self(), GetThreadHandle())) {
        // The engine thread owns the buffer and the levels while it runs: it silences them
        // before its next pass reads the microphone.
        bClearMicBuffer.store(true);
        return;
    }
    memset(micBuffer, 0, kSilencedSamples * sizeof(sample_t));
    for (chancount_t c = 0; c < micLevels.GetChannels(); c++)
        micLevels[c] = LdB<signed char>(-127);
}

void CTEngine::SetMicRecord(bool on)
{
    LDebug::Log("CTEngine::SetMicRecord", false);
    {
        LLockObjectScope hold(lock);
        bMicOn = on;
        if (on)
            StartMicRecorder();
        else
            StopMicRecorder();
    }
    WakeThread();
    LDebug::Log("CTEngine::~SetMicRecord", false);
}

void CTEngine::WakeThread()
{
    soWake.Signal();
    bWakeSet.store(true);
}

void CTEngine::StartMicRecorder()
{
    LDebug::Log("CTEngine::StartMicRecorder", false);
    if (micRecorder.GetState() == LSOUNDRECORDER_RECORDING) {
        LDebug::Log("CTEngine::StartMicRecorder - fyi only. Not a bug.", false);
        return;
    }
    if (!bMicPipeJoined) {
        LDebug::Log("CTEngine::StartMicRecorder - Sinks not connected, so connecting now.", false);
        micSink = LSoundSink(new CTMicPipeSink(micPipe, bStreamActive, soWake, bWakeSet));
        micPipeSource = LSoundSource(new LSinkToSourceSource(micPipe));
        bMicPipeJoined = true;
    }
    ConvertMicSource();
    uMicServerLosses = LSoundPlayDevice::GetSoundSystemTimesLost();
    micRecorder.Start(micSink, LSoundTime(0), LdB<signed char>(kMicThresholdDB), LSoundTime(kMicQuietMs),
                      LSOUNDRECORDER_START_RECORD);
    LDebug::Log("CTEngine::~StartMicRecorder", false);
}

void CTEngine::SetPlayThrough(bool on)
{
    LLockObjectScope hold(lock);
    if (on == bPlayThrough)
        return;
    bPlayThrough = on;
    LUserSettingSetString(CTENGINE_SETTINGS, "PlayThrough", on ? "1" : "0");
    if (on) {
        char name[LSTR];
        LSoundPlayDevice::GetListDeviceName(GetPlayThroughDeviceFromSettings().index, name);
        LOG("Pasando la reproducción ", name);
    } else {
        LOG("Sin pasar la reproducción");
    }
}

void CTEngine::SetPlayThroughDevice(LSoundPlayDevice device, bool remember)
{
    LDebug::Log("CTEngine::SetPlayThroughDevice", false);
    // With the sound server away there is no list to choose from, and the default entry would
    // follow the default output, which is the virtual device again as soon as the server is back:
    // the player keeps what it has, and the engine checks it when it starts.
    if (!LSoundPlayDevice::IsSoundSystemRunning()) {
        LDebug::Log("CTEngine::SetPlayThroughDevice the sound server is away: the device stays", false);
        return;
    }
    device = EnsureNotKelvaroDevice(device);
    // A player on the default entry follows the system's default output, which becomes the
    // virtual device once connected: it is pinned to a real device asked for even when that is
    // the default output of the moment.
    char name[LSTR] = "";
    if (device.index > 0)
        LSoundPlayDevice::GetListDeviceName(device.index, name);
    const LSoundPlayDevice current = GetPlayThroughDevice();
    if ((current.index != 0 || device.index == 0) &&
        LSoundPlayDevice::GetListDeviceIDAtIndex(device.index) == LSoundPlayDevice::GetListDeviceIDAtIndex(current.index)) {
        // The same device, perhaps at another place in the list: the name follows it.
        LLockObjectScope hold(lock);
        LLockObjectScope holdPlayer(loPlayer);
        snprintf(szPlayThroughName, sizeof szPlayThroughName, "%s", name);
        return;
    }
    if (device.index == 0)
        LSoundPlayDevice::GetListDeviceName(0, name);
    if (remember) {
        LOGF("Cambiando reproducción por dispositivo a %s.", name);
        LSettingSetSoundPlayDevice(CTENGINE_SETTINGS, "PlayThroughDevice", device);
    } else {
        LDebug::Log("CTEngine::SetPlayThroughDevice until the device chosen is there, the play-through plays on ", name,
                    false);
    }
    if (device.index == 0)
        name[0] = 0;
    LLockObjectScope hold(lock);
    LLockObjectScope holdPlayer(loPlayer);
    if (player.player.GetState() != 0)
        player.Stop();
    player.Stop();
    player.player.SetDevice(device);
    snprintf(szPlayThroughName, sizeof szPlayThroughName, "%s", name);
}

bool CTEngine::SetRecordDevice(LSoundRecordDevice device)
{
    LDebug::Log("CTEngine::SetRecordDevice", false);
    // With the sound server away the window's list is empty: the microphone keeps its device (and
    // the stored choice stays) until the server is back.
    if (!LSoundPlayDevice::IsSoundSystemRunning()) {
        LDebug::Log("CTEngine::SetRecordDevice the sound server is away: the device stays", false);
        return false;
    }
    const LSoundRecordDevice& current = micRecorder.recorder.GetDevice();
    if (device.index == current.index && device.left == current.left && device.right == current.right)
        return false;
    {
        // Under the lock: starting again replaces the microphone source the engine thread reads.
        LLockObjectScope hold(lock);
        StopMicRecorder();
        micRecorder.recorder.SetDevice(device);
    }
    char name[LSTR];
    LSoundRecordDevice::GetListDeviceName(device.index, name);
    LUserSettingSetString(CTENGINE_SETTINGS, "SoundInDevice", name);
    char key[LSTR];
    char channel[16];
    snprintf(key, sizeof key, "%sChannel", "SoundInDevice");
    snprintf(channel, sizeof channel, "%d", (int)device.left);
    LUserSettingSetString(CTENGINE_SETTINGS, key, channel);
    LLockObjectScope hold(lock);
    if (bMicOn)
        StartMicRecorder();
    return true;
}

LSoundPlayDevice CTEngine::GetPlayThroughDeviceFromSettings() const
{
    return EnsureNotKelvaroDevice(LSettingGetSoundPlayDevice(CTENGINE_SETTINGS, "PlayThroughDevice"));
}

LSoundPlayDevice CTEngine::EnsureNotKelvaroDevice(LSoundPlayDevice requested) const
{
    LDebug::Log("CTEngine::EnsureNotKelvaroDevice looking for device with name ", LVAD_DEVICE_NAME, false);
    const int count = LSoundPlayDevice::GetListDeviceCount();
    int kelvaro = -1;
    for (int i = 0; i < count; i++) {
        char name[LSTR];
        LSoundPlayDevice::GetListDeviceName(i, name);
        LDebug::Log("CTEngine::EnsureNotKelvaroDevice looking at device with name ", name, false);
        if (strcmp(name, LVAD_DEVICE_NAME) == 0) {
            LDebug::Log("CTEngine::EnsureNotKelvaroDevice found Kelvaro Driver -- don't use!", false);
            kelvaro = i;
            break;
        }
    }
    const AudioDeviceID kelvaroId = LSoundPlayDevice::GetListDeviceIDAtIndex(kelvaro);
    const AudioDeviceID requestedId = LSoundPlayDevice::GetListDeviceIDAtIndex(requested.index);
    int fallback = -1;
    for (int j = 0; j < count; j++) {
        AudioDeviceID id = LSoundPlayDevice::GetListDeviceIDAtIndex(j);
        if (id == kelvaroId)
            continue;
        if (id == requestedId) {
            LDebug::Log("CTEngine::EnsureNotKelvaroDevice found requested device.", false);
            return requested;
        }
        if (fallback < 0 && j != 0)
            fallback = j;
    }
    if (fallback >= 0)
        return LSoundPlayDevice(fallback);
    LOGERROR("No se encontró ningún dispositivo por donde pasar la reproducción.");
    return LSoundPlayDevice(-1);
}

// The listener goes back to the socket at once: finding the play-through device and setting it
// asks the settings and the sound server, which is the main thread's to wait for.
void CTEngine::fdntfVolumeChanged(LdB<signed char> level)
{
    LDebug::Log("CTEngine::fdntfVolumeChanged ", (int)level.Get(), false);
    LCocoaWindow::PostInterWinMessage(window, CTMSG_VOLUMECHANGED, level.Get(), 0);
}

void CTEngine::fdntfMuteChanged(bool muted)
{
    LDebug::Log("CTEngine::fdntfMuteChanged to ", muted ? "muted" : "not muted", false);
    LCocoaWindow::PostInterWinMessage(window, CTMSG_MUTECHANGED, muted ? 1 : 0, 0);
}

void CTEngine::SetPlayThroughVolume(LdB<signed char> level)
{
    GetPlayThroughDeviceFromSettings().SetVolumeStandard(level);
}

void CTEngine::SetPlayThroughMuted(bool muted)
{
    GetPlayThroughDeviceFromSettings().SetMuted(muted);
}
