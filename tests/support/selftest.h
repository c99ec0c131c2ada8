#pragma once
// Runs the program's own self tests from GoogleTest:
//   EXPECT_THAT(RunRegisteredSelfTest("LUnitTestFoo"), ::testing::IsEmpty());

#include <string>
#include <vector>

#include "kitbase/gen/lprocessinterface.h"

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
