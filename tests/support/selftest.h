#pragma once
// Runs the program's own self tests from GoogleTest:
//   EXPECT_THAT(RunRegisteredSelfTest("LUnitTestFoo"), ::testing::IsEmpty());

#include <string>
#include <vector>

#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/lunittest.h"

// A runner that never stops, waits as LProcessInterfaceVoid does, and keeps what the job
// reports.
class CapturingProcessInterface : public LProcessInterfaceVoid {
public:
    struct StatusLine {
        std::string text;
        int level;
    };

    std::vector<std::string> errors;
    std::vector<StatusLine> statusLines;

    void SetError(const char* text) override;
    void SetStatus(const char* text, int level) override;
};

// Finds the test by display name in the registry, runs it with RunTestWithTiming through a
// CapturingProcessInterface and returns its error texts (none when it passed). A name that is
// not registered gives one error that says so.
std::vector<std::string> RunRegisteredSelfTest(const char* displayName);

// A test that does what it is told.
class ScriptedTest : public LUnitTest {
public:
    ScriptedTest(const char* testName, int testSpeed = 1) : name(testName), speed(testSpeed) {}
    const char* GetDisplayName() const override { return name; }
    int GetTestSpeed() const override { return speed; }
    void RunTest(LUTInterface& p) override
    {
        ran++;
        if (body)
            body(p);
    }

    const char* name;
    int speed;
    int ran = 0;
    void (*body)(LUTInterface&) = nullptr;
};

// The registry of the run, put aside while a test builds its own.
class PrivateRegistry {
public:
    PrivateRegistry() : saved(LUnitTestList::pSingleton) { LUnitTestList::pSingleton = nullptr; }
    ~PrivateRegistry()
    {
        delete LUnitTestList::pSingleton;
        LUnitTestList::pSingleton = saved;
    }
    PrivateRegistry(const PrivateRegistry&) = delete;
    PrivateRegistry& operator=(const PrivateRegistry&) = delete;

private:
    LUnitTestList* saved;
};
