/*
 * Exercises local-socket pipes from both ends: where the socket file lies, opening, receives of an
 * exact length, sends with a time-out, and a listener that passes on the connections it accepts.
 * The transfer functions are tested on a connected SocketPair inside the process, whereas listener
 * tests start a listener under a name of their own, wait until it is up and then connect as
 * clients. Outcomes are read from return codes and from trace lines, so a TraceCapture is set up
 * ahead of the action it observes. The test under a descriptor limit runs its listener in a child
 * process, since such a limit holds for a whole process and would hit the clients too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "kitbase/gen/lfile.h"
#include "kitbase/unix/lnamedpipe.h"
#include "support/childprocess.h"
#include "support/forkedchild.h"
#include "support/scopedoverride.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"
#include "support/waithelpers.h"

namespace {

// The process number keeps test programs that run side by side off each other's socket files.
// Within one process only the text tells names apart, so tests that must not meet need different
// texts.
std::string UniqueName(const char* what)
{
    return std::string(what) + std::to_string(getpid());
}

// The path comes from the code under test, so a test looks for the file where both ends of the
// pipe expect it. Only the first test compares it with folders worked out separately.
std::string PipePath(const std::string& name)
{
    char path[LSTR];
    LNamedPipeRef::MakeFilePath(path, name.c_str(), nullptr);
    return path;
}

// Counts directory entries, so "." and ".." and the descriptor opendir itself uses are included.
// The number is good only for comparing two calls, where these extras cancel out. It is 0 when the
// folder cannot be opened.
int OpenDescriptors()
{
    int n = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dir && readdir(dir))
        n++;
    if (dir)
        closedir(dir);
    return n;
}

// Echoes blocks of 8 bytes until the client hangs up or the thread is stopped.
std::atomic<int> gEchoThreads{0};
class EchoThread : public LPipeListenerThreadBase {
public:
    // The counter only goes up: it gives the threads begun so far in this process, not those still
    // running.
    void ThreadFunction() override
    {
        gEchoThreads++;
        char block[8];
        // Only a full block of 8 bytes is answered, so a client that sends fewer gets nothing
        // back. Any result but LPROCESS_COMPLETE ends the thread, which covers both a peer that
        // hung up and a stop request.
        while (ProcessRecvBytes(*this, GetPipe(), block, sizeof(block)) == LPROCESS_COMPLETE)
            if (ProcessSend(*this, GetPipe(), block, sizeof(block), 5000) != LPROCESS_COMPLETE)
                break;
    }
};

// Serves one connection at a time on the listener's thread: counts it and reads one byte.
class CountingListener : public LPipeListener {
public:
    // The listener's thread calls NewConnection and changes the counters, so it has to end while
    // this part of the object still exists. By the time a base class destructor runs, the counters
    // are already gone.
    ~CountingListener() override { StopThreadNow(); }
    void NewConnection(LServerPipe& pipe) override
    {
        // Counted before the read, so a client that connects and sends nothing shows up here but
        // not in bytes. A count of 0 therefore means that no connection was handed over at all.
        connections++;
        char c;
        LNamedPipeRef ref(pipe.fd);
        if (ProcessRecvBytes(*this, ref, &c, 1, 100) == LPROCESS_COMPLETE)
            bytes++;
    }
    std::atomic<int> connections{0};
    std::atomic<int> bytes{0};
};

// One round trip with an echoing thread. The block must have 8 bytes, the size the thread waits
// for; comparing the content also catches an answer meant for another connection.
bool Echo(LNamedPipeRef pipe, const char* block)
{
    LProcessInterfaceVoid p;
    char back[8] = {};
    return ProcessSend(p, pipe, block, 8, 5000) == LPROCESS_COMPLETE &&
           ProcessRecvBytes(p, pipe, back, 8, 1000) == LPROCESS_COMPLETE && memcmp(back, block, 8) == 0;
}

// Two connected sockets without a listener or a file: fd[0] is the side under test, fd[1] plays
// the peer. Both are non-blocking, and -1 marks an end that is already closed.
struct SocketPair {
    int fd[2] = {-1, -1};
    SocketPair()
    {
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fd), 0);
    }
    ~SocketPair()
    {
        ClosePeer();
        CloseOurs();
    }
    // Setting -1 makes a second call harmless. Tests close the peer early and the destructor calls
    // this again; by then the old number could belong to a descriptor opened elsewhere in the
    // process.
    void ClosePeer()
    {
        if (fd[1] >= 0)
            close(fd[1]);
        fd[1] = -1;
    }
    void CloseOurs()
    {
        if (fd[0] >= 0)
            close(fd[0]);
        fd[0] = -1;
    }
    // The pair keeps the descriptor and closes it itself, so the result must not be used after the
    // pair is gone.
    LNamedPipeRef Ours() const { return LNamedPipeRef(fd[0]); }
    // Fills our side until the peer's buffers take nothing more.
    void FillUp()
    {
        // A chunk taken only in part still gives a positive count and the loop goes on; the -1 for
        // a full buffer ends it. This relies on nobody reading at the other end meanwhile.
        std::vector<char> chunk(65536, 'x');
        while (send(fd[0], chunk.data(), chunk.size(), MSG_DONTWAIT) > 0) {
        }
    }
};

int gPollCalls = 0;
// Takes the place of poll and answers 0, which is poll's result for a wait that ran out, but
// without spending the time. The waits of a long time-out can so be counted in an instant.
int NeverReady(struct pollfd*, nfds_t, int)
{
    gPollCalls++;
    return 0;
}

} // namespace

TEST(NamedPipe, SocketFilesLieInTheCachesFolderExceptTheApplicationsSharedName)
{
    char caches[LSTR];
    char shared[LSTR];
    LFile::GetTempFolder(caches);
    LFile::GetSharedDataFolderApp(shared);
    EXPECT_EQ(PipePath("kelvarod"), std::string(caches) + "/.spipe.kelvarod");
    // From here on this one name goes to the shared folder. The match is on the exact name:
    // "Kelvaro" differs in case and length and stays in the caches folder.
    ASSERT_TRUE(LNamedPipeRef::SetSharedName("kelvarod"));
    EXPECT_EQ(PipePath("kelvarod"), std::string(shared) + "/.spipe.kelvarod");
    EXPECT_EQ(PipePath("Kelvaro"), std::string(caches) + "/.spipe.Kelvaro");
    // A name of 64 characters is refused, and the refusal leaves the earlier name in force, as the
    // next check shows.
    EXPECT_FALSE(LNamedPipeRef::SetSharedName(std::string(64, 'k').c_str()));
    EXPECT_EQ(PipePath("kelvarod"), std::string(shared) + "/.spipe.kelvarod");
    // The shared name belongs to the class and not to an object, so it would outlast this test and
    // move the socket files of later ones. Null clears it.
    LNamedPipeRef::SetSharedName(nullptr);
    EXPECT_EQ(PipePath("kelvarod"), std::string(caches) + "/.spipe.kelvarod");
}

TEST(NamedPipe, OpenWithoutSocketFileLeavesThePipeClosed)
{
    std::string name = UniqueName("absent");
    TraceCapture trace;
    // Taken after the capture is set up, so whatever that may open is in both counts. Equal
    // numbers then mean that the failed open left no descriptor behind.
    int before = OpenDescriptors();
    LNamedPipeRef pipe;
    EXPECT_FALSE(pipe._Open(name.c_str(), name.c_str()));
    EXPECT_FALSE(pipe.IsOpen());
    EXPECT_TRUE(trace.Contains("LNamedPipeRef::_Open Pipe file \"" + PipePath(name) + "\" does not exist"));
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST(NamedPipe, EchoThroughAListenerWithAThreadPerConnection)
{
    std::string name = UniqueName("echo");
    std::string path = PipePath(name);
    LPipeListenerWithThreads<EchoThread> listener;
    listener.Start(name.c_str());
    ASSERT_TRUE(Eventually([&] { return PathExists(path); }));
    // For this user only.
    EXPECT_EQ(PathMode(path), 0600);
    char folder[LSTR];
    LFile::_GetFolderFromPath(folder, path.c_str());
    EXPECT_EQ(PathMode(folder), 0700);

    LNamedPipeRef a, b;
    ASSERT_TRUE(a._Open(name.c_str(), nullptr));
    EXPECT_TRUE(fcntl(a.fd, F_GETFL) & O_NONBLOCK);
    // Without close-on-exec, a program started by this process would inherit the connection and
    // keep it open after the client has closed its own end.
    EXPECT_TRUE(fcntl(a.fd, F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(Echo(a, "client-a"));
    // a stays connected and idle; b is served all the same, by its own thread.
    ASSERT_TRUE(b._Open(name.c_str(), nullptr));
    EXPECT_TRUE(Echo(b, "client-b"));
    EXPECT_TRUE(Echo(a, "again--a"));
    // Three round trips but two connections: a thread belongs to a connection, not to a block.
    EXPECT_EQ(gEchoThreads.load(), 2);

    // Stopping ends the connection threads too (a sees its peer close) and removes the file.
    listener.Stop();
    EXPECT_FALSE(PathExists(path));
    LProcessInterfaceVoid p;
    char c;
    // No byte was left to read, so the receive can only end through the closed peer, and that
    // counts as a failure even though nothing was lost.
    EXPECT_EQ(ProcessRecvBytes(p, a, &c, 1, 1000), LPROCESS_FAILED);
    a.Close();
    b.Close();
    EXPECT_FALSE(a.IsOpen());
}

TEST(NamedPipe, ExactLengthReceivesAcrossSplitSendsAndPeerClose)
{
    struct Case {
        // Each piece is sent on its own after a pause of 30 ms, so the receiver has to put the 8
        // bytes together from several reads.
        std::vector<std::string> pieces;
        bool closeAfter;
        // The length of one wait, not a limit for the whole receive. With "abc" after 30 ms and
        // "defgh" after about 60 ms, a slice of 20 ms runs out between the pieces and the receive
        // must still go on to LPROCESS_COMPLETE. LINFINITE selects the call without a slice.
        utimems_t slice;
        lprresult_t result;
    } cases[] = {
        {{"abc", "defgh"}, false, 20, LPROCESS_COMPLETE},
        {{"abc", "defgh"}, false, LINFINITE, LPROCESS_COMPLETE},
        {{"a", "b", "c", "d", "e", "f", "g", "h"}, false, 20, LPROCESS_COMPLETE},
        {{"abcdefgh", "ijk"}, false, 20, LPROCESS_COMPLETE}, // the rest stays for the next receive
        {{"abc"}, true, 20, LPROCESS_FAILED},
        {{"abc"}, true, LINFINITE, LPROCESS_FAILED},
        {{}, true, 20, LPROCESS_FAILED},
    };
    for (const Case& c : cases) {
        SocketPair pair;
        std::thread peer([&] {
            for (const std::string& piece : c.pieces) {
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                EXPECT_EQ(send(pair.fd[1], piece.data(), piece.size(), 0), (ssize_t)piece.size());
            }
            if (c.closeAfter)
                pair.ClosePeer();
        });
        TraceCapture trace;
        LProcessInterfaceVoid p;
        // One byte more than is received, so that the text stays terminated for the string
        // comparison.
        char buffer[9] = {};
        lprresult_t result = c.slice == LINFINITE ? ProcessRecvBytes(p, pair.Ours(), buffer, 8)
                                                  : ProcessRecvBytes(p, pair.Ours(), buffer, 8, c.slice);
        // Joined while the pair still exists, because the peer's thread uses it by reference. In
        // the case with "ijk" the receive is done after 8 bytes while the peer still has a piece
        // to send.
        peer.join();
        EXPECT_EQ(result, c.result);
        if (result == LPROCESS_COMPLETE) {
            EXPECT_STREQ(buffer, "abcdefgh");
        }
        // Checked in both directions: the line must appear on a failure and must be absent when
        // the receive completes.
        EXPECT_EQ(trace.Contains("ProcessRecvBytes(LNamedPipeRef) recv CLOSED or FAILED!"),
                  result == LPROCESS_FAILED);
    }
}

TEST(NamedPipe, ReceiveEndsOnStopAndRefusesAClosedPipe)
{
    // Nothing is ever sent here, so the stop request alone can end the receive. It has to work for
    // a wait cut into slices and for an endless one.
    for (utimems_t slice : {(utimems_t)20, LINFINITE}) {
        SocketPair pair;
        StoppableInterface p;
        std::thread stopper = p.StopSoon();
        char buffer[8];
        EXPECT_EQ(ProcessRecvBytes(p, pair.Ours(), buffer, 8, slice), LPROCESS_STOPPED);
        stopper.join();
    }
    LProcessInterfaceVoid p;
    char buffer[8];
    TraceCapture trace;
    // A default-constructed reference is not open. The assertion writes its line and the call
    // returns a failure; the process goes on.
    EXPECT_EQ(ProcessRecvBytes(p, LNamedPipeRef(), buffer, 8, 20), LPROCESS_FAILED);
    EXPECT_TRUE(trace.Contains("ASSERTION FAILED p.IsOpen()"));
}

TEST(NamedPipe, SendTimesOutAfterItsWaitsForRoom)
{
    // A peer that never reads: a real send runs out of time.
    {
        SocketPair pair;
        pair.FillUp();
        TraceCapture trace;
        LProcessInterfaceVoid p;
        // This one uses the real poll: 400 ms are two waits of 200 ms, after which the send gives
        // up.
        EXPECT_EQ(ProcessSend(p, pair.Ours(), "more", 4, 400), LPROCESS_FAILED);
        EXPECT_TRUE(trace.Contains("ProcessSend(LNamedPipeRef) Time-Out"));
    }
    // Each wait that finds no room takes 200 ms from the time-out.
    struct Case {
        utimems_t timeOutMs;
        // The time-out divided by 200 ms, rounded up, but at least one. 5000 gives 25; 201 has 1
        // ms left after the first wait and so needs a second; 100 and 0 still wait once before
        // giving up.
        int waits;
    } cases[] = {{5000, 25}, {200, 1}, {201, 2}, {100, 1}, {0, 1}};
    // Replaces the poll function that ProcessSend calls, for the rest of this scope only. The send
    // in real time above has to come before it.
    ScopedOverride neverReady(gpfnLNamedPipeSendPoll, NeverReady);
    for (const Case& c : cases) {
        SocketPair pair;
        pair.FillUp();
        // The counter is global and would otherwise carry the waits of the case before into this
        // one.
        gPollCalls = 0;
        LProcessInterfaceVoid p;
        EXPECT_EQ(ProcessSend(p, pair.Ours(), "x", 1, c.timeOutMs), LPROCESS_FAILED);
        EXPECT_EQ(gPollCalls, c.waits) << c.timeOutMs;
    }
}

TEST(NamedPipe, SendStopsFailsOnClosedPeerAndSendsLargeBlocksWhole)
{
    {
        SocketPair pair;
        pair.FillUp();
        StoppableInterface p;
        std::thread stopper = p.StopSoon();
        // The time-out of 60 s is far longer than the stopper needs, so the result shows that the
        // stop request cut the wait short.
        EXPECT_EQ(ProcessSend(p, pair.Ours(), "x", 1, 60000), LPROCESS_STOPPED);
        stopper.join();
        // The stop request stays set after it was noticed once, so a second send on the full
        // socket ends the same way with no stopper running.
        EXPECT_EQ(ProcessSend(p, pair.Ours(), "x", 1, 60000), LPROCESS_STOPPED);
    }
    {
        // A broken connection is a failure, not the end of the process.
        SocketPair pair;
        pair.ClosePeer();
        TraceCapture trace;
        LProcessInterfaceVoid p;
        EXPECT_EQ(ProcessSend(p, pair.Ours(), "x", 1, 5000), LPROCESS_FAILED);
        EXPECT_TRUE(trace.Contains("ProcessSend(LNamedPipeRef) send FAILED"));
        EXPECT_EQ(ProcessSend(p, LNamedPipeRef(), "x", 1, 5000), LPROCESS_FAILED);
        EXPECT_TRUE(trace.Contains("ProcessSend(LNamedPipeRef) pipe closed!"));
    }
    {
        // More than the socket holds goes out whole while the peer reads.
        SocketPair pair;
        // 4 MiB, so one system call cannot take it all and the send has to continue from where
        // each partial one ended.
        std::vector<char> block(4 << 20);
        // Neighbouring bytes differ and the pattern repeats only after 256 bytes: 0, 7, 14 and so
        // on, with index 37 giving 259, which is stored as 3. Lost or misplaced pieces therefore
        // show up in the comparison.
        for (size_t i = 0; i < block.size(); i++)
            block[i] = (char)(i * 7);
        std::vector<char> received(block.size());
        // The reader has to run at the same time, or the send would wait for room until its
        // time-out.
        std::thread reader([&] {
            LProcessInterfaceVoid p;
            EXPECT_EQ(ProcessRecvBytes(p, LNamedPipeRef(pair.fd[1]), received.data(), received.size(), 50),
                      LPROCESS_COMPLETE);
        });
        LProcessInterfaceVoid p;
        EXPECT_EQ(ProcessSend(p, pair.Ours(), block.data(), block.size(), 20000), LPROCESS_COMPLETE);
        reader.join();
        EXPECT_TRUE(block == received);
    }
}

TEST(NamedPipe, ARestartedListenerServesOnTheNewSocket)
{
    std::string name = UniqueName("restart");
    LPipeListenerWithThreads<EchoThread> listener;
    listener.Start(name.c_str());
    ASSERT_TRUE(Eventually([&] { return PathExists(PipePath(name)); }));
    LNamedPipeRef first;
    ASSERT_TRUE(first._Open(name.c_str(), nullptr));
    EXPECT_TRUE(Echo(first, "1st-conn"));

    // Set up only now, so that the line about the ending thread comes from the restart and not
    // from anything earlier.
    TraceCapture trace;
    // Starting a running listener ends the old run first. The trace is checked right after the
    // call without waiting, so that end must be complete when Start returns.
    listener.Start(name.c_str());
    // The first run has ended (its file removed) before the second begins.
    EXPECT_TRUE(trace.Contains("LPipeListener::~ThreadFunction"));
    // Both runs use the same path. Only because the old file is gone by now does its presence say
    // that the new run has created its own.
    ASSERT_TRUE(Eventually([&] { return PathExists(PipePath(name)); }));
    LNamedPipeRef second;
    ASSERT_TRUE(second._Open(name.c_str(), nullptr));
    EXPECT_TRUE(Echo(second, "2nd-conn"));
    first.Close();
    second.Close();
}

TEST(NamedPipe, ClientsThatHangUpAtOnceDoNotStopTheListener)
{
    std::string name = UniqueName("hangup");
    std::string path = PipePath(name);
    LPipeListenerWithThreads<EchoThread> listener;
    TraceCapture trace;
    listener.Start(name.c_str());
    ASSERT_TRUE(Eventually([&] { return PathExists(path); }));
    // Each client is gone as soon as it is connected, so the listener may accept a connection that
    // is already dead. The socket is a blocking one: when the backlog is full, connect waits
    // instead of failing.
    for (int i = 0; i < 50; i++) {
        int s = socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        strcpy(address.sun_path, path.c_str());
        EXPECT_EQ(connect(s, (struct sockaddr*)&address, sizeof(address)), 0);
        close(s);
    }
    LNamedPipeRef pipe;
    ASSERT_TRUE(pipe._Open(name.c_str(), nullptr));
    EXPECT_TRUE(Echo(pipe, "still-on"));
    EXPECT_TRUE(listener.IsActive());
    EXPECT_FALSE(trace.Contains("accept failed. errno"));
    pipe.Close();
}

TEST(NamedPipe, APeerOfAnotherUserIsRefusedUnread)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a client as another user";
    std::string name = UniqueName("peer");
    std::string path = PipePath(name);
    CountingListener listener;
    TraceCapture trace;
    listener.Start(name.c_str());
    // Listening: past the listener's own chmod of the socket, which would undo the test's.
    ASSERT_TRUE(Eventually([&] { return trace.Contains("LPipeListener::ThreadFunction soStop is"); }));

    // Test only: let the other user reach the socket, so that the peer check is what stops it.
    char folder[LSTR];
    LFile::_GetFolderFromPath(folder, path.c_str());
    ASSERT_EQ(chmod(folder, 0711), 0);
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    // The bare file name: the length of the folder plus 1 also skips the slash, so "/a/b/.spipe.x"
    // with the folder "/a/b" gives ".spipe.x".
    std::string file = path.substr(strlen(folder) + 1);

    // The child enters the folder while it is still root and connects by the bare name, since
    // folders further up may be closed to the other user. Groups and group id go before the user
    // id, because without root they could no longer be changed. The status tells where it ended: 4
    // for the set-up, 2 for connect, 3 for an unexpected answer, 0 for the expected refusal.
    int status = RunInForkedChild([&] {
        // Only system calls from here: the parent has other threads.
        if (chdir(folder) != 0 || setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            return 4;
        int s = socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        memcpy(address.sun_path, file.c_str(), file.size() + 1);
        if (connect(s, (struct sockaddr*)&address, sizeof(address)) != 0)
            return 2;
        // Keeps the child from hanging when the listener neither serves nor closes: after 20 s the
        // read fails with another error than a reset, and the status becomes 3.
        struct timeval limit = {20, 0};
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        (void)!send(s, "x", 1, MSG_NOSIGNAL);
        char c;
        // The listener closes the connection without a word (a reset, as the byte went unread).
        ssize_t got = read(s, &c, 1);
        return got == 0 || (got < 0 && errno == ECONNRESET) ? 0 : 3;
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(trace.Contains("LPipeListener::ThreadFunction peer refused: uid 65534"));
    EXPECT_EQ(listener.connections.load(), 0);

    // This user is still served.
    LNamedPipeRef pipe;
    ASSERT_TRUE(pipe._Open(name.c_str(), nullptr));
    LProcessInterfaceVoid p;
    EXPECT_EQ(ProcessSend(p, pipe, "y", 1, 5000), LPROCESS_COMPLETE);
    EXPECT_TRUE(Eventually([&] { return listener.bytes.load() == 1; }));
    // Exact only because it follows the wait for the byte: NewConnection raises this count before
    // it reads. The refused client has not added to it.
    EXPECT_EQ(listener.connections.load(), 1);
    pipe.Close();
}

TEST(NamedPipe, APathThatDoesNotFitASocketAddressIsRefusedByBothEnds)
{
    // The 110 letters alone exceed the address field, whatever folder comes before them.
    std::string name = UniqueName(std::string(110, 'n').c_str());
    std::string path = PipePath(name);
    // One byte of the field is for the terminating zero, so a path that fills it completely is
    // already too long. The next check makes sure that the path was not cut by its own buffer of
    // LSTR characters.
    ASSERT_GT(path.size(), sizeof(sockaddr_un::sun_path) - 1);
    ASSERT_LT(path.size(), (size_t)LSTR);

    TraceCapture trace;
    CountingListener listener;
    listener.Start(name.c_str());
    // The listener's thread gives up by itself; nobody calls Stop here.
    EXPECT_TRUE(Eventually([&] { return !listener.IsActive(); }));
    EXPECT_TRUE(trace.Contains("LPipeListener::ThreadFunction path too long for a socket address: " + path));
    EXPECT_FALSE(PathExists(path));

    // Even with a file there, the client does not connect to a shortened name.
    int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    LNamedPipeRef pipe;
    // As the file exists now, the refusal cannot come from the check for a missing file, only from
    // the length.
    EXPECT_FALSE(pipe._Open(name.c_str(), nullptr));
    EXPECT_TRUE(trace.Contains("LNamedPipeRef::_Open path too long for a socket address: " + path));
    unlink(path.c_str());
}

namespace {

// Says one byte ('R') as soon as it runs, then echoes like EchoThread: a client learns at once
// whether it is being served.
class GreetingThread : public LPipeListenerThreadBase {
public:
    void ThreadFunction() override
    {
        const char ready = 'R';
        if (ProcessSend(*this, GetPipe(), &ready, 1, 5000) != LPROCESS_COMPLETE)
            return;
        char block[8];
        while (ProcessRecvBytes(*this, GetPipe(), block, sizeof(block)) == LPROCESS_COMPLETE)
            if (ProcessSend(*this, GetPipe(), block, sizeof(block), 5000) != LPROCESS_COMPLETE)
                break;
    }
};

// A signal handler gets no context, so it reaches the object through this global. It is used
// without a null check and must be set before the handler is installed.
LSignalObject* gpTermSignal = nullptr;
void SetTermSignal(int)
{
    gpTermSignal->Signal();
}

// A non-blocking connection to the socket file, or -1 when the listener's backlog is full.
int ConnectNow(const std::string& path)
{
    // Non-blocking, so a full backlog makes connect fail at once and the caller can retry within
    // its own limit.
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    strcpy(address.sun_path, path.c_str());
    if (s >= 0 && connect(s, (struct sockaddr*)&address, sizeof(address)) == 0)
        return s;
    // Callers retry many times; a socket left open on each failure would use up the test's own
    // descriptors.
    if (s >= 0)
        close(s);
    return -1;
}

// The process that listens at the other end.
pid_t PeerPid(int s)
{
    struct ucred peer = {};
    socklen_t size = sizeof(peer);
    // 0 stands for unknown. A caller must check for it before using kill, where 0 would address
    // its whole process group.
    return getsockopt(s, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 ? peer.pid : 0;
}

// What the listener made of a connection: 'R' served, 'C' closed unserved, 0 nothing yet.
char Fate(int s)
{
    char c = 0;
    ssize_t n = recv(s, &c, 1, MSG_DONTWAIT);
    if (n == 1)
        return c;
    // A result of 0 bytes is the peer's close, and would-block means undecided. Other errors, such
    // as a reset, also mean that the connection is over.
    return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) ? 'C' : 0;
}

} // namespace

// Run by ListenerOutOfDescriptorsRefusesServesAndStops in a child process: a listener under a
// lowered open-files limit, until SIGTERM.
TEST(NamedPipe, DISABLED_ListenerUnderADescriptorLimit)
{
    // Both values come from the parent test through the environment. Started without them, the
    // test fails at the check below.
    const char* name = getenv("KELVARO_TEST_PIPE_NAME");
    const char* limitText = getenv("KELVARO_TEST_FD_LIMIT");
    ASSERT_TRUE(name && limitText);
    LSignalObject term;
    gpTermSignal = &term;
    struct sigaction action = {};
    action.sa_handler = SetTermSignal;
    ASSERT_EQ(sigaction(SIGTERM, &action, nullptr), 0);
    // Only keeps a broken build from hanging: a listener that cannot stop ends here.
    signal(SIGALRM, SIG_DFL);
    alarm(240);
    struct rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // Only the soft limit changes, and it does so before the listener starts, so its socket and
    // all its connections fall under it.
    limit.rlim_cur = (rlim_t)atol(limitText);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    LPipeListenerWithThreads<GreetingThread> listener;
    ASSERT_TRUE(listener.Start(name));
    term.WaitSignal(LINFINITE);
    listener.Stop();
    // Checked here because the parent sees only the exit status and the standard error of this
    // process.
    EXPECT_FALSE(listener.IsActive());
    EXPECT_EQ(listener.GetThreadCount(), 0);
}

TEST(NamedPipe, ListenerOutOfDescriptorsRefusesServesAndStops)
{
    struct Case {
        rlim_t limit;
        int clients;
        bool descriptorsRunOut;
    } cases[] = {
        // Idle clients of one user meet the limit on connection threads first.
        {4096, 700, false},
        // Under a lower limit the descriptors run out before the threads' limit.
        {1024, 400, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("open-files limit " + std::to_string(c.limit));
        // The limit is part of the name, so the two cases use different socket files.
        std::string name = UniqueName("crowd") + "_" + std::to_string(c.limit);
        std::string path = PipePath(name);
        ChildResult result;
        // On a thread of its own, because the call lasts as long as the child runs. It writes
        // result, which may be read only after the join.
        std::thread child([&] {
            result = RunTestInChild("NamedPipe.DISABLED_ListenerUnderADescriptorLimit",
                                    {{"KELVARO_TEST_PIPE_NAME", name}, {"KELVARO_TEST_FD_LIMIT", std::to_string(c.limit)}});
        });
        pid_t listenerPid = 0;
        int served = 0, refused = 0;
        if (Eventually([&] { return PathExists(path); })) {
            // The clients connect one after another and stay idle.
            std::vector<int> idle;
            for (int i = 0; i < c.clients; i++) {
                int s = -1;
                // When descriptors run out, the listener stops accepting for a while and the
                // backlog fills up. A connect that fails for good is then expected, so the wait is
                // shorter and the loop ends with fewer clients.
                if (!Eventually([&] { return (s = ConnectNow(path)) >= 0; }, c.descriptorsRunOut ? 2 : 20))
                    break;
                idle.push_back(s);
                // The first connection tells which process to send the SIGTERM to at the end.
                if (!listenerPid)
                    listenerPid = PeerPid(s);
            }
            std::vector<char> fates(idle.size(), 0);
            // Asks only about connections still undecided. Fate takes the 'R' out of the socket,
            // so asking a served one again would find nothing and lose the answer.
            auto allKnown = [&] {
                for (size_t i = 0; i < idle.size(); i++)
                    if (!fates[i])
                        fates[i] = Fate(idle[i]);
                return std::count(fates.begin(), fates.end(), 0) == 0;
            };
            bool known = Eventually(allKnown, c.descriptorsRunOut ? 5 : 60);
            served = (int)std::count(fates.begin(), fates.end(), 'R');
            refused = (int)std::count(fates.begin(), fates.end(), 'C');
            if (!c.descriptorsRunOut) {
                EXPECT_EQ((int)idle.size(), c.clients);
                EXPECT_TRUE(known);
                EXPECT_EQ(served, LPipeListenerWithThreads<GreetingThread>::kMaxConnectionThreads);
                // With the limit of 256 threads, 700 clients make 256 served and 444 closed
                // unserved.
                EXPECT_EQ(refused, c.clients - served);
            } else {
                // The number served depends on how many descriptors each connection takes, so only
                // its bounds are checked. Clients still in the backlog may stay undecided, which
                // is why known is not looked at here.
                EXPECT_GT(served, 0);
                EXPECT_LT(served, LPipeListenerWithThreads<GreetingThread>::kMaxConnectionThreads);
            }
            // The hang-up ends the echo threads' receives, and that releases their threads and
            // descriptors.
            for (int s : idle)
                close(s);

            // Once the idle clients are gone a request is served again.
            bool answered = Eventually(
                [&] {
                    int s = ConnectNow(path);
                    if (s < 0)
                        return false;
                    LNamedPipeRef pipe(s);
                    LProcessInterfaceVoid p;
                    char ready = 0;
                    // The 'R' has to be read first, or it would become the first byte of the
                    // echoed block and spoil the comparison. A refused attempt fails here and is
                    // tried again on a new connection.
                    bool ok = ProcessRecvBytes(p, pipe, &ready, 1, 2000) == LPROCESS_COMPLETE && ready == 'R' &&
                              Echo(pipe, "request!");
                    close(s);
                    return ok;
                },
                60);
            EXPECT_TRUE(answered);
        }
        // And the listener stops when asked.
        EXPECT_GT(listenerPid, 0);
        if (listenerPid > 0)
            kill(listenerPid, SIGTERM);
        // If no process number was learned, nothing was signalled, and this waits until the child
        // ends by itself, at the latest through its alarm.
        child.join();
        EXPECT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0)
            << "status " << result.status << "\n" << result.stderrText.substr(0, 4000);
        // Descriptors can run out while a connection's thread is being set up or already in
        // accept. Either line is right, as it depends on which comes first.
        if (c.descriptorsRunOut)
            EXPECT_TRUE(result.stderrText.find("NewConnection connection refused: no thread could be started for it") !=
                            std::string::npos ||
                        result.stderrText.find("accept found no descriptor or memory left, pausing") != std::string::npos);
        else
            EXPECT_NE(result.stderrText.find("NewConnection connection refused: connection threads at their limit of 256"),
                      std::string::npos);
    }
}
