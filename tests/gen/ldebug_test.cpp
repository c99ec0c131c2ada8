#include <gtest/gtest.h>

#include <alloca.h>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <thread>
#include <vector>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/ldebugheld.h"
#include "kitbase/unix/lthreadidentity.h"
#include "support/forkedchild.h"
#include "support/sanitizer.h"
#include "support/scopedoverride.h"
#include "support/tracecapture.h"

namespace {

std::string Column()
{
    char column[8];
    LDebugThreadColumn(column, sizeof(column));
    return column;
}

std::string IdDigits()
{
    char digits[8];
    snprintf(digits, sizeof(digits), "%.4d", (int)(LGetCurrentThreadId() % 10000));
    return digits;
}

} // namespace

TEST(DebugTrace, InformationAndErrorLineFormats)
{
    // A run's first error would also write the line that opening the trace is disabled.
    LDebug::bError = true;
    LDebugThreadDataStartThread("MAIN");
    TraceCapture capture;
    LDebug::Log("hello world", false);
    LDebug::Log("it broke", true);
    LDebugThreadDataStopThread();
    auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d  MAIN  hello world)"))) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d\*\*MAIN\*\*it broke)"))) << lines[1];
    // Every line ends in CR LF.
    EXPECT_NE(capture.Text().find("hello world\r\n"), std::string::npos);
}

TEST(DebugTrace, ThreadColumnShowsIdDigitsOrCutName)
{
    // Not registered: the id modulo 10000.
    EXPECT_EQ(Column(), IdDigits());
    std::thread([] {
        LDebugThreadDataStartThread(nullptr);
        EXPECT_EQ(Column(), IdDigits());
        LDebugThreadDataStopThread();
        LDebugThreadDataStartThread("ENGINE");
        EXPECT_EQ(Column(), "ENGI");
        LDebugThreadDataStopThread();
    }).join();
}

TEST(DebugTrace, RegisteringTwiceIsReported)
{
    TraceCapture capture;
    LDebugThreadDataStartThread("ABCD");
    LDebugThreadDataStartThread("ABCD");
    LDebugThreadDataStopThread();
    EXPECT_EQ(capture.Count("LDebugThreadDataStartThread called more than once!!!"), 1);
}

TEST(DebugTrace, SixtyFifthThreadIsNotRecordedAndSlotsAreReused)
{
    std::mutex m;
    std::condition_variable cv;
    int registered = 0;
    bool release = false;
    std::vector<std::thread> threads;
    for (int i = 0; i < 64; i++) {
        threads.emplace_back([&] {
            LDebugThreadDataStartThread("HOLD");
            std::unique_lock<std::mutex> lock(m);
            registered++;
            cv.notify_all();
            cv.wait(lock, [&] { return release; });
            lock.unlock();
            LDebugThreadDataStopThread();
        });
    }
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return registered == 64; });
    }
    std::thread([] {
        LDebugThreadDataStartThread("LATE");
        EXPECT_EQ(Column(), IdDigits());
    }).join();
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    for (auto& t : threads)
        t.join();
    std::thread([] {
        LDebugThreadDataStartThread("NEXT");
        EXPECT_EQ(Column(), "NEXT");
        LDebugThreadDataStopThread();
    }).join();
}

TEST(DebugTrace, TimeColumnWrapsAtTwentyFourHours)
{
    TraceCapture capture;
    {
        ScopedOverride early(LDebug::dwRunTickCount, LDebug::TickCount() - 25u * 3600000u - 61000u);
        LDebug::Log("late", false);
    }
    auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, 6), "01:01:");
}

TEST(DebugTrace, NullSecondStringIsMarked)
{
    LDebug::bError = false;
    TraceCapture capture;
    LTRACE("value: ", nullptr);
    EXPECT_TRUE(capture.Contains("value: !!! NULL !!!"));
    EXPECT_TRUE(LDebug::bError);
    LDebug::bError = false;
}

TEST(DebugTrace, NumberAndFormattedWriters)
{
    TraceCapture capture;
    LDebug::Log("int ", -5, false);
    LDebug::Log("unsigned ", 7u, false);
    LDebug::Log("long ", 9ul, true);
    LTRACEF("%s=%d", "x", 3);
    std::string longText(600, 'a');
    LDEBUGF("%s", longText.c_str());
    EXPECT_TRUE(capture.Contains("  int -5"));
    EXPECT_TRUE(capture.Contains("  unsigned 7"));
    EXPECT_TRUE(capture.Contains("**long 9"));
    EXPECT_TRUE(capture.Contains("  x=3"));
    // LTRACEF and LDEBUGF cut their text to 511 characters.
    auto errors = capture.ErrorLines();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[1].find(std::string(511, 'a')), std::string::npos);
    EXPECT_EQ(errors[1].find(std::string(512, 'a')), std::string::npos);
}

TEST(DebugTrace, LongLinesAreCutTo8192Bytes)
{
    std::string text(10000, 'b');
    TraceCapture capture;
    LDebug::Log(text.c_str(), false);
    auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_LT(lines[0].size(), 8192u);
    EXPECT_GT(lines[0].size(), 8000u);
}

TEST(DebugTrace, UnixErrorMessage)
{
    TraceCapture capture;
    errno = ENOENT;
    LTRACEUNIXERRORMSG("opening x");
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(capture.Contains("  LTRACEUNIXERRORMSG opening x errno=\"No such file or directory\""));
}

TEST(DebugTrace, MethodNameFromPrettyFunction)
{
    struct Case {
        const char* pretty;
        const char* name;
    } cases[] = {
        {"void LStringLongTemplate<char>::GrowToSize(size_t) [T = char]", "[T = char]"},
        {"void LStringLongTemplate<T>::GrowToSize(size_t) [with T = char; size_t = long unsigned int]",
         "[T = char; size_t = long unsigned int]"},
        {"static tchar *LFile::MakeFilePath(tchar *, const tchar *, const tchar *, const tchar *)",
         "*LFile::MakeFilePath"},
        {"virtual void LDebugPipeConsoleThread::ThreadFunction()", "LDebugPipeConsoleThread::ThreadFunction"},
        {"int main(int, char**)", "main"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char name[256];
        LDebug::MethodNameFromPrettyFunction(c.pretty, name, sizeof(name));
        EXPECT_STREQ(name, c.name) << c.pretty;
    }
    // What g++ itself writes for this function.
    char name[256];
    LDebug::MethodNameFromPrettyFunction(__PRETTY_FUNCTION__, name, sizeof(name));
    EXPECT_STREQ(name, "DebugTrace_MethodNameFromPrettyFunction_Test::TestBody");
}

TEST(DebugTrace, AssertionsLogAndContinue)
{
    TraceCapture capture;
    LDebug::LogAssertFunction("virtual void LDebugPipeConsoleThread::ThreadFunction()", "length <= size",
                              "/src/x.cpp", 951);
    int reached = 0;
    LASSERT(1 == 2, "numbers differ");
    reached++;
    LASSERTFUNC(reached == 0);
    reached++;
    EXPECT_EQ(reached, 2);
    auto errors = capture.ErrorLines();
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_NE(errors[0].find("**LDebugPipeConsoleThread::ThreadFunction ASSERTION FAILED length <= size file: "
                             "/src/x.cpp line: 951"),
              std::string::npos);
    EXPECT_NE(errors[1].find("ASSERTION FAILED (1 == 2) \"numbers differ\" file: "), std::string::npos);
    EXPECT_NE(errors[2].find("TestBody ASSERTION FAILED reached == 0 file: "), std::string::npos);
}

TEST(DebugTrace, PrettyFunctionWriter)
{
    TraceCapture capture;
    LDebug::LogPrettyFunctionF("bool LFile::Exists(const char*)", false, "%s %d", "path", 4);
    LTRACEPF("%s", "here");
    EXPECT_TRUE(capture.Contains("  LFile::Exists path 4"));
    EXPECT_TRUE(capture.Contains("DebugTrace_PrettyFunctionWriter_Test::TestBody here"));
}

namespace {
std::vector<std::string> gArmedWith;
} // namespace

TEST(DebugTrace, APrettyFunctionLineIsTheSameLineAsItsTextWrittenWhole)
{
    // A run's first error would also write the line that opening the trace is disabled.
    LDebug::bError = true;
    ScopedOverride arm(gLDebugHooks.pfnAfterErrorLine, [](const char* message) { gArmedWith.push_back(message); });
    gArmedWith.clear();
    const std::string tail(9000, 'c');
    const std::string edge(8190 - 16 - Column().size() - 14, 'd');
    TraceCapture capture;
    for (bool error : {false, true}) {
        // Short, cut inside the text, and so long that only CR of the CR LF fits.
        for (const std::string* text : {static_cast<const std::string*>(nullptr), &tail, &edge}) {
            std::string message = std::string("LFile::Exists ") + (text ? *text : std::string("path 4"));
            LDebug::LogPrettyFunctionF("bool LFile::Exists(const char*)", error, "%s", text ? text->c_str() : "path 4");
            LDebug::Log(message.c_str(), error);
        }
    }
    // Split at the time columns: a line cut before its LF runs on into the next.
    std::string all = capture.Text();
    std::regex start(R"(\d\d:\d\d:\d\d\.\d\d\d)");
    std::vector<size_t> starts;
    for (std::sregex_iterator it(all.begin(), all.end(), start), end; it != end; ++it)
        starts.push_back((size_t)it->position());
    ASSERT_EQ(starts.size(), 12u);
    starts.push_back(all.size());
    // What follows the time column, pair by pair the same.
    std::vector<std::string> whole;
    for (size_t i = 0; i + 1 < starts.size(); i++)
        whole.push_back(all.substr(starts[i] + 12, starts[i + 1] - starts[i] - 12));
    for (size_t i = 0; i < whole.size(); i += 2)
        EXPECT_EQ(whole[i], whole[i + 1]) << i;
    EXPECT_EQ(whole[0].substr(whole[0].size() - 2), "\r\n");
    EXPECT_EQ(whole[2].size() + 12, 8191u);
    EXPECT_EQ(whole[4].back(), '\r');
    // The error lines arm the alert with their message.
    ASSERT_EQ(gArmedWith.size(), 6u);
    EXPECT_EQ(gArmedWith[0], "LFile::Exists path 4");
    EXPECT_EQ(gArmedWith[0], gArmedWith[1]);
}

static void __attribute__((noinline)) TraceWithDeepStack()
{
    volatile char* big = (volatile char*)alloca(600000);
    big[0] = 1;
    LDebug::Log("deep", false);
    big[1] = big[0];
}

TEST(DebugTrace, HighStackUseIsReportedBeforeAnInformationLine)
{
    SKIP_UNDER_SANITIZER("the trace does not measure stack use there (the address sanitizer keeps locals on a "
                         "stack of its own, the thread sanitizer its state at the top of each thread's stack)");
    // A run's first error would also write the line that opening the trace is disabled.
    LDebug::bError = true;
    std::thread([] {
        LDebugThreadDataStartThread("DEEP");
        TraceCapture capture;
        TraceWithDeepStack();
        LDebugThreadDataStopThread();
        auto lines = capture.Lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[0].find("**DEEP**Stack use is too high on this thread: "), std::string::npos);
        EXPECT_NE(lines[1].find("  DEEP  deep"), std::string::npos);
    }).join();
}

TEST(DebugTrace, PointerChecks)
{
    TraceCapture capture;
    LDEBUGVALIDPTRREAD(nullptr);
    LDEBUGVALIDPTRWRITE(nullptr);
    int x = 0;
    LDEBUGVALIDPTRREAD(&x);
    auto errors = capture.ErrorLines();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("LDEBUGVALIDPTRREAD attempting to read from a null ptr"), std::string::npos);
    EXPECT_NE(errors[1].find("LDEBUGVALIDPTRWRITE attempting to read from a null ptr"), std::string::npos);
}

static bool __attribute__((noinline)) LocalIsOnStack()
{
    volatile int local = 0;
    return LDebugIsStackPtr((const void*)&local);
}

TEST(DebugTrace, StackPointerTest)
{
    int onStack = 0;
    std::unique_ptr<int> onHeap(new int(0));
    EXPECT_FALSE(LDebugIsStackPtr(&onStack)); // not registered
    LDebugThreadDataStartThread("MAIN");
    // The stack top is taken inside the registration, so frames called later lie below it.
    EXPECT_TRUE(LocalIsOnStack());
    EXPECT_FALSE(LDebugIsStackPtr(onHeap.get()));
    LDebugThreadDataStopThread();
}

TEST(DebugTrace, LongStringRegistryOverwritesCyclically)
{
    static char buffers[203];
    EXPECT_FALSE(LDebugLongStringTest(&buffers[0]));
    for (int i = 0; i < 200; i++)
        LDebugLongStringAdd(&buffers[i]);
    EXPECT_TRUE(LDebugLongStringTest(&buffers[0]));
    LDebugLongStringAdd(&buffers[200]); // replaces slot 0
    EXPECT_FALSE(LDebugLongStringTest(&buffers[0]));
    EXPECT_TRUE(LDebugLongStringTest(&buffers[200]));
    LDebugLongStringAdd(&buffers[201]); // replaces slot 1
    EXPECT_FALSE(LDebugLongStringTest(&buffers[1]));
    // A freed slot is reused first.
    LDebugLongStringRemove(&buffers[50]);
    EXPECT_FALSE(LDebugLongStringTest(&buffers[50]));
    LDebugLongStringAdd(&buffers[202]);
    EXPECT_TRUE(LDebugLongStringTest(&buffers[202]));
    EXPECT_TRUE(LDebugLongStringTest(&buffers[2]));
    LDebugLongStringRemove(nullptr);
    LDebugLongStringRemove(&buffers[1]); // not present: ignored
}

namespace {

// The registry as the plain 200-slot scan it stands for.
struct LongStringModel {
    const void* slots[200] = {};
    uint64_t lastFreed = 0;
    uint64_t overwrite = 0;
    void Add(const void* p)
    {
        if (lastFreed < 200) {
            slots[lastFreed] = p;
            lastFreed = 0xFFFFFFFF;
            return;
        }
        for (auto& s : slots)
            if (!s) {
                s = p;
                return;
            }
        size_t slot = overwrite < 200 ? overwrite : 0;
        slots[slot] = p;
        overwrite = slot + 1;
    }
    void Remove(const void* p)
    {
        if (!p)
            return;
        for (size_t i = 0; i < 200; i++)
            if (slots[i] == p) {
                slots[i] = nullptr;
                lastFreed = i;
                return;
            }
    }
    bool Test(const void* p) const { return std::find(std::begin(slots), std::end(slots), p) != std::end(slots); }
};

} // namespace

// The registry's answers follow the plain 200-slot scan through every mix of adds, removes,
// repeated pointers and overwrites, made at once or held in a batch (its index must never lose
// or invent a pointer, a batch never change the order).
TEST(DebugTrace, LongStringRegistryAnswersAsTheSlotScan)
{
    // Nothing else may register a string while this runs: the store starts afresh (other
    // strings' later removals are then ignored, as for any forgotten buffer).
    LDebugLongStringFreeStore();
    static char buffers[300];
    LongStringModel model;
    std::mt19937 rng(141);
    std::string firstMismatch;
    // Stretches of steps run inside a batch, whose held calls must come out in their order.
    std::optional<LDebugLongStringBatch> batch;
    for (int step = 0; step < 8000 && firstMismatch.empty(); step++) {
        if (step % 100 == 0) {
            if (rng() % 2)
                batch.emplace();
            else
                batch.reset();
        }
        const void* p = rng() % 64 == 0 ? nullptr : &buffers[rng() % std::size(buffers)];
        switch (rng() % 7) {
        case 0:
        case 1:
            LDebugLongStringAdd(p);
            model.Add(p);
            break;
        case 2:
        case 3:
            LDebugLongStringAddHeld(p);
            model.Add(p);
            break;
        case 4:
            LDebugLongStringRemove(p);
            model.Remove(p);
            break;
        case 5:
            LDebugLongStringRemoveHeld(p);
            model.Remove(p);
            break;
        default: {
            const void* q = &buffers[rng() % std::size(buffers)];
            LDebugLongStringReplace(p, q);
            model.Remove(p);
            model.Add(q);
        }
        }
        // Asking makes the held calls first: inside a batch only every sixteenth step asks, so
        // that calls pile up; outside, every step asks about the buffer touched.
        bool all = step % (batch ? 16 : 8) == 0;
        if (!batch && !all && LDebugLongStringTest(p) != model.Test(p))
            firstMismatch = "step " + std::to_string(step) + ", the buffer touched";
        for (size_t i = 0; all && i < std::size(buffers) && firstMismatch.empty(); i++)
            if (LDebugLongStringTest(&buffers[i]) != model.Test(&buffers[i]))
                firstMismatch = "step " + std::to_string(step) + ", buffer " + std::to_string(i);
        if (all && LDebugLongStringTest(nullptr) != model.Test(nullptr))
            firstMismatch = "step " + std::to_string(step) + ", null";
    }
    batch.reset();
    LDebugLongStringFreeStore();
    EXPECT_EQ(firstMismatch, "");
}

TEST(DebugTrace, ShortStringCheckNamesTheString)
{
    static char buffer[16] = "registered";
    LDebugLongStringAdd(buffer);
    TraceCapture capture;
    LDEBUGMUSTBESHORTSTR(buffer);
    LDebugLongStringRemove(buffer);
    LDEBUGMUSTBESHORTSTR(buffer);
    EXPECT_EQ(capture.Count("LDEBUGMUSTBESHORTSTR Passing a pointer to a long string to a non-string-size-limiting "
                            "function. Use tstrlcpy instead. String: registered"),
              1);
}

TEST(DebugTrace, WritesAfterTheDestructorAreDropped)
{
    TraceCapture capture;
    bLDebugDestructorRan = true;
    LDebug::Log("dropped", false);
    LDEBUGF("dropped too");
    bLDebugDestructorRan = false;
    LDebug::Log("kept", false);
    EXPECT_FALSE(capture.Contains("dropped"));
    EXPECT_TRUE(capture.Contains("kept"));
}

// Inside a quiet scope every writer of information lines writes nothing, error lines and
// assertions still come, scopes nest, and another thread's lines are not affected.
TEST(DebugTrace, AQuietScopeDropsTheThreadsInformationLinesOnly)
{
    TraceCapture capture;
    {
        LDebugQuietInformation quiet;
        EXPECT_TRUE(LDebugIsInformationQuiet());
        LDebug::Log("dropped text", false);
        LDebug::Log("dropped ", "pair", false);
        LDebug::Log("dropped int ", -1, false);
        LDebug::Log("dropped unsigned ", 1u, false);
        LDebug::Log("dropped long ", 1ul, false);
        LTRACEF("dropped %s", "formatted");
        LTRACEPF("dropped %s", "pretty");
        errno = ENOENT;
        LTRACEUNIXERRORMSG("dropped unix");
        {
            LDebugQuietInformation inner;
            LDebug::Log("dropped nested", false);
        }
        LDebug::Log("dropped after nested", false);
        LDebug::Log("error text", true);
        LDEBUGF("error %s", "formatted");
        LDEBUGPF("error %s", "pretty");
        LASSERT(1 == 2, "kept assertion");
        std::thread other([] { LDebug::Log("other thread", false); });
        other.join();
    }
    EXPECT_FALSE(LDebugIsInformationQuiet());
    LDebug::Log("written again", false);

    EXPECT_FALSE(capture.Contains("dropped")) << capture.Text();
    for (const char* kept : {"**error text", "**error formatted", "error pretty", "kept assertion", "  other thread",
                             "  written again"})
        EXPECT_TRUE(capture.Contains(kept)) << kept << "\n" << capture.Text();
}

TEST(DebugTrace, LinesFromManyThreadsStayWhole)
{
    TraceCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++)
        threads.emplace_back([t] {
            for (int i = 0; i < 100; i++)
                LTRACEF("thread %d line %d end", t, i);
        });
    for (auto& t : threads)
        t.join();
    auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 800u);
    std::regex whole(R"(\d\d:\d\d:\d\d\.\d\d\d  \d{4}  thread \d line \d+ end)");
    for (const auto& line : lines)
        EXPECT_TRUE(std::regex_match(line, whole)) << line;
}

// Long runs of held adds (the reader registers every string of a document in one batch) end as
// the same adds made one by one: in a full store only the last 200 stay, and the turn of the
// slot to overwrite next moves on by the whole run.
TEST(DebugTrace, LongStringRegistryHeldRunsEndAsSingleAdds)
{
    struct Case {
        int before;     // adds made one by one first
        bool removeOne; // then one removed: the next add takes its slot
        int run;        // held adds in one batch
    };
    const Case cases[] = {{200, false, 199}, {200, false, 201}, {200, false, 450},  {260, false, 1023},
                          {330, false, 1024}, {230, false, 1025}, {200, true, 700}, {120, false, 900},
                          {0, false, 2500}};
    static char buffers[6000];
    for (const Case& c : cases) {
        SCOPED_TRACE("before " + std::to_string(c.before) + ", run " + std::to_string(c.run));
        LDebugLongStringFreeStore();
        LongStringModel model;
        int next = 0;
        for (int i = 0; i < c.before; i++, next++) {
            LDebugLongStringAdd(&buffers[next]);
            model.Add(&buffers[next]);
        }
        if (c.removeOne) {
            LDebugLongStringRemove(&buffers[37]);
            model.Remove(&buffers[37]);
        }
        {
            LDebugLongStringBatch batch;
            for (int i = 0; i < c.run; i++, next++) {
                LDebugLongStringAddHeld(&buffers[next]);
                model.Add(&buffers[next]);
            }
        }
        // Then adds one by one show where the turn stands.
        for (int i = 0; i < 130; i++, next++) {
            LDebugLongStringAdd(&buffers[next]);
            model.Add(&buffers[next]);
        }
        int mismatches = 0;
        for (int i = 0; i < next; i++)
            mismatches += LDebugLongStringTest(&buffers[i]) != model.Test(&buffers[i]);
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(LDebugLongStringTest(nullptr), model.Test(nullptr));
    }
    LDebugLongStringFreeStore();
}

// Held lines read exactly as the same lines written at once (short, cut inside the text, so long
// that only CR fits), the method name of each pretty-function its own; a line written the
// ordinary way, on this thread or another, comes after the lines held before it; a quiet scope
// drops them.
TEST(DebugTrace, HeldLinesReadAsLinesWrittenAtOnceInTheOrderOfTheCalls)
{
    const std::string tail(9000, 'c');
    const std::string edge(8190 - 16 - Column().size() - 14, 'd');
    const char* const exists = "bool LFile::Exists(const char*)";
    const char* const remove = "static void LFile::Remove(const char*, int)";
    struct Case {
        const char* prettyFunction;
        std::string text;
    };
    const Case cases[] = {{exists, "path 4"}, {exists, tail}, {exists, edge}, {remove, "other, row: 3"},
                          {exists, "path 5"}, {exists, ""}};
    TraceCapture capture;
    for (const Case& c : cases) {
        LDebugHoldPrettyFunctionLine(c.prettyFunction, c.text.c_str());
        LDebug::LogPrettyFunctionF(c.prettyFunction, false, "%s", c.text.c_str());
    }
    {
        LDebugQuietInformation quiet;
        LDebugHoldPrettyFunctionLine(exists, "dropped");
    }
    LDebugHoldPrettyFunctionLine(exists, "held before the other thread's line");
    std::thread([] { LDebug::Log("the other thread's line", false); }).join();
    LDebugHoldPrettyFunctionLine(exists, "held last");
    LDebugWriteHeldLines();

    // Split at the time columns: a line cut before its LF runs on into the next.
    std::string all = capture.Text();
    std::regex start(R"(\d\d:\d\d:\d\d\.\d\d\d)");
    std::vector<size_t> starts;
    for (std::sregex_iterator it(all.begin(), all.end(), start), end; it != end; ++it)
        starts.push_back((size_t)it->position());
    const size_t pairs = std::size(cases);
    ASSERT_EQ(starts.size(), 2 * pairs + 3) << all;
    starts.push_back(all.size());
    std::vector<std::string> lines;
    for (size_t i = 0; i + 1 < starts.size(); i++)
        lines.push_back(all.substr(starts[i] + 12, starts[i + 1] - starts[i] - 12));
    for (size_t i = 0; i < 2 * pairs; i += 2)
        EXPECT_EQ(lines[i], lines[i + 1]) << i;
    EXPECT_EQ(lines[0].substr(lines[0].size() - 2), "\r\n");
    EXPECT_EQ(lines[2].size() + 12, 8191u);
    EXPECT_EQ(lines[4].back(), '\r');
    EXPECT_NE(lines[6].find(" LFile::Remove other, row: 3\r\n"), std::string::npos) << lines[6];
    EXPECT_NE(lines[8].find(" LFile::Exists path 5\r\n"), std::string::npos) << lines[8];
    EXPECT_NE(lines[2 * pairs].find("held before the other thread's line"), std::string::npos);
    EXPECT_NE(lines[2 * pairs + 1].find("the other thread's line"), std::string::npos);
    EXPECT_NE(lines[2 * pairs + 2].find("held last"), std::string::npos);
    EXPECT_FALSE(capture.Contains("dropped"));
}

// Many more lines than are held at a time all come, once each and in order, to standard error
// and to a file step that takes one line at a time (the live view gets each line as well).
TEST(DebugTrace, ARunOfHeldLinesComesWholeToEveryStepOfALine)
{
    static std::vector<std::string> filed;
    static std::vector<std::string> shown;
    filed.clear();
    shown.clear();
    ScopedOverride file(gLDebugHooks.pfnAppendToFile, [](const char* line) { filed.push_back(line); });
    ScopedOverride live(gLDebugHooks.pfnLiveView, [](const char* line, bool error) {
        if (!error)
            shown.push_back(line);
    });
    TraceCapture capture;
    const int count = 5000;
    for (int n = 0; n < count; n++)
        LDebugHoldPrettyFunctionLine("void LList::Fill()", ("cell " + std::to_string(n) + std::string(n % 97, 'x')).c_str());
    LDebugWriteHeldLines();
    std::vector<std::string> written = capture.Lines();
    ASSERT_EQ(written.size(), (size_t)count);
    ASSERT_EQ(filed.size(), (size_t)count);
    ASSERT_EQ(shown.size(), (size_t)count);
    for (int n = 0; n < count; n++) {
        std::string message = "LList::Fill cell " + std::to_string(n) + std::string(n % 97, 'x');
        ASSERT_EQ(written[(size_t)n].substr(written[(size_t)n].size() - message.size()), message) << n;
        EXPECT_EQ(filed[(size_t)n], written[(size_t)n] + "\r\n") << n;
        EXPECT_EQ(shown[(size_t)n], filed[(size_t)n]) << n;
    }
}

// The live view (the window layer) is shown held lines without the trace's lock: a line another
// thread holds meanwhile goes in (with the lock still held, that thread would wait for ever).
TEST(DebugTrace, TheLiveViewIsShownHeldLinesWithoutTheTracesLock)
{
    ScopedOverride live(gLDebugHooks.pfnLiveView, [](const char* line, bool) {
        if (strstr(line, "shown first"))
            std::thread([] { LDebugHoldPrettyFunctionLine("void LList::Fill()", "held while it was shown"); }).join();
    });
    TraceCapture capture;
    LDebugHoldPrettyFunctionLine("void LList::Fill()", "shown first");
    LDebugWriteHeldLines();
    LDebugWriteHeldLines();
    std::vector<std::string> lines = capture.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("held while it was shown"), std::string::npos);
}

// A forked child starts with no held lines: it does not write its parent's lines a second time.
TEST(DebugTrace, AForkedChildDoesNotWriteTheLinesItsParentHeld)
{
    TraceCapture capture;
    LDebugHoldPrettyFunctionLine("void LList::Fill()", "held by the parent");
    EXPECT_EQ(RunInForkedChild([] {
                  LDebug::Log("the child's line", false);
                  return 0;
              }),
              0);
    LDebug::Log("the parent's line", false);
    EXPECT_EQ(capture.Count("held by the parent"), 1) << capture.Text();
    EXPECT_EQ(capture.Count("the child's line"), 1);
    std::vector<std::string> lines = capture.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines.back().find("the parent's line"), std::string::npos);
}
