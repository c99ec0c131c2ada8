/*
 * Checks the registry of self tests and the timing wrapper that runs one of them. Each test object
 * enters a singly linked list headed by LUnitTestList::pSingleton when it is constructed, and the
 * checks read that list back by display name. PrivateRegistry starts a case with no registry at
 * all, so the cases that use it see just their own ScriptedTest objects. Timing is checked without
 * waiting: FakeClockScope sets a fake clock to a start, and the test's body moves it to the end.
 * Two self tests registered at start-up give the RunRegisteredSelfTest helper one that passes and
 * one that fails.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kitbase/gen/lunittest.h"
#include "support/selftest.h"
#include "support/testclock.h"
#include "support/tracecapture.h"

namespace {

// Registered at start-up like every test of the program.
class LUnitTestFrameworkPasses : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "LUnitTestFrameworkPasses"; }
    void RunTest(LUTInterface& p) override
    {
        LTRACEF("LUnitTestFrameworkPasses::RunTest");
        p.SetStatusF(0, "Running %s", "LUnitTestFrameworkPasses");
        LUTCHECK(p, 1 + 1 == 2);
        LTRACEF("LUnitTestFrameworkPasses::~RunTest");
    }
} gLUnitTestFrameworkPasses;

// Fails on purpose, so it belongs to the program's registry as a known bad test. With value 3 both
// checks fail: LUTCHECK reports and goes on, LUTCHECKRETURN reports and leaves, so exactly two
// errors come out and the SetError below them is not reached.
class LUnitTestFrameworkFails : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "LUnitTestFrameworkFails"; }
    void RunTest(LUTInterface& p) override
    {
        int value = 3;
        LUTCHECK(p, value == 4);
        LUTCHECKRETURN(p, value == 5);
        p.SetError("never reached");
    }
} gLUnitTestFrameworkFails;

// Follows pNext from the head, so the result shows the list's present order, not the order of
// construction.
std::vector<std::string> Names(const LUnitTestList& list)
{
    std::vector<std::string> names;
    for (const LUnitTestRef* ref = list.pHead; ref; ref = (const LUnitTestRef*)ref->pNext)
        names.push_back(ref->pTest->GetDisplayName());
    return names;
}

// A clock that shows the start when the test begins; the test's body steps it to the end.
TestClock* gStepped = nullptr;
struct timeval gEnd;
void StepToTheEnd(LUTInterface&)
{
    gStepped->SetWall(gEnd.tv_sec, gEnd.tv_usec);
}

// Works through the globals gStepped and gEnd, so just one scope may be live at a time, and it
// must live until the timed run is over. It replaces the test's body, so a body set earlier is
// lost.
class FakeClockScope {
public:
    FakeClockScope(ScriptedTest& test, time_t startSec, suseconds_t startUsec, time_t endSec, suseconds_t endUsec)
    {
        testClock.SetWall(startSec, startUsec);
        gEnd = {endSec, endUsec};
        gStepped = &testClock;
        test.body = StepToTheEnd;
    }
    ~FakeClockScope() { gStepped = nullptr; }

private:
    TestClock testClock;
};

} // namespace

TEST(UnitTestRegistry, ConstructionRegistersAtTheTop)
{
    PrivateRegistry registry;
    EXPECT_EQ(LUnitTestList::pSingleton, nullptr);
    // Sorting a registry that does not exist does nothing.
    LUnitTestList::SingletonSort();
    EXPECT_EQ(LUnitTestList::pSingleton, nullptr);

    // Each construction puts the new test at the head, so the list reads backwards: Third, Second,
    // First.
    ScriptedTest first("First"), second("Second"), third("Third");
    ASSERT_NE(LUnitTestList::pSingleton, nullptr);
    EXPECT_EQ(Names(*LUnitTestList::pSingleton), (std::vector<std::string>{"Third", "Second", "First"}));
    EXPECT_EQ(LUnitTestList::pSingleton->pHead->pTest, &third);
}

TEST(UnitTestRegistry, SortsByDisplayNameInByteOrder)
{
    PrivateRegistry registry;
    ScriptedTest tests[] = {{"ThreadPriority"}, {"LUnitTestHashTable"}, {"LUnitTestCharsets"}, {"MP3 Source"},
                            {"LMP3Encode"},     {"LUnitTestBase64"},    {"Peak Limiter"},      {"LUnitTestCSV"},
                            {"ConvertSamples mapping"}, {"LUnitTestHTTPSLong"}, {"Dynamic Range Compressor"}};
    (void)tests;
    LUnitTestList::SingletonSort();
    // Capitals sort before small letters in byte order: "LUnitTestCSV" comes before
    // "LUnitTestCharsets" because 'S' (0x53) is less than 'h' (0x68).
    EXPECT_EQ(Names(*LUnitTestList::pSingleton),
              (std::vector<std::string>{"ConvertSamples mapping", "Dynamic Range Compressor", "LMP3Encode",
                                        "LUnitTestBase64", "LUnitTestCSV", "LUnitTestCharsets", "LUnitTestHTTPSLong",
                                        "LUnitTestHashTable", "MP3 Source", "Peak Limiter", "ThreadPriority"}));
}

TEST(UnitTestRegistry, TheProgramsRegistrySortsWholly)
{
    // No PrivateRegistry here: this sorts the real list of the program, which holds the tests
    // registered at start-up.
    LUnitTestList::SingletonSort();
    std::vector<std::string> names = Names(LUnitTestList::Singleton());
    EXPECT_THAT(names, ::testing::Contains("LUnitTestFrameworkPasses"));
    // Comparing neighbours is enough to prove the whole order; equal names are let through.
    for (size_t i = 1; i < names.size(); i++)
        EXPECT_LE(strcmp(names[i - 1].c_str(), names[i].c_str()), 0) << names[i - 1] << " / " << names[i];
}

TEST(UnitTestTiming, SpeedLimits)
{
    // A null line means that no error may be traced. The limit itself still passes: 2000 ms is
    // silent at speed 0, 2001 ms is reported, though the text rounds it to 2.0. Speeds 2 and 7
    // have no limit even at 5000 seconds.
    struct Case {
        int speed;
        time_t seconds;
        suseconds_t micros;
        const char* line;
    } cases[] = {
        {0, 2, 0, nullptr},
        {0, 2, 1000, "'Timed' took 2.0 seconds. The limit for a FAST test is 2 seconds."},
        {1, 30, 0, nullptr},
        {1, 30, 1000, "'Timed' took 30.0 seconds. The limit for a MEDIUM test is 30 seconds."},
        {1, 45, 600000, "'Timed' took 45.6 seconds. The limit for a MEDIUM test is 30 seconds."},
        {2, 5000, 0, nullptr},
        {7, 5000, 0, nullptr},
    };
    PrivateRegistry registry;
    for (const Case& c : cases) {
        ScriptedTest test("Timed", c.speed);
        FakeClockScope stepped(test, 1000, 0, 1000 + c.seconds, c.micros);
        TraceCapture capture;
        LProcessInterfaceVoid p;
        utimems_t duration = test.RunTestWithTiming(p);
        EXPECT_EQ(test.ran, 1);
        // For 45 s and 600000 µs this is 45000 + 600 = 45600 ms, which the error line shows as
        // 45.6 seconds.
        EXPECT_EQ(duration, (utimems_t)(c.seconds * 1000 + c.micros / 1000));
        std::vector<std::string> errors = capture.ErrorLines();
        if (c.line) {
            ASSERT_EQ(errors.size(), 1u) << c.speed << " " << c.seconds;
            EXPECT_THAT(errors[0], ::testing::EndsWith(c.line));
        } else {
            EXPECT_TRUE(errors.empty()) << c.speed << " " << c.seconds << capture.Text();
        }
    }
}

TEST(UnitTestTiming, DurationFromWholeMilliseconds)
{
    PrivateRegistry registry;
    ScriptedTest test("Timed", 0);
    LProcessInterfaceVoid p;
    // 10.999999 to 13.000001: each reading is cut to whole milliseconds first.
    FakeClockScope stepped(test, 10, 999999, 13, 1);
    TraceCapture capture;
    // 10.999999 s becomes 10999 ms and 13.000001 s becomes 13000 ms, a difference of 2001. Cutting
    // the difference of 2.000002 s instead would give 2000 and no error.
    EXPECT_EQ(test.RunTestWithTiming(p), 2001u);
    EXPECT_EQ(capture.Count("'Timed' took 2.0 seconds. The limit for a FAST test is 2 seconds."), 1);
}

TEST(UnitTestTiming, TheTestGetsTheInterface)
{
    PrivateRegistry registry;
    ScriptedTest test("Reports");
    test.body = [](LUTInterface& p) { p.SetStatus("step", 0); };
    CapturingProcessInterface p;
    test.RunTestWithTiming(p);
    ASSERT_EQ(p.statusLines.size(), 1u);
    EXPECT_EQ(p.statusLines[0].text, "step");
    EXPECT_EQ(p.statusLines[0].level, 0);
}

TEST(SelfTestHelper, RunsRegisteredTestsAndCollectsErrors)
{
    EXPECT_THAT(RunRegisteredSelfTest("LUnitTestFrameworkPasses"), ::testing::IsEmpty());

    std::vector<std::string> errors = RunRegisteredSelfTest("LUnitTestFrameworkFails");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_THAT(errors[0], ::testing::MatchesRegex(R"(Condition \[value == 4\] failed at \[.*lunittest_test\.cpp:[0-9]+\])"));
    EXPECT_THAT(errors[1], ::testing::StartsWith("Condition [value == 5] failed at ["));

    // An unknown name comes back as an error entry, so a mistyped name cannot look like a pass.
    EXPECT_THAT(RunRegisteredSelfTest("NoSuchTest"),
                ::testing::ElementsAre("self test \"NoSuchTest\" not found in the registry"));
}
