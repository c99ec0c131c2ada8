#pragma once
// Keeps the connection to the application up: every 100 ms it connects when a socket path is
// published and no connection exists, sends the initialisation and format frames on each new
// connection, and sends volume and mute changes.

#include "ke/lthread.h"

namespace kvad {

class LKelvaroVirtualAudioEngine;
class LNamedPipe;

class LVirtualAudioSendThread : public LThread {
public:
    LVirtualAudioSendThread(LKelvaroVirtualAudioEngine* engine, LNamedPipe* pipe);
    // The thread runs this class's function: it has ended before this part of the object goes.
    ~LVirtualAudioSendThread() override;
    void ThreadFunction() override;

private:
    // With the engine lock held; false when the frame could not be sent.
    bool SendInit();
    bool SendFormat();
    bool SendVolume(int32_t volume);
    bool SendMute(bool muted);
    // A control frame's outcome: a failure is logged with the failure text and closes the socket.
    bool SendChange(bool sent, const char* failure);

    LKelvaroVirtualAudioEngine* pEngine;
    LNamedPipe* pPipe;
};

} // namespace kvad
