/*
 * Compares LMD5::GetMD5 with known digests, the empty message among them. The inputs are all
 * shorter than 56 bytes, so each one is padded into a single block.
 */
#include <cstdio>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lmd5.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/gen/lunittest.h"

class LUnitTestMD5 : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "LUnitTestMD5"; }

    void RunTest(LUTInterface& p) override
    {
        p.SetStatus("Running LUnitTestMD5", 0);
        static const struct {
            const char* text;
            const char* hash;
        } kCases[] = {
            {"", "d41d8cd98f00b204e9800998ecf8427e"},
            {"thisisahashtest", "39a199d6458403b0fe30afd55c970aea"},
            {"extralonghashtestextralonghashtest", "cd0d3f99aa893e6118622d0c10431645"},
        };
        for (const auto& c : kCases) {
            // Room for 32 hexadecimal digits and the terminator that tstrcmp relies on.
            char szHash0[33];
            LMD5::GetMD5(c.text, (uint32_t)tstrlen(c.text), szHash0);
            if (tstrcmp(szHash0, c.hash) != 0) {
                char message[260];
                snprintf(message, sizeof(message), "LUnitTestMD5 FAILED sz=\"%s\", szHash0=\"%s\", szHash1=\"%s\"",
                         c.text, szHash0, c.hash);
                // A mismatch is reported with both digests and the loop goes on, so one run shows
                // all failing cases.
                p.SetError(message);
            }
        }
    }
} gLUnitTestMD5;
