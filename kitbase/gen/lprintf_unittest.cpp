// The self test of the library base: the bounded formatting calls terminate a cut text.

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lprintf.h"
#include "kitbase/gen/lunittest.h"

// Every call here cuts its output on purpose.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wformat-truncation"
#endif

// RunTest prints a ten-character text into a five-element buffer with one formatting call after
// another and looks at the last element, index 4. That element must be zero if the call cut the
// text to four characters and ended it. The failures go to SetError one by one, so a failing call
// does not keep the later ones from being tried.
class LUnitTestKitBaseBase : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "LUnitTestKitBaseBase"; }
    void RunTest(LUTInterface& p) override
    {
        LTRACEF("LUnitTestKitBaseBase::RunTest");
        p.SetStatus("Running LUnitTestKitBaseBase", 0);
        char sz[5];
        // The refill before each call matters: without it, the zero written by the previous call
        // would still be in sz[4] and the next check would pass by itself.
        Fill(sz, sizeof(sz));
        tsnprintf(sz, sizeof(sz), "%s", "1234567890");
        if (sz[4] != 0)
            p.SetError("tsnprintf does not null terminate strings that need to be truncated.");
        Fill(sz, sizeof(sz));
        tvsnprintfTest(sz, sizeof(sz), "%s", "1234567890");
        if (sz[4] != 0)
            p.SetError("tvsnprintf does not null terminate strings that need to be truncated.");
        Fill(sz, sizeof(sz));
        snprintf(sz, sizeof(sz), "%s", "1234567890");
        if (sz[4] != 0)
            p.SetError("snprintf does not null terminate strings that need to be truncated.");
        Fill(sz, sizeof(sz));
        csnprintf(sz, sizeof(sz), "%s", "1234567890");
        if (sz[4] != 0)
            p.SetError("csnprintf does not null terminate strings that need to be truncated.");
        Fill(sz, sizeof(sz));
        cvsnprintfTest(sz, sizeof(sz), "%s", "1234567890");
        if (sz[4] != 0)
            p.SetError("cvsnprintf does not null terminate strings that need to be truncated.");
        wchar_t wsz[5];
        // Fill counts bytes but wsnprintf is given 5 elements, hence sizeof here and a plain 5
        // below.
        Fill(wsz, sizeof(wsz));
        wsnprintf(wsz, 5, L"%ls", L"1234567890");
        if (wsz[4] != 0)
            p.SetError("wsnprintf does not null terminate strings that need to be truncated.");
        LTRACEF("LUnitTestKitBaseBase::~RunTest");
    }

private:
    static void Fill(void* area, size_t bytes) { memset(area, 0xFF, bytes); }

    // tvsnprintf takes a va_list, which only a variadic function can build, so the test reaches it
    // through this wrapper.
    static void tvsnprintfTest(char* sz, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)))
    {
        va_list args;
        va_start(args, format);
        tvsnprintf(sz, size, format, args);
        va_end(args);
    }

    static void cvsnprintfTest(char* sz, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)))
    {
        va_list args;
        va_start(args, format);
        cvsnprintf(sz, size, format, args);
        va_end(args);
    }
};

static LUnitTestKitBaseBase gLUnitTestKitBaseBase;
