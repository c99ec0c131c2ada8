#pragma once
// Keeps the connection to the application up: every 100 ms it connects when a socket path is
// published and no connection exists, sends the initialisation and format frames on each new
// connection, and sends volume and mute changes and the data path's counts (which it also logs
// once a minute while they change). While connected with nothing to send (every change and
// count sent; the audio goes with the engine's tick, not with this thread) a cycle comes every
// 300 ms instead, or at once (yet never sooner than 100 ms after the last) when a volume or mute
// change comes or an audio send fails and closes the connection.

#include <cstdint>

#include "ke/lthread.h"
#include "lvadframe.h"
#include "virtualaudioengine.h"

namespace kvad {

class LVirtualAudioSendThread : public LThread {
public:
    LVirtualAudioSendThread(LKelvaroVirtualAudioEngine* engine, LNamedPipe* pipe);
    // The thread runs this class's function: it has ended before this part of the object goes.
    ~LVirtualAudioSendThread() override;
    void ThreadFunction() override;

    // The cycles' pace: the ordinary one, and the one while connected and idle.
    static constexpr unsigned kCycleMs = 100;
    static constexpr unsigned kIdleCycleMs = 300;

protected:
    void StopRequested() override;

private:
    // Connected, and nothing waiting to be sent.
    bool Idle() const REQUIRES(pEngine->lock);
    // False when the frame could not be sent.
    bool SendInit() REQUIRES(pEngine->lock);
    bool SendFormat() REQUIRES(pEngine->lock);
    bool SendVolume(int32_t volume) REQUIRES(pEngine->lock);
    bool SendMute(bool muted) REQUIRES(pEngine->lock);
    bool SendDataPath(const LVADDATAPATH& counts) REQUIRES(pEngine->lock);
    // The counts to the application when they changed (at most once a second), and to the log
    // once a minute when they changed within it.
    void ReportDataPath() REQUIRES(pEngine->lock);
    // Without a connection: an application that has gone without unloading the driver (it was
    // killed, or crashed) leaves nobody to give the user's output back, so the driver does it
    // (GiveBackAndUnload) and asks to be unloaded. True when it has gone.
    bool WatchApplication() REQUIRES(pEngine->lock);
    void GiveBackAndUnload() EXCLUDES(pEngine->lock);
    // A control frame's outcome: a failure is logged with the failure text and closes the socket.
    bool SendChange(bool sent, const char* failure) REQUIRES(pEngine->lock);

    LKelvaroVirtualAudioEngine* pEngine;
    LNamedPipe* pPipe;
    LVADDATAPATH countsSent = {};
    uint64_t countsSentNs = 0;
    LVADDATAPATH countsLogged = {};
    uint64_t countsLoggedNs = 0;
    // The process of the application last connected (before the first connection, the one that
    // loaded the driver), while it may still come back.
    int applicationProcess = 0;
};

} // namespace kvad
