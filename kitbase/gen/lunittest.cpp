/*
 * Collects the unit tests in one shared list, which each test joins as it is constructed, so that
 * they can be sorted by display name and run with a time check.
 */
#include "kitbase/gen/lunittest.h"

#include <cstring>

#include "kitbase/gen/lclock.h"
#include "kitbase/gen/ldebug.h"

LUnitTestList* LUnitTestList::pSingleton = nullptr;

LUnitTest::LUnitTest()
{
    // The derived part is not built yet, so its GetDisplayName cannot be reached here; names are
    // read when sorting.
    LUnitTestList::Singleton().AddTop(new LUnitTestRef(this));
}

utimems_t LUnitTest::RunTestWithTiming(LUTInterface& p)
{
    // The time of day, as the run's time limit reads it (lunittestrun.h).
    struct timeval start = LClockWallTime();
    RunTest(p);
    struct timeval end = LClockWallTime();
    // From 1.900 s to 2.100 s this gives 1000 + 100 - 900 = 200 ms.
    utimems_t duration = (utimems_t)(end.tv_sec - start.tv_sec) * 1000u + (utimems_t)(end.tv_usec / 1000) -
                         (utimems_t)(start.tv_usec / 1000);
    int speed = GetTestSpeed();
    if (speed == 1 && duration > 30000)
        LDEBUGF("'%s' took %0.1f seconds. The limit for a MEDIUM test is 30 seconds.", GetDisplayName(),
                duration / 1000.0);
    else if (speed == 0 && duration > 2000)
        LDEBUGF("'%s' took %0.1f seconds. The limit for a FAST test is 2 seconds.", GetDisplayName(),
                duration / 1000.0);
    return duration;
}

bool LUnitTestRef::operator<(const LUnitTestRef& other) const
{
    return strcmp(pTest->GetDisplayName(), other.pTest->GetDisplayName()) < 0;
}

LUnitTestList& LUnitTestList::Singleton()
{
    // Made on first use, since global tests may be constructed before other files' globals.
    if (!pSingleton)
        pSingleton = new LUnitTestList;
    return *pSingleton;
}

void LUnitTestList::SingletonSort()
{
    if (pSingleton)
        pSingleton->Sort();
}
