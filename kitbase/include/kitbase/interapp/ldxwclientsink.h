#pragma once
// The sink that streams a recording live to a DXW call-recording server.
//
// The capture engine writes 8000 Hz mono samples; they are queued in a byte ring and the sink's
// own thread connects to one of the servers, logs in with the access code, sends the recording's
// name and then streams the audio as GSM 06.10 frames until the recording ends. Failures go to
// the activity log as error lines; the engine's side goes on regardless, and from the thread's
// end on every write is discarded.
//
// Wire format (TCP; the client only sends after the reply):
//   login  66 bytes: 0x1B 0x00, the access code (UTF-8, at most 63 bytes) NUL-padded to 64
//   reply   2 bytes from the server: 0x3C, then 0 accepted, 3 code refused, else invalid
//   name   0xFF, n, the first n bytes of the recording's name (n at most 255)
//   frame  35 bytes: 0x80 0x21, one packed 33-byte GSM frame (160 samples, 20 ms)
//
// The access code is a secret: it goes into the login block and nowhere else (no trace line).

#include <atomic>
#include <cstdint>

#include "kitbase/gen/lringbuffer.h"
#include "kitbase/gen/lthread.h"
#include "kitbase/net/lipsocket.h"
#include "kitbase/snd/lgsm.h"
#include "kitbase/snd/lsoundsink.h"

#define LDXW_DEFAULT_PORT 4080
#define LDXW_RING_BYTES 256000
#define LDXW_LOGIN_BYTES 66
#define LDXW_LOGIN_CODE_BYTES 64
#define LDXW_REPLY_MAGIC 0x3C
#define LDXW_REPLY_ACCEPTED 0
#define LDXW_REPLY_CODE_REFUSED 3
#define LDXW_NAME_MAX 255
#define LDXW_FRAME_BYTES 35
// One frame's samples as they lie in the ring.
#define LDXW_FRAME_RING_BYTES (LGSM_FRAMESAMPLES * 4)

// Spreads successive sinks over the servers of the list: each starts with the server at this
// index (modulo the list's length) and moves it on by one. Sinks are made one after another;
// their threads read and write it atomically.
extern unsigned DXWServerRotation;

class LDXWClientSinkBase : public LSoundSinkBase, public LThread {
public:
    // Copies the three texts (259 characters each), makes the ring and starts the thread.
    LDXWClientSinkBase(const char* servers, const char* code, const char* name);
    // Stops the thread (within one waiting slice of the call in progress) and waits for it.
    ~LDXWClientSinkBase() override;

    // The engine's thread: copies the samples into the ring and sets the data signal when the
    // sink's thread waits for them (no system call otherwise). Never blocks: what does not fit in the ring is dropped (whole samples) and counted, with one
    // trace line per run of drops.
    void Write(const sample_t* samples, samplecount_t count) override;
    void ThreadFunction() override;

    // Set when the client has ended; from then on writes are discarded.
    bool IsFinished() const { return bFinished.load(std::memory_order_acquire); }
    // Bytes that found no room in the ring.
    uint64_t GetBytesDropped() const { return nBytesDropped.load(std::memory_order_relaxed); }

private:
    // The client, on the sink's thread (the socket is closed after it).
    void RunClient();
    // Sends the whole frames still queued once the stop came, as far as the socket takes them
    // without a wait; a recording's last moments are not lost to the moment of its end.
    void SendQueuedFramesWithoutWaiting();
    // Takes one frame's samples from the ring and packs them behind the frame header.
    void EncodeNextFrame(unsigned char* frame);

    LRingBuffer<unsigned char> ring;
    char szServers[LSTR];
    char szCode[LSTR];
    char szName[LSTR];
    LIPSocketTCP socket;
    LGSMEncoder encoder;
    std::atomic<bool> bFinished{false};
    std::atomic<uint64_t> nBytesDropped{0};
    // The thread is about to wait, or waits, for the next frame's samples: the engine's thread
    // sets the data signal only then (and clears this as it does). While the samples come at
    // the engine's pace the thread naps a little more than a frame instead, unannounced.
    std::atomic<bool> bThreadWaiting{false};
    // The last write dropped something (the engine's thread alone).
    bool bDropping = false;
};

// Makes the sink on the heap and returns its first handle. Never fails from the caller's view:
// every failure happens on the sink's thread and ends in the log.
LSoundSink LOpenDXWClientRecordSink(const char* servers, const char* code, const char* recordingName);
