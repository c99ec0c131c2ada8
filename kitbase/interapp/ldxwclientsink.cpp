#include "kitbase/interapp/ldxwclientsink.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kitbase/gen/lcsv.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/llog.h"
#include "kitbase/gen/lstringprimitives.h"

unsigned DXWServerRotation = 0;

namespace {

constexpr utimems_t kConnectTimeOutMs = 60000;
constexpr utimems_t kSendTimeOutMs = 5000;
constexpr utimems_t kReplyTimeOutMs = 5000;
constexpr utimems_t kDataWaitMs = 60000;
// A frame lasts 20 ms.
constexpr utimems_t kFrameNapMs = 30;

const char* const kCannotConnect = "No se puede conectar a la grabadora DXW @ ";
const char* const kInterrupted = "Se interrumpió conexión con DXW";
const char* const kNoReply = "DXW no respondió";
const char* const kInvalidReply = "La respuesta de DXW es inválida o está dañada";
const char* const kCodeRefused = "La grabadora DXW no aceptó su código de acceso.";

void LogError(const char* text) { gLLog.LogWithoutEmailing(text, 1); }

// The servers of the list; an empty entry (a list ending in a comma, two commas in a row) names
// no server and is passed over.
int CountServers(const char* servers)
{
    int n = 0;
    LCommaSeparatedListIterator it(servers);
    for (it.Next(); it.IsItemValid(); it.Next())
        if (it.GetItem()[0])
            n++;
    return n;
}

// The index-th server of the list into server (LSTR bytes).
void GetServer(const char* servers, int index, char* server)
{
    server[0] = 0;
    LCommaSeparatedListIterator it(servers);
    for (it.Next(); it.IsItemValid(); it.Next()) {
        if (!it.GetItem()[0])
            continue;
        if (index-- == 0) {
            tstrlcpy(server, it.GetItem(), LSTR);
            return;
        }
    }
}

} // namespace

LDXWClientSinkBase::LDXWClientSinkBase(const char* servers, const char* code, const char* name)
    : LSoundSinkBase(8000, 1, -1), LThread("DXWSink"), ring(LDXW_RING_BYTES)
{
    LDebug::Log("LDXWClientSinkBase::LDXWClientSinkBase servers: ", servers ? servers : "", false);
    tstrlcpy(szServers, servers ? servers : "", LSTR);
    tstrlcpy(szCode, code ? code : "", LSTR);
    tstrlcpy(szName, name ? name : "", LSTR);
    if (ring.GetCapacity() < LDXW_FRAME_RING_BYTES) {
        LDebug::Log("LDXWClientSinkBase::LDXWClientSinkBase no memory for the ring", true);
        bFinished.store(true, std::memory_order_release);
        return;
    }
    // The ring's pages are touched once here, so that no write of the engine's thread meets a
    // page the system has yet to provide (a fault of tens of microseconds in a virtual machine).
    // The ring is left empty.
    static const unsigned char zeros[4096] = {};
    unsigned char back[sizeof zeros];
    for (size_t done = 0; done < ring.GetCapacity();) {
        const size_t n = std::min(sizeof zeros, ring.GetCapacity() - done);
        ring.Write(zeros, n);
        ring.Read(back, n);
        done += n;
    }
    // Without its thread nothing would ever empty the ring: the sink discards from the start.
    if (!Start(LTHREAD_PRIORITY_NORMAL)) {
        LDebug::Log("LDXWClientSinkBase::LDXWClientSinkBase the thread could not be started", true);
        bFinished.store(true, std::memory_order_release);
    }
}

LDXWClientSinkBase::~LDXWClientSinkBase()
{
    LDebug::Log("LDXWClientSinkBase::~LDXWClientSinkBase", false);
    StopThreadNow();
    if (const uint64_t dropped = GetBytesDropped())
        LTRACEPF("%llu bytes (%llu samples) found the ring full and were dropped", (unsigned long long)dropped,
                 (unsigned long long)(dropped / sizeof(sample_t)));
}

void LDXWClientSinkBase::Write(const sample_t* samples, samplecount_t count)
{
    if (IsFinished() || count <= 0 || !samples)
        return;
    if (count > LS_MAXAUDBUF) {
        LDebug::Log("LDXWClientSinkBase::Write count > LS_MAXAUDBUF", true);
        count = LS_MAXAUDBUF;
    }
    const size_t bytes = size_t(count) * sizeof(sample_t);
    // Whole samples only: a cut sample would shift every frame read after it.
    const size_t room = ring.GetItemsWriteAvailable() / sizeof(sample_t) * sizeof(sample_t);
    const size_t taken = bytes <= room ? bytes : room;
    if (taken > 0) {
        ring.Write(samples, taken);
        // The thread is woken only when it waits for a frame and one is there: no system call
        // otherwise. Both sides change the flag by exchange, so whichever comes second sees the
        // other: this write's samples, or the thread's wait.
        if (ring.GetItemsReadAvailable() >= LDXW_FRAME_RING_BYTES &&
            bThreadWaiting.exchange(false, std::memory_order_acq_rel))
            ring.SignalWritten();
    }
    if (taken < bytes) {
        nBytesDropped.fetch_add(bytes - taken, std::memory_order_relaxed);
        if (!bDropping) {
            bDropping = true;
            LTRACEPF("the ring is full: samples are dropped until the server takes them again");
        }
    } else {
        bDropping = false;
    }
    SamplesWritten += count;
}

void LDXWClientSinkBase::ThreadFunction()
{
    LDebug::Log("LDXWClientSinkBase::ThreadFunction", false);
    RunClient();
    socket.Close();
    bFinished.store(true, std::memory_order_release);
    LDebug::Log("LDXWClientSinkBase::~ThreadFunction", false);
}

void LDXWClientSinkBase::RunClient()
{
    const int n = CountServers(szServers);
    if (n == 0) {
        LDebug::Log("LDXWClientSinkBase::_ThreadFunction nServers == 0", true);
        return;
    }
    std::atomic_ref<unsigned> rotation(DXWServerRotation);
    // The counter may come from a longer list of an earlier recording.
    int b = int(rotation.load(std::memory_order_relaxed) % unsigned(n));
    rotation.store(unsigned((b + 1) % n), std::memory_order_relaxed);

    for (int attempts = 0;;) {
        char server[LSTR];
        GetServer(szServers, b, server);
        lprresult_t connected = ProcessConnect(*this, socket, server, LDXW_DEFAULT_PORT, kConnectTimeOutMs);
        if (connected == LPROCESS_STOPPED)
            return;
        if (connected == LPROCESS_COMPLETE)
            break;
        char line[2 * LSTR];
        snprintf(line, sizeof line, "%s%s", kCannotConnect, server);
        LogError(line);
        if (++attempts >= n)
            return;
        b = (b + 1) % n;
    }

    unsigned char login[LDXW_LOGIN_BYTES] = {0x1B, 0x00};
    memcpy(login + 2, szCode, std::min(strlen(szCode), size_t(LDXW_LOGIN_CODE_BYTES - 1)));
    lprresult_t result = ProcessSend(*this, socket, login, sizeof login, kSendTimeOutMs);
    if (result != LPROCESS_COMPLETE) {
        if (result == LPROCESS_FAILED)
            LogError(kInterrupted);
        return;
    }

    unsigned char reply[2] = {};
    size_t received = 0;
    result = ProcessRecvBytes(*this, socket, reply, sizeof reply, received, kReplyTimeOutMs);
    if (result != LPROCESS_COMPLETE) {
        if (result == LPROCESS_FAILED)
            LogError(kNoReply);
        return;
    }
    if (reply[0] != LDXW_REPLY_MAGIC) {
        LDebug::Log("LDXWClientSinkBase::ThreadFunction rpl.uMagic != LDXW_REPLY_MAGIC", true);
        LogError(kInvalidReply);
        return;
    }
    if (reply[1] == LDXW_REPLY_CODE_REFUSED) {
        LogError(kCodeRefused);
        return;
    }
    if (reply[1] != LDXW_REPLY_ACCEPTED) {
        LDebug::Log("LDXWClientSinkBase::ThreadFunction rpl.uCode=", int(reply[1]), true);
        LogError(kInvalidReply);
        return;
    }

    unsigned char nameBlock[2 + LDXW_NAME_MAX];
    const size_t nameLength = std::min(strlen(szName), size_t(LDXW_NAME_MAX));
    nameBlock[0] = 0xFF;
    nameBlock[1] = (unsigned char)nameLength;
    memcpy(nameBlock + 2, szName, nameLength);
    result = ProcessSend(*this, socket, nameBlock, 2 + nameLength, kSendTimeOutMs);
    if (result != LPROCESS_COMPLETE) {
        if (result == LPROCESS_FAILED)
            LogError(kInterrupted);
        return;
    }

    encoder = LGSMEncoder();
    LSignalObjectRef data = ring.GetWrittenSignal();
    bool napped = false;
    for (;;) {
        if (IsToStop()) {
            SendQueuedFramesWithoutWaiting();
            return;
        }
        if (ring.GetItemsReadAvailable() < LDXW_FRAME_RING_BYTES) {
            // First a nap of a little more than a frame without asking to be woken: at the
            // engine's pace a frame is there by then, and its writes make no system call.
            if (!napped) {
                napped = true;
                ProcessWait(kFrameNapMs);
                continue;
            }
            // The stream is slower or has paused: the next write that completes a frame wakes
            // the thread.
            napped = false;
            data.Reset();
            bThreadWaiting.exchange(true, std::memory_order_acq_rel);
            if (ring.GetItemsReadAvailable() < LDXW_FRAME_RING_BYTES)
                ProcessWaitSignal(data, kDataWaitMs);
            bThreadWaiting.store(false, std::memory_order_relaxed);
            continue;
        }
        napped = false;
        unsigned char frame[LDXW_FRAME_BYTES];
        EncodeNextFrame(frame);
        // A socket with room (the usual case) takes the frame at once, so a stop that comes now
        // finds it sent and the frames behind it still queued for the end.
        ssize_t sent = send(socket.s, frame, sizeof frame, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent == (ssize_t)sizeof frame)
            continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            LTRACEUNIXERRORMSG("LDXWClientSinkBase::ThreadFunction send");
            LogError(kInterrupted);
            return;
        }
        const size_t done = sent > 0 ? size_t(sent) : 0;
        result = ProcessSend(*this, socket, frame + done, sizeof frame - done, kSendTimeOutMs);
        if (result == LPROCESS_FAILED)
            LogError(kInterrupted);
        // A stop while the socket was full may have cut a frame: nothing follows it.
        if (result != LPROCESS_COMPLETE)
            return;
    }
}

void LDXWClientSinkBase::EncodeNextFrame(unsigned char* frame)
{
    sample_t samples[LGSM_FRAMESAMPLES];
    ring.Read(samples, LDXW_FRAME_RING_BYTES);
    ring.SignalRead();
    LGSMFrame packed;
    encoder.EncodeFrame(samples, packed);
    frame[0] = 0x80;
    frame[1] = LGSM_FRAMEBYTES;
    packed.EncodeNormal(frame + 2);
}

void LDXWClientSinkBase::SendQueuedFramesWithoutWaiting()
{
    int sent = 0;
    while (ring.GetItemsReadAvailable() >= LDXW_FRAME_RING_BYTES) {
        unsigned char frame[LDXW_FRAME_BYTES];
        EncodeNextFrame(frame);
        if (send(socket.s, frame, sizeof frame, MSG_NOSIGNAL | MSG_DONTWAIT) != (ssize_t)sizeof frame)
            break;
        sent++;
    }
    if (sent > 0)
        LTRACEPF("%d queued frames sent at the end", sent);
}

LSoundSink LOpenDXWClientRecordSink(const char* servers, const char* code, const char* recordingName)
{
    return LSoundSink(new LDXWClientSinkBase(servers, code, recordingName));
}
