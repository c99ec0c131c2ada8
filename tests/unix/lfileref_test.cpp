/*
 * Checks the file classes against plain system calls: how they lock, open, cut, read lines and
 * strings, and recover when a write does not fit. Many tests set a file up with WriteRaw, run the
 * class and look at the bytes with ReadRaw; neither helper takes a lock, so both work on held
 * files. LockHolder keeps a lock in another process. PauseRecorder stands in for the back-off
 * pause and keeps its list in static fields, so one recorder may live at a time. Tests that change
 * the umask put it back, since it belongs to the whole process.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/fs.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "kitbase/gen/lfile.h"
#include "kitbase/unix/lfileref.h"
#include "kitbase/unix/lreadfilebuffered.h"
#include "support/forkedchild.h"
#include "support/scopedoverride.h"
#include "support/scratchfiles.h"
#include "support/selftest.h"
#include "support/tracecapture.h"

namespace {

void WriteRaw(const std::string& path, const std::string& bytes)
{
    // O_TRUNC keeps the same file and flock is advisory, so this can rewrite a file that others
    // hold open or locked; the append test relies on that.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
    close(fd);
}

std::string ReadRaw(const std::string& path)
{
    std::string bytes;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // The marker keeps a file that is not there apart from an empty one, which gives an empty
    // string.
    if (fd < 0)
        return "<missing>";
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof(buffer))) > 0)
        bytes.append(buffer, (size_t)n);
    close(fd);
    return bytes;
}

// A child process that holds an flock on the file until told to let go.
class LockHolder : public HoldingChild {
public:
    LockHolder(const std::string& path, int operation)
        : HoldingChild([path, operation] {
              // LOCK_NB turns a lock that cannot be had into a failure at once instead of a hang.
              // The descriptor has to stay open, since closing it would release the lock.
              int fd = open(path.c_str(), O_RDONLY);
              return fd != -1 && flock(fd, operation | LOCK_NB) == 0;
          })
    {
        EXPECT_TRUE(Holds()) << "the holder could not lock " << path;
    }
};

// Records the back-off pauses instead of sleeping; an optional action runs at a given pause.
struct PauseRecorder {
    // Static because the lambda put into the hook captures nothing and so reaches no object; a new
    // recorder clears what the last one left.
    static std::vector<unsigned> pauses;
    static std::function<void(size_t)> onPause;

    PauseRecorder()
    {
        pauses.clear();
        onPause = nullptr;
    }
    ~PauseRecorder() { onPause = nullptr; }
    ScopedOverride<LFileLockPause> recording{gpfnLFileLockPause, [](unsigned ms) {
                                                 pauses.push_back(ms);
                                                 // The pause is stored before the action runs, so the
                                                 // action's argument counts from 1: a 2 means the
                                                 // second pause.
                                                 if (onPause)
                                                     onPause(pauses.size());
                                             }};
};
std::vector<unsigned> PauseRecorder::pauses;
std::function<void(size_t)> PauseRecorder::onPause;

// True when this process could take the lock at once on a fresh open of the path.
bool CanLock(const std::string& path, int operation)
{
    // flock ties a lock to one opening of the file, not to the process. This fresh open therefore
    // conflicts with a lock the test itself holds through another descriptor, just as a foreign
    // process would, and closing it gives the probe's own lock back.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = flock(fd, operation | LOCK_NB) == 0;
    close(fd);
    return ok;
}

// Needs an open descriptor: for an invalid one fcntl gives -1, whose set bits would read as a yes.
bool IsCloseOnExec(int fd)
{
    return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
}

} // namespace

TEST(FileSelfTest, LUnitTestFilePasses)
{
    // Each error the self test returns becomes a failure of its own, so one run shows the whole
    // list.
    for (const std::string& e : RunRegisteredSelfTest("LUnitTestFile"))
        ADD_FAILURE() << e;
}

// ---- The timed lock

TEST(TimedLock, BackOffScheduleDoublesFromOneThirtySecond)
{
    struct Case {
        unsigned timeout;
        std::vector<unsigned> pauses;
    };
    // The first pause is the time-out divided by 32 in whole numbers, plus 1: 1000 / 32 + 1 = 32
    // and 5000 / 32 + 1 = 157. It then doubles while the next pause is no longer than the
    // time-out: after 512 comes 1024, which is past 1000, so the list ends. A time-out of 0 still
    // pauses once, for 1.
    const Case cases[] = {
        {1000, {32, 64, 128, 256, 512}},
        {5000, {157, 314, 628, 1256, 2512}},
        {0, {1}},
        {31, {1, 2, 4, 8, 16}},
    };
    std::string path = ScratchPath("schedule");
    WriteRaw(path, "held");
    LockHolder holder(path, LOCK_EX);
    for (const Case& c : cases) {
        PauseRecorder recorder;
        // The holder keeps its lock throughout, so each open runs its whole schedule and then goes
        // on without the lock, which is why a descriptor still comes back.
        int fd = LFile::_OpenRead(path.c_str(), c.timeout);
        ASSERT_NE(fd, -1);
        EXPECT_EQ(PauseRecorder::pauses, c.pauses) << "time-out " << c.timeout;
        close(fd);
    }
}

TEST(TimedLock, ReadGoesOnUnlockedPastAnExclusiveHolderInAnotherProcess)
{
    std::string path = ScratchPath("readheld");
    WriteRaw(path, "contents");
    LockHolder holder(path, LOCK_EX);
    PauseRecorder recorder;
    int fd = LFile::_OpenRead(path.c_str(), 1000);
    ASSERT_NE(fd, -1);
    // The same five pauses as in the schedule for 1000: the reader uses up its time before it goes
    // on unlocked.
    EXPECT_EQ(PauseRecorder::pauses.size(), 5u);
    EXPECT_TRUE(IsCloseOnExec(fd));
    char buffer[16] = {};
    EXPECT_EQ(read(fd, buffer, sizeof(buffer)), 8);
    // Unlocked: the holder still has the file to itself.
    EXPECT_NE(flock(fd, LOCK_SH | LOCK_NB), 0);
    close(fd);
}

TEST(TimedLock, LockIsTakenOnceTheHolderLetsGoDuringTheBackOff)
{
    std::string path = ScratchPath("released");
    WriteRaw(path, "old contents");
    LockHolder holder(path, LOCK_EX);
    PauseRecorder recorder;
    // The lock comes free during the second pause, so the next try gets it and no third pause is
    // recorded.
    PauseRecorder::onPause = [&](size_t n) {
        if (n == 2)
            holder.Release();
    };
    int fd = LFile::_OpenWrite(path.c_str(), 1000);
    ASSERT_NE(fd, -1);
    EXPECT_EQ(PauseRecorder::pauses.size(), 2u);
    // Held exclusively now, and emptied.
    EXPECT_FALSE(CanLock(path, LOCK_SH));
    EXPECT_EQ(ReadRaw(path), "");
    close(fd);
}

TEST(TimedLock, WriterThatLosesTheRaceLeavesTheHoldersFileWhole)
{
    std::string path = ScratchPath("writeheld");
    WriteRaw(path, "the holder's data");
    LockHolder holder(path, LOCK_SH);
    PauseRecorder recorder;
    // Cleared first, so that the EWOULDBLOCK below has to come from this open.
    errno = 0;
    // A shared holder is enough to stop this writer, which wants the file to itself. The text is
    // intact afterwards, so the open may cut the file only once it has the lock; emptying it as
    // part of opening would destroy what the holder is reading.
    EXPECT_EQ(LFile::_OpenWrite(path.c_str(), 1000), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
    EXPECT_EQ(ReadRaw(path), "the holder's data");
}

TEST(TimedLock, AppendGoesOnUnlockedAndStillOnlyAppends)
{
    std::string path = ScratchPath("appendheld");
    WriteRaw(path, "line 1\n");
    int fd;
    {
        LockHolder holder(path, LOCK_EX);
        PauseRecorder recorder;
        fd = LFile::_OpenAppendAlways(path.c_str(), 100);
        ASSERT_NE(fd, -1);
        // The 7 bytes of the first line: an append open starts at the end. LFileRef only borrows
        // the descriptor, so this temporary leaves it open for the steps below.
        EXPECT_EQ(LFileRef(fd).Tell64(), 7u);
    }
    // Another writer adds a line; ours still lands after it.
    WriteRaw(path, "line 1\nline 2\n");
    // Moving to the start must make no difference: the write has to land at the file's end as it
    // is now, byte 14, behind the other writer's line.
    lseek(fd, 0, SEEK_SET);
    EXPECT_TRUE(LWriteFileRef(fd).WriteString("line 3\n"));
    close(fd);
    EXPECT_EQ(ReadRaw(path), "line 1\nline 2\nline 3\n");
}

TEST(TimedLock, OpensOfAMissingFileFailWithoutWaiting)
{
    PauseRecorder recorder;
    // The kinds that write would simply create a missing file, so for them the folder is missing
    // as well. Pauses are for a held lock; a failed open must return without one.
    std::string missing = ScratchPath("no-such-folder/file");
    EXPECT_EQ(LFile::_OpenRead(ScratchPath("missing").c_str(), 1000), -1);
    EXPECT_EQ(LFile::_OpenWrite(missing.c_str(), 1000), -1);
    EXPECT_EQ(LFile::_OpenAppendAlways(missing.c_str(), 1000), -1);
    EXPECT_EQ(LFile::_OpenReadWrite(missing.c_str(), 1000), -1);
    EXPECT_TRUE(PauseRecorder::pauses.empty());
}

TEST(TimedLock, TimedOpensLockCreateAndPosition)
{
    std::string path = ScratchPath("timedkinds");
    unlink(path.c_str());
    // With the file gone, this open has to create it. The next one finds the 3 bytes still there
    // and stands at 0, so this kind neither cuts nor moves to the end.
    int fd = LFile::_OpenReadWrite(path.c_str(), 0);
    ASSERT_NE(fd, -1);
    EXPECT_TRUE(IsCloseOnExec(fd));
    EXPECT_FALSE(CanLock(path, LOCK_SH));
    EXPECT_TRUE(LWriteFileRef(fd).WriteString("abc"));
    close(fd);

    fd = LFile::_OpenReadWrite(path.c_str(), 0);
    EXPECT_EQ(LFileRef(fd).Tell64(), 0u);
    EXPECT_EQ(LFileRef(fd).GetFileSizeBytes64(), 3u);
    close(fd);

    // A shared lock: another reader can join it, but a probe for the exclusive lock fails. The
    // append open further down starts at 3 and shuts out even the shared probe.
    fd = LFile::_OpenRead(path.c_str(), 0);
    EXPECT_TRUE(CanLock(path, LOCK_SH));
    EXPECT_FALSE(CanLock(path, LOCK_EX));
    close(fd);

    fd = LFile::_OpenAppendAlways(path.c_str(), 0);
    EXPECT_EQ(LFileRef(fd).Tell64(), 3u);
    EXPECT_FALSE(CanLock(path, LOCK_SH));
    close(fd);

    // A fixed mask makes the mode predictable whatever the user's own mask is: 0666 without the
    // bits of 022 is 0644.
    unsigned saved = umask(022);
    std::string created = ScratchPath("timedcreated");
    unlink(created.c_str());
    fd = LFile::_OpenWrite(created.c_str(), 0);
    EXPECT_NE(fd, -1);
    close(fd);
    EXPECT_EQ(PathMode(created), 0644u);
    umask(saved);
}

// ---- The open kinds of the owning classes

namespace {

// The order counts. OpenerName uses the value as an index into its table, and
// LocksLastAsLongAsTheObject picks the class by range: up to ReadNone a reader, up to WriteNew a
// writer, the rest read and write.
enum Opener { ReadShared, ReadNone, WriteExclusive, WriteShared, WriteNew, ReadWriteExclusive, ReadWriteShared };

const char* OpenerName(Opener o)
{
    static const char* const names[] = {"ReadShared",  "ReadNone", "WriteExclusive", "WriteShared", "WriteNew",
                                        "ReadWriteExclusive", "ReadWriteShared"};
    return names[o];
}

// Opens with the kind, reports whether it opened and errno, closes again.
bool OpenWith(Opener o, const std::string& path, int* error, bool* cloexec = nullptr)
{
    // Set to 0 so that a value left by an earlier call cannot pass for the reason of this open's
    // failure.
    errno = 0;
    int fd = -1;
    switch (o) {
    case ReadShared:
    case ReadNone: {
        LReadFile f;
        f.Open(path.c_str(), o == ReadShared ? LFILESHARING_SHARED : LFILESHARING_NONE);
        // Detach takes the descriptor out of the object, so it outlives the object's scope and its
        // close-on-exec flag can be looked at below. After a failed open it gives -1.
        fd = f.Detach();
        break;
    }
    case WriteExclusive:
    case WriteShared:
    case WriteNew: {
        LWriteFile f;
        f.Open(path.c_str(), o == WriteExclusive ? LFILESHARING_EXCLUSIVE
                             : o == WriteShared  ? LFILESHARING_SHARED
                                                 : LFILESHARING_NEWFILE);
        fd = f.Detach();
        break;
    }
    case ReadWriteExclusive:
    case ReadWriteShared: {
        LReadWriteFile f;
        f.Open(path.c_str(), o == ReadWriteExclusive ? LFILESHARING_EXCLUSIVE : LFILESHARING_SHARED);
        fd = f.Detach();
        break;
    }
    }
    *error = errno;
    if (cloexec)
        *cloexec = fd != -1 && IsCloseOnExec(fd);
    // Closed only after errno has been copied, because close may change it.
    if (fd != -1)
        close(fd);
    return fd != -1;
}

} // namespace

TEST(OpenKinds, MatrixAgainstHoldersInAnotherProcess)
{
    // Against an existing file holding "data": opens, and what is left of the data.
    enum Holder { None, Shared, Exclusive };
    struct Case {
        Opener opener;
        Holder holder;
        bool opens;
        const char* left;
    };
    // ReadNone opens even against an exclusive holder, as it asks for no lock. The shared kinds
    // get along with a shared holder, except WriteShared: opening it would empty the file, so with
    // data present it is refused. WriteNew fails because the file exists, whoever holds it, hence
    // its own errno below. A refused open leaves the data as it was.
    const Case cases[] = {
        {ReadShared, None, true, "data"},
        {ReadShared, Shared, true, "data"},
        {ReadShared, Exclusive, false, "data"},
        {ReadNone, None, true, "data"},
        {ReadNone, Shared, true, "data"},
        {ReadNone, Exclusive, true, "data"},
        {WriteExclusive, None, true, ""},
        {WriteExclusive, Shared, false, "data"},
        {WriteExclusive, Exclusive, false, "data"},
        {WriteShared, None, true, ""},
        // Another holder's data is never cut, not even by a shared writer.
        {WriteShared, Shared, false, "data"},
        {WriteShared, Exclusive, false, "data"},
        {WriteNew, None, false, "data"},
        {WriteNew, Shared, false, "data"},
        {ReadWriteExclusive, None, true, "data"},
        {ReadWriteExclusive, Shared, false, "data"},
        {ReadWriteExclusive, Exclusive, false, "data"},
        {ReadWriteShared, None, true, "data"},
        {ReadWriteShared, Shared, true, "data"},
        {ReadWriteShared, Exclusive, false, "data"},
    };
    std::string path = ScratchPath("matrix");
    for (const Case& c : cases) {
        // Written anew for each case, since a writer that opened in the case before has emptied
        // the file.
        WriteRaw(path, "data");
        LockHolder* holder = nullptr;
        if (c.holder != None)
            holder = new LockHolder(path, c.holder == Shared ? LOCK_SH : LOCK_EX);
        int error = 0;
        bool cloexec = false;
        bool opened = OpenWith(c.opener, path, &error, &cloexec);
        // The holder has to live until the open is over; deleting a null pointer, when the case
        // has no holder, does nothing.
        delete holder;
        SCOPED_TRACE(std::string(OpenerName(c.opener)) + " against holder " + std::to_string(c.holder));
        EXPECT_EQ(opened, c.opens);
        if (opened) {
            EXPECT_TRUE(cloexec);
        } else {
            EXPECT_EQ(error, c.opener == WriteNew ? EEXIST : EWOULDBLOCK);
        }
        EXPECT_EQ(ReadRaw(path), c.left);
    }
}

TEST(OpenKinds, LocksLastAsLongAsTheObject)
{
    std::string path = ScratchPath("kindlocks");
    WriteRaw(path, "data");
    struct Case {
        Opener opener;
        bool sharedPossible;
        bool exclusivePossible;
    };
    // What a second opener can still get while the object lives. ReadNone holds no lock, so both
    // are possible; a shared lock leaves the shared one; an exclusive lock leaves neither.
    const Case cases[] = {
        {ReadShared, true, false},          {ReadNone, true, true},
        {WriteExclusive, false, false},     {WriteShared, true, false},
        {ReadWriteExclusive, false, false}, {ReadWriteShared, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(OpenerName(c.opener));
        // One of the three is opened per round, and the round's end destroys it. A lock that
        // outlived its object would make a later round fail: after ReadShared, for instance,
        // WriteExclusive could not open.
        LReadFile read;
        LWriteFile write;
        LReadWriteFile readWrite;
        bool opened = c.opener <= ReadNone
                          ? read.Open(path.c_str(), c.opener == ReadShared ? LFILESHARING_SHARED : LFILESHARING_NONE)
                      : c.opener <= WriteNew
                          ? write.Open(path.c_str(),
                                       c.opener == WriteExclusive ? LFILESHARING_EXCLUSIVE : LFILESHARING_SHARED)
                          : readWrite.Open(path.c_str(), c.opener == ReadWriteExclusive ? LFILESHARING_EXCLUSIVE
                                                                                        : LFILESHARING_SHARED);
        ASSERT_TRUE(opened);
        EXPECT_EQ(CanLock(path, LOCK_SH), c.sharedPossible);
        EXPECT_EQ(CanLock(path, LOCK_EX), c.exclusivePossible);
        // The library's own probes have to agree with CanLock: reading is blocked where a shared
        // lock cannot be had, writing where an exclusive one cannot.
        EXPECT_EQ(LFile::TestFileShareReadBlocked(path.c_str()), !c.sharedPossible);
        EXPECT_EQ(LFile::TestFileShareWriteBlocked(path.c_str()), !c.exclusivePossible);
    }
    // The last object went with its round of the loop, so nothing may be blocked any more.
    EXPECT_FALSE(LFile::TestFileShareReadBlocked(path.c_str()));
    EXPECT_FALSE(LFile::TestFileShareWriteBlocked(path.c_str()));
}

TEST(OpenKinds, SharedWriterTakesAnEmptyFileOthersShare)
{
    std::string path = ScratchPath("sharedempty");
    // Empty on purpose of the case: with data in it the same open against the same holder is
    // refused, as the matrix shows. Here there is nothing to cut, so two shared locks can stand
    // side by side.
    WriteRaw(path, "");
    LockHolder holder(path, LOCK_SH);
    LWriteFile file(path.c_str(), LFILESHARING_SHARED);
    EXPECT_TRUE(file.IsOpen());
    EXPECT_TRUE(file.WriteString("recording"));
    // Readers still come in while it writes.
    LReadFile reader(path.c_str());
    EXPECT_TRUE(reader.IsOpen());
}

TEST(OpenKinds, NewFileIsCreatedOnceWithTheUsersMask)
{
    std::string path = ScratchPath("newfile");
    unlink(path.c_str());
    // 0666 without the bits of 027 gives the 0640 expected below, for the new file and for the
    // other creating kinds.
    unsigned saved = umask(027);
    int error = 0;
    EXPECT_TRUE(OpenWith(WriteNew, path, &error));
    EXPECT_EQ(PathMode(path), 0640u);
    EXPECT_FALSE(OpenWith(WriteNew, path, &error));
    EXPECT_EQ(error, EEXIST);

    // Every creating kind follows the mask; none makes a world-writable file.
    const Opener creators[] = {WriteExclusive, WriteShared, ReadWriteExclusive, ReadWriteShared};
    for (Opener o : creators) {
        std::string created = ScratchPath(OpenerName(o));
        // A file left over would keep its old mode and hide what the open does, so each kind
        // starts without one.
        unlink(created.c_str());
        EXPECT_TRUE(OpenWith(o, created, &error)) << OpenerName(o);
        EXPECT_EQ(PathMode(created), 0640u) << OpenerName(o);
    }
    umask(saved);
}

TEST(OpenKinds, KindsThatMakeNoSenseAreRefused)
{
    std::string path = ScratchPath("nonsense");
    WriteRaw(path, "data");
    TraceCapture trace;
    LReadFile read;
    EXPECT_FALSE(read.Open(path.c_str(), LFILESHARING_NEWFILE));
    LWriteFile write;
    EXPECT_FALSE(write.Open(path.c_str(), LFILESHARING_NONE));
    // One assertion for each of the two refused opens. The data is still whole after them, so the
    // writer was refused before it could cut anything.
    EXPECT_EQ(trace.Count("ASSERTION FAILED"), 2);
    EXPECT_EQ(ReadRaw(path), "data");
}

TEST(OpenKinds, FailedOpenIsTracedAndLeavesAnInvalidHandle)
{
    TraceCapture trace;
    LReadWriteFile file;
    EXPECT_FALSE(file.Open(ScratchPath("no-such-folder/x").c_str()));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(trace.Contains("LTRACEUNIXERRORMSG LReadWriteFile::Open failed:  errno=\"No such file or directory\""));
    // Everything on the invalid handle does nothing and reports failure.
    EXPECT_FALSE(file.Write("x", 1));
    // Nothing to write counts as success even without a file, for Write and WriteString alike.
    EXPECT_TRUE(file.Write("", 0));
    EXPECT_FALSE(file.WriteString("x"));
    EXPECT_TRUE(file.WriteString(""));
    // Fails although the text is empty: the length prefix is still a byte to write.
    EXPECT_FALSE(file.WriteStringLenUTF8(""));
    // Filled beforehand, so the empty string checked below shows that the read clears the caller's
    // buffer and does not just leave it alone.
    char out[LSTR] = "untouched";
    file.ReadStringLenUTF8(out);
    EXPECT_STREQ(out, "");
    EXPECT_FALSE(file.ReadLine(out, sizeof(out)));
    EXPECT_FALSE(file.Seek64(0));
    EXPECT_TRUE(trace.Contains("ASSERTION FAILED hFile != _OSInvalidHandle"));
    EXPECT_FALSE(file.SeekOffset64(1));
    EXPECT_FALSE(file.SeekEnd64(0));
    EXPECT_FALSE(file.Truncate());
    EXPECT_EQ(file.GetFileSizeBytes64(), 0u);
    EXPECT_FALSE(file.SetFileModifiedTime(0));
    // Exactly one line per call: the invalid handle is reported once under the method's name.
    // Seek64 differs, as it raises the assertion checked above.
    for (const char* line : {"LFileRef::SeekOffset64 File handle is invalid", "LFileRef::SeekEnd64 File handle is invalid",
                             "LFileRef::Truncate File handle is invalid",
                             "LFileRef::GetFileSizeBytes64 File handle is invalid",
                             "LFileRef::SetFileModifiedTime File handle is invalid"})
        EXPECT_EQ(trace.Count(line), 1) << line;
}

// ---- Reading lines

namespace {

struct LineCase {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
};

// Every line ending and its neighbours; the unbuffered and the buffered reader differ on LF CR.
std::vector<LineCase> LineCases(bool buffered)
{
    // The mixed case has to stay at index 8, because its lines are filled in by that index below;
    // further cases go behind it.
    std::vector<LineCase> cases = {
        {"LF", "a\nb\n", {"a", "b"}},
        {"CR", "a\rb\r", {"a", "b"}},
        {"CR LF", "a\r\nb\r\n", {"a", "b"}},
        {"CR CR", "a\r\rb", {"a", "", "b"}},
        {"LF LF", "a\n\nb", {"a", "", "b"}},
        {"no final line end", "a\nlast", {"a", "last"}},
        {"empty file", "", {}},
        {"only a line end", "\n", {""}},
        {"mixed", std::string("a\r\nb\n\rc\r\rd"), {}},
    };
    // The buffered reader pairs CR with a following LF but not LF with a following CR, so in the
    // mixed text the CR after b's LF ends an empty line of its own. The unbuffered one takes LF CR
    // as a single line end and goes from b straight to c.
    if (buffered) {
        cases.push_back({"LF CR", "a\n\rb", {"a", "", "b"}});
        cases[8].lines = {"a", "b", "", "c", "", "d"};
    } else {
        cases.push_back({"LF CR", "a\n\rb", {"a", "b"}});
        cases[8].lines = {"a", "b", "c", "", "d"};
    }
    return cases;
}

// Takes the reader as a callable, so that one check serves both classes, which need share no base.
template <class ReadLineFn>
void CheckLines(const LineCase& c, ReadLineFn readLine)
{
    SCOPED_TRACE(c.what);
    char line[LSTR];
    for (const std::string& expected : c.lines) {
        ASSERT_TRUE(readLine(line, sizeof(line)));
        EXPECT_EQ(std::string(line), expected);
    }
    // After the last line the reader must say no and also empty the buffer, so that a caller does
    // not take the line before for a new one.
    EXPECT_FALSE(readLine(line, sizeof(line)));
    EXPECT_STREQ(line, "");
}

} // namespace

TEST(ReadLine, UnbufferedReaderTakesEveryLineEnding)
{
    std::string path = ScratchPath("lines");
    for (const LineCase& c : LineCases(false)) {
        WriteRaw(path, c.bytes);
        LReadFile file(path.c_str());
        CheckLines(c, [&](char* out, size_t size) { return file.ReadLine(out, size); });
    }
}

TEST(ReadLine, BufferedReaderTakesEveryLineEnding)
{
    std::string path = ScratchPath("lines");
    for (const LineCase& c : LineCases(true)) {
        WriteRaw(path, c.bytes);
        LReadFileBuffered file(LFile::_OpenRead(path.c_str(), 0));
        CheckLines(c, [&](char* out, size_t size) { return file.ReadLine(out, size); });
    }
}

TEST(ReadLine, LongLinesAreCutAndTheNextLineFollows)
{
    std::string path = ScratchPath("longlines");
    WriteRaw(path, "0123456789\r\nnext\nlast");
    // Room for four characters and the terminator. From 0123456789 the first call keeps 0123 and
    // has to throw the other six away with the line end, or the second call would return 4567
    // instead of next. The words next and last fill the buffer exactly and must not count as cut.
    char line[5];
    {
        LReadFile file(path.c_str());
        EXPECT_TRUE(file.ReadLine(line, sizeof(line)));
        EXPECT_STREQ(line, "0123");
        EXPECT_TRUE(file.ReadLine(line, sizeof(line)));
        EXPECT_STREQ(line, "next");
        EXPECT_TRUE(file.ReadLine(line, sizeof(line)));
        EXPECT_STREQ(line, "last");
        EXPECT_FALSE(file.ReadLine(line, sizeof(line)));
    }
    LReadFileBuffered file(LFile::_OpenRead(path.c_str(), 0));
    EXPECT_TRUE(file.ReadLine(line, sizeof(line)));
    EXPECT_STREQ(line, "0123");
    EXPECT_TRUE(file.ReadLine(line, sizeof(line)));
    EXPECT_STREQ(line, "next");
    EXPECT_TRUE(file.ReadLine(line, sizeof(line)));
    EXPECT_STREQ(line, "last");
}

TEST(ReadLine, BufferedCrLfAcrossARefillIsOneLineEnd)
{
    std::string path = ScratchPath("boundary");
    // One short of the buffer, so the CR is the last byte of the first fill and the LF the first
    // byte of the second. A reader that forgot the CR on refilling would give an empty line before
    // second.
    std::string first(LReadFileBuffered::kBufferSize - 1, 'x');
    WriteRaw(path, first + "\r\nsecond\n");
    LReadFileBuffered file(LFile::_OpenRead(path.c_str(), 0));
    // Larger than the first line, so that it comes back whole and is not cut as a long line.
    std::vector<char> line(LReadFileBuffered::kBufferSize + 16);
    EXPECT_TRUE(file.ReadLine(line.data(), line.size()));
    EXPECT_EQ(std::string(line.data()), first);
    EXPECT_TRUE(file.ReadLine(line.data(), line.size()));
    EXPECT_STREQ(line.data(), "second");
    EXPECT_FALSE(file.ReadLine(line.data(), line.size()));
}

TEST(ReadFileBuffered, ReadsSmallFromTheBufferLargeStraightAndTracksThePosition)
{
    std::string path = ScratchPath("buffered");
    std::string data;
    // The letters repeat every 26 bytes, so a read that is off by a few positions gives different
    // text.
    for (int i = 0; i < 20000; i++)
        data += (char)('a' + i % 26);
    WriteRaw(path, data);
    LReadFileBuffered file(LFile::_OpenRead(path.c_str(), 0));
    char small[10];
    ASSERT_EQ(file.Read(small, 10), 10u);
    EXPECT_EQ(std::string(small, 10), data.substr(0, 10));
    EXPECT_EQ(file.Tell64(), 10u);
    // The buffer's rest, then more than 256 bytes go to the system in one read.
    std::vector<char> big(10000);
    ASSERT_EQ(file.Read(big.data(), big.size()), big.size());
    EXPECT_EQ(std::string(big.data(), big.size()), data.substr(10, 10000));
    EXPECT_EQ(file.Tell64(), 10010u);
    // Ten bytes before the end of 20000: the read that asks for 10000 gets 10, and the one after
    // it gets 0, which is how the end shows.
    EXPECT_TRUE(file.Seek64(19990));
    EXPECT_EQ(file.Read(big.data(), big.size()), 10u);
    EXPECT_EQ(std::string(big.data(), 10), data.substr(19990));
    EXPECT_EQ(file.Read(big.data(), 1), 0u);

    EXPECT_TRUE(file.Seek64(100));
    ASSERT_EQ(file.Read(small, 1), 1u);
    // Counts from the reader's own position, not from the descriptor's, which the buffering has
    // already moved further on. After the byte at 100 the position is 101, and 5 more make 106.
    EXPECT_TRUE(file.SeekOffset64(5));
    ASSERT_EQ(file.Read(small, 1), 1u);
    EXPECT_EQ(small[0], data[106]);
}

TEST(StreamFiles, OutputPatchesAFieldInputSharesAndFailsAgainstAWriter)
{
    std::string path = ScratchPath("stream.sdf");
    {
        TraceCapture trace;
        LOutputStreamFile out;
        ASSERT_TRUE(out.Open(path.c_str()));
        EXPECT_TRUE(trace.Contains("LOutputStreamFileBase::Open szFilePath: " + path));
        EXPECT_TRUE(out.Write("size....body", 12));
        // Kept so that writing can go on behind the body after the patch. The patch puts four
        // bytes over the four dots at position 4, which turns size....body into size=12.body
        // without changing the length of 12.
        uint64_t end = out.Tell64();
        EXPECT_TRUE(out.Seek64(4));
        EXPECT_TRUE(out.Write("=12.", 4));
        EXPECT_TRUE(out.Seek64(end));

        LInputStreamFile in;
        // Refused while the output still has the file; after Close the same path opens, and two
        // inputs can then have it together.
        EXPECT_FALSE(in.Open(path.c_str()));
        out.Close();
        EXPECT_TRUE(trace.Contains("LOutputStreamFileBase::Close"));
        EXPECT_FALSE(out.IsOpen());
    }
    LInputStreamFile in;
    TraceCapture trace;
    ASSERT_TRUE(in.Open(path.c_str()));
    EXPECT_TRUE(trace.Contains("LInputStreamFileBase::Open szFilePath: " + path));
    char data[13] = {};
    EXPECT_EQ(in.Read(data, 12), 12u);
    EXPECT_STREQ(data, "size=12.body");
    LInputStreamFile second;
    EXPECT_TRUE(second.Open(path.c_str()));
}

// ---- Length-prefixed strings

TEST(LengthPrefixedString, LayoutAt254And255AndTheLongForm)
{
    std::string path = ScratchPath("lenstrings");
    struct Case {
        size_t length;
        std::string prefix;
    };
    // Up to 254 the length is a single byte. The byte ff announces the long form, so 255 itself
    // already needs it: ff, then four bytes with the lowest first. 300 is 0x12c, giving 2c 01 00
    // 00; 70000 is 0x11170, giving 70 11 01 00. The explicit sizes keep the zero bytes in the
    // strings.
    const Case cases[] = {
        {0, std::string("\x00", 1)},
        {254, "\xfe"},
        {255, std::string("\xff\xff\x00\x00\x00", 5)},
        {300, std::string("\xff\x2c\x01\x00\x00", 5)},
        {70000, std::string("\xff\x70\x11\x01\x00", 5)},
    };
    for (const Case& c : cases) {
        std::string text(c.length, 'q');
        {
            LWriteFile file(path.c_str());
            EXPECT_TRUE(file.WriteStringLenUTF8(text.c_str()));
        }
        EXPECT_EQ(ReadRaw(path), c.prefix + text) << c.length;
    }
}

TEST(LengthPrefixedString, ReadKeeps259BytesAndMovesPastTheWholeString)
{
    std::string path = ScratchPath("lenread");
    // Changing letters, so that the cut text can be checked to be the string's beginning.
    std::string s300;
    for (int i = 0; i < 300; i++)
        s300 += (char)('A' + i % 26);
    {
        LWriteFile file(path.c_str());
        EXPECT_TRUE(file.WriteStringLenUTF8(std::string(254, 'a').c_str()));
        EXPECT_TRUE(file.WriteStringLenUTF8(std::string(255, 'b').c_str()));
        EXPECT_TRUE(file.WriteStringLenUTF8(s300.c_str()));
        EXPECT_TRUE(file.WriteStringLenUTF8("next"));
    }
    LReadFile file(path.c_str());
    char out[LSTR];
    file.ReadStringLenUTF8(out);
    EXPECT_EQ(std::string(out), std::string(254, 'a'));
    // One byte of prefix and 254 of text. The later positions add 5 + 255 = 260 and 5 + 300 = 305.
    EXPECT_EQ(file.Tell64(), 255u);
    file.ReadStringLenUTF8(out);
    EXPECT_EQ(std::string(out), std::string(255, 'b'));
    EXPECT_EQ(file.Tell64(), 255u + 260u);
    file.ReadStringLenUTF8(out);
    EXPECT_EQ(std::string(out), s300.substr(0, 259));
    // 41 of the 300 bytes did not fit, yet the position is behind them too. Without that the rest
    // would be taken for the next string's prefix, and next would not be read.
    EXPECT_EQ(file.Tell64(), 255u + 260u + 305u);
    file.ReadStringLenUTF8(out);
    EXPECT_STREQ(out, "next");
}

TEST(LengthPrefixedString, ShortFilesGiveWhatIsThere)
{
    std::string path = ScratchPath("lenshort");
    struct Case {
        const char* what;
        std::string bytes;
        const char* text;
    };
    // The second case has two of the long form's four length bytes, so no length is known and the
    // result is empty. The third promises 10 bytes and has 3, which are kept. Its literal is split
    // because a, b and c are hex digits that the escape would otherwise swallow.
    const Case cases[] = {
        {"empty file", "", ""},
        {"long form cut in its length", std::string("\xff\x10\x00", 3), ""},
        {"text shorter than its length", std::string("\x0a" "abc", 4), "abc"},
    };
    for (const Case& c : cases) {
        WriteRaw(path, c.bytes);
        LReadFile file(path.c_str());
        char out[LSTR] = "untouched";
        file.ReadStringLenUTF8(out);
        EXPECT_STREQ(out, c.text) << c.what;
    }
}

// ---- Byte-order detection

TEST(LoadText, ByteOrderMarksAreDetected)
{
    std::string path = ScratchPath("bom.txt");
    // "Aé😀" as UTF-8, and as UTF-16 in both byte orders (the last a surrogate pair).
    const std::string utf8 = "A\xc3\xa9\xf0\x9f\x98\x80";
    // The mark and then four units, 10 bytes in all. The emoji is U+1F600; less 0x10000 that is
    // 0xF600, which splits into the surrogates d83d and de00.
    const std::string le = std::string("\xff\xfe" "A\x00\xe9\x00\x3d\xd8\x00\xde", 10);
    const std::string be = std::string("\xfe\xff\x00" "A\x00\xe9\xd8\x3d\xde\x00", 10);
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
    };
    // A mark is removed from the text, and an odd byte at the end of UTF-16 is dropped. A
    // surrogate without its partner becomes U+FFFD, ef bf bd in UTF-8, and reading goes on with
    // the A. Two of the three bytes of the UTF-8 mark are no mark and stay as text, and line ends
    // are not converted.
    const Case cases[] = {
        {"UTF-16 little-endian", le, utf8},
        {"UTF-16 big-endian", be, utf8},
        {"UTF-16 with an odd trailing byte", le + "x", utf8},
        {"UTF-16 mark alone", "\xff\xfe", ""},
        {"UTF-16 lone surrogate", std::string("\xff\xfe\x3d\xd8" "A\x00", 6), "\xef\xbf\xbd" "A"},
        {"UTF-8 mark", "\xef\xbb\xbf" + utf8, utf8},
        {"UTF-8 mark alone", "\xef\xbb\xbf", ""},
        {"two bytes of the UTF-8 mark", "\xef\xbb", "\xef\xbb"},
        {"no mark", "plain\r\ntext", "plain\r\ntext"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        WriteRaw(path, c.bytes);
        LStringLong text;
        EXPECT_TRUE(LLoadTextAutoChar(path.c_str(), text)) << c.what;
        EXPECT_EQ(std::string(text.c_str(), text.GetLength()), c.text) << c.what;
    }
}

TEST(LoadText, PlainLoadKeepsEveryByteAndFailsOnAMissingFile)
{
    std::string path = ScratchPath("plain.bin");
    // Holds a zero byte and ends in the two bytes of a UTF-16 mark. The plain load must neither
    // stop at the one nor act on the other, so the text is compared by its length.
    std::string bytes("a\0b\xff\xfe", 5);
    WriteRaw(path, bytes);
    LStringLong text;
    ASSERT_TRUE(LLoadText(path.c_str(), text));
    EXPECT_EQ(std::string(text.c_str(), text.GetLength()), bytes);
    EXPECT_FALSE(LLoadText(ScratchPath("missing.txt").c_str(), text));
    EXPECT_FALSE(LLoadTextAutoChar(ScratchPath("missing.txt").c_str(), text));
}

// ---- Writes that the disk cannot take


TEST(FullDisk, FailedWriteIsReportedAndCutBackToTheLastWholeWrite)
{
    std::string path = ScratchPath("limited.wav");
    std::string block(4096, 'b');
    int result = RunWithFileSizeLimit(10000, [&]() {
        LWriteFile file(path.c_str(), LFILESHARING_SHARED);
        // Each step has a return code of its own, so a wrong result says which step failed; 0
        // means that it got through.
        if (!file.Write(block.data(), block.size()) || !file.Write(block.data(), block.size()))
            return 1;
        // 1808 bytes fit, the rest does not: the write fails and its part is taken back.
        if (file.Write(block.data(), block.size()))
            return 2;
        // Both are checked because the position has to go back with the size; otherwise the next
        // write would leave a hole of 1808 bytes behind the second block.
        if (file.Tell64() != 8192 || file.GetFileSizeBytes64() != 8192)
            return 3;
        // The file goes on from its last whole write.
        if (!file.Write("tail", 4))
            return 4;
        return 0;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadRaw(path), block + block + "tail");
}

TEST(FullDisk, LengthPrefixedStringIsWrittenWholeOrNotAtAll)
{
    std::string path = ScratchPath("limited.cut");
    int result = RunWithFileSizeLimit(200, [&]() {
        LWriteFile file(path.c_str());
        // Takes 6 bytes, one of prefix and five of text. The long string then needs 5 + 300 more,
        // up to 311, while the limit is 200.
        if (!file.WriteStringLenUTF8("first"))
            return 1;
        // The prefix fits, the text does not.
        if (file.WriteStringLenUTF8(std::string(300, 'x').c_str()))
            return 2;
        // Back at 6, so the prefix that did fit was taken out again. Left in place, it would
        // announce 300 bytes that a reader could not find.
        return file.GetFileSizeBytes64() == 6 ? 0 : 3;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadRaw(path), std::string("\x05" "first"));
}

TEST(FullDisk, CancellableWriteFailsAndKeepsItsWholePieces)
{
    std::string path = ScratchPath("limited.dat");
    std::string data(25000, 'd');
    int result = RunWithFileSizeLimit(15000, [&]() {
        LWriteFile file(path.c_str());
        LProcessInterfaceVoid process;
        // The pieces are 10240 bytes. The first fits under 15000; the second would end at 20480,
        // so it fails and what was written of it is cut off, leaving 10240 bytes.
        return LProcessFileWrite(process, file, data.data(), data.size()) == LPROCESS_FAILED ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadRaw(path), data.substr(0, 10240));
}

TEST(FullDisk, DeviceWithoutSpaceFailsTheWrite)
{
    TraceCapture trace;
    // Linux fails a write to this device with ENOSPC, so the error can be had without filling a
    // disk. LWriteFileRef does not own the descriptor, hence the close at the end.
    LWriteFileRef full(open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(full.IsValid());
    EXPECT_FALSE(full.Write("x", 1));
    EXPECT_TRUE(trace.Contains("No space left on device"));
    close(full.hFile);
}

// ---- The cancellable write

namespace {

// Keeps the progress reports and uses their number to decide when to ask for the stop, so a test
// can stop after a given piece.
class RecordingProcess : public LProcessInterfaceVoid {
public:
    std::vector<double> progress;
    // The largest value, so that by default no number of reports leads to a stop.
    size_t stopAfter = (size_t)-1;
    bool IsToStop() override { return progress.size() >= stopAfter; }
    void SetProgress(double fraction) override { progress.push_back(fraction); }
};

} // namespace

TEST(ProcessFileWrite, WritesInPiecesOf10240AndReportsEach)
{
    std::string path = ScratchPath("pieces");
    std::string data(25000, 'p');
    {
        LWriteFile file(path.c_str());
        RecordingProcess process;
        TraceCapture trace;
        EXPECT_EQ(LProcessFileWrite(process, file, data.data(), data.size()), LPROCESS_COMPLETE);
        // 25000 bytes make two full pieces and one of 4520, so the reports are 0.4096, 0.8192 and
        // 1. The expected values are the same divisions, which lets the doubles be compared
        // exactly.
        EXPECT_EQ(process.progress, (std::vector<double>{10240.0 / 25000, 20480.0 / 25000, 1.0}));
        EXPECT_TRUE(trace.Contains("LProcessFileWrite"));
    }
    EXPECT_EQ(ReadRaw(path), data);
    {
        LWriteFile file(path.c_str());
        RecordingProcess process;
        // The stop shows after the first report, so one piece of 10240 bytes has been written, and
        // it stays in the file.
        process.stopAfter = 1;
        EXPECT_EQ(LProcessFileWrite(process, file, data.data(), data.size()), LPROCESS_STOPPED);
    }
    EXPECT_EQ(ReadRaw(path).size(), 10240u);
    LWriteFileRef invalid;
    RecordingProcess process;
    TraceCapture trace;
    EXPECT_EQ(LProcessFileWrite(process, invalid, data.data(), data.size()), LPROCESS_FAILED);
    EXPECT_TRUE(trace.Contains("LProcessFileWrite  LWriteFileRef::Write() failed"));
    // With no bytes to write there is no piece that could fail, so even the invalid file gives a
    // complete result.
    EXPECT_EQ(LProcessFileWrite(process, invalid, data.data(), 0), LPROCESS_COMPLETE);
}

// ---- Existence, size, times, attributes

TEST(FileQueries, ExistenceAndSize)
{
    std::string path = ScratchPath("sized");
    WriteRaw(path, std::string(1234, 's'));
    EXPECT_TRUE(LFile::TestFileExists(path.c_str()));
    EXPECT_TRUE(LFile::TestFolderExists(ScratchFolder().c_str()));
    EXPECT_FALSE(LFile::TestFileExists(""));
    EXPECT_EQ(LFile::GetFileSizeBytes64(path.c_str()), 1234u);
    EXPECT_EQ(LFile::GetFileSizeBytes(path.c_str()), 1234u);
    // Started only now, so the single error line counted below belongs to the missing file: asking
    // whether it exists is no error, asking for its size is.
    TraceCapture trace;
    std::string missing = ScratchPath("missing");
    EXPECT_FALSE(LFile::TestFileExists(missing.c_str()));
    // An empty file has the size 0 as well; the traced line is what sets the missing one apart
    // here.
    EXPECT_EQ(LFile::GetFileSizeBytes64(missing.c_str()), 0u);
    EXPECT_EQ(trace.ErrorLines().size(), 1u);
    EXPECT_TRUE(trace.Contains("LFile::GetFileSizeBytes64 File does not exist: " + missing));
    EXPECT_EQ(LFile::GetFileModifiedTime(missing.c_str()), 0);
    EXPECT_TRUE(trace.Contains("LFile::GetFileModifiedTime stat FAILED: No such file or directory"));
    EXPECT_EQ(LFile::GetFileCreateTime(missing.c_str()), 0);
    EXPECT_TRUE(trace.Contains("LFile::GetFileCreateTime stat FAILED: No such file or directory"));
}

TEST(FileQueries, ModifiedTimeIsSetKeepingTheAccessTime)
{
    std::string path = ScratchPath("times");
    WriteRaw(path, "t");
    // The access time comes first, the modification time second. They differ from each other and
    // from the time set below, so a mix-up would show.
    struct timespec times[2] = {{1000000000, 0}, {1100000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    LReadWriteFile file(path.c_str());
    ASSERT_TRUE(file.IsOpen());
    EXPECT_TRUE(file.SetFileModifiedTime(1200000000));
    EXPECT_EQ(file.GetFileModifiedTime(), 1200000000);
    EXPECT_EQ(LFile::GetFileModifiedTime(path.c_str()), 1200000000);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_atime, 1000000000);
}

TEST(FileQueries, CreateTimeIsTheBirthTimeWhereTheFileSystemKeepsOne)
{
    std::string path = ScratchPath("born");
    WriteRaw(path, "b");
    // Setting the times moves the change time to now, which leaves the modification time as the
    // earlier of the two. That is why the fallback below expects 1000000000.
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    struct statx stx;
    ASSERT_EQ(statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &stx), 0);
    // The call can succeed without a birth time, so the returned mask and not the result decides
    // which branch applies.
    if (stx.stx_mask & STATX_BTIME) {
        EXPECT_EQ(LFile::GetFileCreateTime(path.c_str()), (time_t)stx.stx_btime.tv_sec);
    } else {
        // Without a birth time the earlier of modification and change times stands in.
        EXPECT_EQ(LFile::GetFileCreateTime(path.c_str()), 1000000000);
    }
}

TEST(FileQueries, AttributeNormalClearsAppendOnly)
{
    std::string path = ScratchPath("appendonly");
    WriteRaw(path, "a");
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    // The flags are read first and the append-only bit added, so the file's other flags survive.
    // If either call fails the test is skipped, since setting this bit needs a privilege and a
    // file system that has it.
    bool set = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags |= FS_APPEND_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    close(fd);
    if (!set)
        GTEST_SKIP() << "this file system or user cannot set the append-only flag";
    // Shows that the flag really works: an append-only file cannot be deleted.
    EXPECT_NE(unlink(path.c_str()), 0);
    TraceCapture trace;
    LFile::SetFileAttributeNormal(path.c_str());
    EXPECT_TRUE(trace.Contains("LFile::SetFileAttributeNormal " + path));
    // The proof that the flag is gone, and also the clean-up, as the file could not be removed
    // while it was set.
    EXPECT_EQ(unlink(path.c_str()), 0);
}

TEST(FileQueries, SeekTellAndTruncate)
{
    std::string path = ScratchPath("seek");
    WriteRaw(path, "0123456789");
    LReadWriteFile file(path.c_str());
    // Three back from the end of 10 is 7, and two back from there is 5.
    EXPECT_TRUE(file.SeekEnd64(-3));
    EXPECT_EQ(file.Tell64(), 7u);
    EXPECT_TRUE(file.SeekOffset64(-2));
    EXPECT_EQ(file.Tell64(), 5u);
    // Cuts at the current position, 5, leaving 01234; the byte read at 2 shows that the part in
    // front is unchanged.
    EXPECT_TRUE(file.Truncate());
    EXPECT_EQ(file.GetFileSizeBytes64(), 5u);
    EXPECT_TRUE(file.Seek64(2));
    char c;
    EXPECT_EQ(file.Read(&c, 1), 1u);
    EXPECT_EQ(c, '2');
}

TEST(FileQueries, TempFileIsNewEmptyAndNotOpenToEveryone)
{
    // The strictest usual mask, which still leaves the owner reading and writing: the file must
    // come out as 0600.
    unsigned saved = umask(077);
    char path[LSTR];
    LFile::GetTempFilePath(ScratchFolder().c_str(), path, ".wav");
    umask(saved);
    ASSERT_NE(path[0], 0);
    EXPECT_EQ(PathMode(path), 0600u);
    EXPECT_EQ(LFile::GetFileSizeBytes64(path), 0u);
    EXPECT_EQ(std::string(path).substr(std::string(path).size() - 4), ".wav");
    char second[LSTR];
    LFile::GetTempFilePath(ScratchFolder().c_str(), second, ".wav");
    // The first file exists by now, so the same folder and ending have to lead to another name.
    EXPECT_STRNE(path, second);

    TraceCapture trace;
    // The buffer still holds the path from the call before, so the empty string below shows that a
    // failure clears it and leaves no stale path to be used.
    LFile::GetTempFilePath(ScratchPath("no-such-folder").c_str(), second, ".wav");
    EXPECT_STREQ(second, "");
    EXPECT_TRUE(trace.Contains("LFile::GetTempFilePath mkstemps FAILED szTempFolder = "));
}
