#include "virtualaudiosendthread.h"

#include <endian.h>

#include <cstring>

#include "ke/ldebug.h"
#include "lvadframe.h"
#include "platform/kernel/driverhost.h"
#include "platform/kernel/kernlib.h"
#include "platform/kernel/sysctl.h"
#include "virtualaudioengine.h"

namespace kvad {

namespace {

LVADFRAMEHEADER Header(uint16_t type, uint32_t length)
{
    LVADFRAMEHEADER h;
    h.uType = htole16(type);
    h.uSequence = 0;
    h.uFrameLength = htole32(length);
    return h;
}

} // namespace

LVirtualAudioSendThread::LVirtualAudioSendThread(LKelvaroVirtualAudioEngine* engine, LNamedPipe* pipe)
    : pEngine(engine), pPipe(pipe)
{
    LTRACEF("LVirtualAudioSendThread::LVirtualAudioSendThread");
}

LVirtualAudioSendThread::~LVirtualAudioSendThread()
{
    StopThreadTimed(50);
    Join();
}

bool LVirtualAudioSendThread::SendInit()
{
    LVADFRAMEHEADER h = Header(LVADFRAMETYPE_INITIALIZE, LVADFRAME_INITIALIZE_LENGTH);
    uint8_t payload[LVADFRAME_INITIALIZE_LENGTH] = {2, 0, 0, 0, 0, 0, 0, 0};
    return ProcessSendPackage(*this, *pPipe, &h, sizeof h, payload, sizeof payload) == LPROCESS_COMPLETE;
}

bool LVirtualAudioSendThread::SendFormat()
{
    LVADFRAMEHEADER h = Header(LVADFRAMETYPE_AUDIOFORMAT, LVADFRAME_AUDIOFORMAT_LENGTH);
    LVADAUDIOFORMAT format = {};
    format.uSampleRate = htole32(LVAD_SAMPLERATE);
    format.uChannels = LVAD_CHANNELS;
    return ProcessSendPackage(*this, *pPipe, &h, sizeof h, &format, sizeof format) == LPROCESS_COMPLETE;
}

bool LVirtualAudioSendThread::SendVolume(int32_t volume)
{
    LVADFRAMEHEADER h = Header(LVADFRAMETYPE_VOLUMECHANGE, LVADFRAME_VOLUMECHANGE_LENGTH);
    int32_t value = int32_t(htole32(uint32_t(volume)));
    return ProcessSendPackage(*this, *pPipe, &h, sizeof h, &value, sizeof value) == LPROCESS_COMPLETE;
}

bool LVirtualAudioSendThread::SendMute(bool muted)
{
    LVADFRAMEHEADER h = Header(LVADFRAMETYPE_MUTECHANGE, LVADFRAME_MUTECHANGE_LENGTH);
    uint8_t value = muted ? 1 : 0;
    return ProcessSendPackage(*this, *pPipe, &h, sizeof h, &value, sizeof value) == LPROCESS_COMPLETE;
}

bool LVirtualAudioSendThread::SendDataPath(const LVADDATAPATH& counts)
{
    LVADFRAMEHEADER h = Header(LVADFRAMETYPE_DATAPATH, LVADFRAME_DATAPATH_LENGTH);
    LVADDATAPATH wire;
    wire.uLateTicks = htole32(counts.uLateTicks);
    wire.uSilenceFrames = htole32(counts.uSilenceFrames);
    wire.uDroppedFrames = htole32(counts.uDroppedFrames);
    wire.uFailedSends = htole32(counts.uFailedSends);
    return ProcessSendPackage(*this, *pPipe, &h, sizeof h, &wire, sizeof wire) == LPROCESS_COMPLETE;
}

void LVirtualAudioSendThread::ReportDataPath()
{
    constexpr uint64_t kSecondNs = 1000000000;
    const uint64_t now = kern::UptimeNanoseconds();
    const LVADDATAPATH counts = pEngine->GetDataPathCounts();
    if (pPipe->IsConnected() && memcmp(&counts, &countsSent, sizeof counts) != 0 && now - countsSentNs >= kSecondNs &&
        SendChange(SendDataPath(counts), "data path counts sending failed! uPackageSequence")) {
        countsSent = counts;
        countsSentNs = now;
    }
    if (now - countsLoggedNs < 60 * kSecondNs)
        return;
    if (memcmp(&counts, &countsLogged, sizeof counts) != 0) {
        const bool lost = counts.uSilenceFrames != countsLogged.uSilenceFrames ||
                          counts.uDroppedFrames != countsLogged.uDroppedFrames ||
                          counts.uFailedSends != countsLogged.uFailedSends;
        LDebugLine(lost,
                   "LVirtualAudioSendThread::ThreadFunction data path in the last minute: %u late ticks, %u frames of "
                   "silence, %u frames dropped, %u failed sends (since loading: %u, %u, %u, %u)",
                   counts.uLateTicks - countsLogged.uLateTicks, counts.uSilenceFrames - countsLogged.uSilenceFrames,
                   counts.uDroppedFrames - countsLogged.uDroppedFrames, counts.uFailedSends - countsLogged.uFailedSends,
                   counts.uLateTicks, counts.uSilenceFrames, counts.uDroppedFrames, counts.uFailedSends);
        countsLogged = counts;
    }
    countsLoggedNs = now;
}

bool LVirtualAudioSendThread::WatchApplication()
{
    if (pPipe->IsConnected() || applicationProcess == 0 || kern::ProcessRunning(applicationProcess))
        return false;
    LDEBUGF("LVirtualAudioSendThread::ThreadFunction the application (process %d) has gone without unloading the "
            "driver: the default output is given back and the driver unloads",
            applicationProcess);
    applicationProcess = 0;
    return true;
}

void LVirtualAudioSendThread::GiveBackAndUnload()
{
    if (kern::gAudioSystem)
        kern::gAudioSystem->RestoreDefaultOutput();
    kern::RequestDriverUnload();
}

bool LVirtualAudioSendThread::SendChange(bool sent, const char* failure)
{
    if (!sent) {
        LDEBUGF("LVirtualAudioSendThread::ThreadFunction %s = %u", failure, LKelvaroVirtualAudioEngine::uPackageSequence);
        pPipe->Close();
    }
    return sent;
}

void LVirtualAudioSendThread::StopRequested()
{
    pEngine->sendThreadSleep.Wake();
}

bool LVirtualAudioSendThread::Idle() const
{
    const LVADDATAPATH counts = pEngine->GetDataPathCounts();
    return pPipe->IsConnected() && pEngine->iVolumeRequested.load() == pEngine->iVolumeSent &&
           pEngine->bMuteRequested.load() == pEngine->bMuteSent && memcmp(&counts, &countsSent, sizeof counts) == 0;
}

void LVirtualAudioSendThread::ThreadFunction()
{
    LTRACEF("LVirtualAudioSendThread::ThreadFunction");
    if (!pEngine) {
        LDEBUGF("LVirtualAudioSendThread::ThreadFunction pEngine is NULL!");
        return;
    }
    char* path = LKelvaroVirtualAudioEngine::szNamedPipeOutLocation;
    countsLoggedNs = kern::UptimeNanoseconds();
    // Until an application connects, the one that loaded the driver is watched: it may end
    // before it connects, having made the device the default output already.
    applicationProcess = kern::LoadingProcess();
    // Whether the connection was there as the last cycle ended.
    bool wasConnected = false;
    while (!IsToStop()) {
        // What the application last wrote to the variable; only this thread reads the storage.
        // The path is only used to connect, so it is read while there is no connection, not on
        // every cycle of one (the file costs a handful of system calls); a connection that ended
        // since the last cycle has it read below, in the same cycle.
        if (!wasConnected)
            kern::sysctl_refresh(LKelvaroVirtualAudioEngine::GetPipePathVariable());
        kern::IOLockLock(pEngine->lock);
        // An application that stopped reading is not waited for until a send fails (nothing may
        // be sent for a long time): the next one may be listening already.
        if (pPipe->IsPeerGone()) {
            LTRACEF("LVirtualAudioSendThread::ThreadFunction the application closed the connection");
            pPipe->Close();
        }
        if (wasConnected && !pPipe->IsConnected())
            kern::sysctl_refresh(LKelvaroVirtualAudioEngine::GetPipePathVariable());
        if (!pPipe->IsConnected() && path[0]) {
            LTRACEF("LVirtualAudioSendThread::ThreadFunction opening pipe: %s", path);
            pPipe->_Open(path, true);
            if (pPipe->IsConnected()) {
                if (IsToStop()) {
                    kern::IOLockUnlock(pEngine->lock);
                    break;
                }
                LTRACEF("ProcessSendInit");
                bool ok = SendInit();
                if (ok) {
                    if (IsToStop()) {
                        kern::IOLockUnlock(pEngine->lock);
                        break;
                    }
                    LTRACEF("ProcessSendFormat");
                    ok = SendFormat();
                    if (ok) {
                        applicationProcess = pPipe->PeerProcess();
                        LTRACEF("LVirtualAudioSendThread::ThreadFunction Pipe opened (application process %d)",
                                applicationProcess);
                    }
                    // A new reader learns the counts from the start.
                    countsSent = {};
                    countsSentNs = 0;
                }
                if (!ok)
                    pPipe->Close();
            }
            if (!pPipe->IsConnected())
                LTRACEF("LVirtualAudioSendThread::ThreadFunction waiting before the next connect attempt");
        }
        // A change counts as given to the application only once its frame has gone, so a failed
        // one goes again after the next connection's format frame.
        const int32_t volume = pEngine->iVolumeRequested.load();
        if (volume != pEngine->iVolumeSent && pPipe->IsConnected() &&
            SendChange(SendVolume(volume), "volume change sending failed! uPackageSequence"))
            pEngine->iVolumeSent = volume;
        const bool muted = pEngine->bMuteRequested.load();
        if (muted != pEngine->bMuteSent && pPipe->IsConnected() &&
            SendChange(SendMute(muted), "mute change sending failed! uPackageSequency"))
            pEngine->bMuteSent = muted;
        ReportDataPath();
        const bool applicationGone = WatchApplication();
        const bool idle = Idle();
        wasConnected = pPipe->IsConnected();
        kern::IOLockUnlock(pEngine->lock);
        // Not under the engine lock: the system side talks to the sound server on the tick's
        // thread, which may be waiting for the lock to send a block.
        if (applicationGone)
            GiveBackAndUnload();
        if (!idle) {
            kern::IOSleep(kCycleMs);
            continue;
        }
        // Idle: one longer sleep, which a change ends early; the cycles stay kCycleMs apart.
        const uint64_t asleepNs = kern::UptimeNanoseconds();
        pEngine->sendThreadSleep.Sleep(kIdleCycleMs);
        const uint64_t sleptMs = (kern::UptimeNanoseconds() - asleepNs) / 1000000;
        if (sleptMs < kCycleMs && !IsToStop())
            kern::IOSleep(unsigned(kCycleMs - sleptMs));
    }
    // Under the engine lock: a tick may still be sending until the engine's stop has taken the
    // timer away.
    kern::IOLockLock(pEngine->lock);
    pPipe->Close();
    kern::IOLockUnlock(pEngine->lock);
    LTRACEF("LVirtualAudioSendThread::~ThreadFunction");
}

} // namespace kvad
