// Self test of the key word's character through the selected keyboard layout.

#include "kitbase/gen/lunittest.h"
#include "kitbase/mac/lkey.h"

namespace {

class LUnitTestKeys : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "LUnitTestKeys"; }
    int GetTestSpeed() const override { return 0; }

    void RunTest(LUTInterface& p) override
    {
        p.SetStatus("Running LUnitTestKeys", 0);
        // Option-E: the character of the E key with neither Shift nor Caps Lock.
        LKey keyAltE(0x80045);
        LUTCHECK(p, keyAltE.GetChar8() == 'e');
    }
};

LUnitTestKeys gUnitTestKeys;

} // namespace
