/*
 * Registers, through a global object, a test whose run sets a status line and writes two trace
 * messages.
 */
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lunittest.h"

// Kept for the registry: it checks nothing.
class LUnitTestGBMS : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "LUnitTestGBMS"; }

    void RunTest(LUTInterface& p) override
    {
        LTRACEF("LUnitTestGBMS::RunTest");
        p.SetStatus("Running LUnitTestGBMS", 0);
        LTRACEF("LUnitTestGBMS::~RunTest");
    }
} gLUnitTestGBMS;
