#pragma once
// The program's built-in self tests. Each test is a class derived from LUnitTest with exactly
// one static instance; constructing it registers the test in the process-wide registry.

#include <sys/time.h>

#include "kitbase/gen/llist.h"
#include "kitbase/gen/lprocessinterface.h"

#define LUNITTEST_DATA_SECTION "UnitTest"
#define LUNITTEST_DATA_ITEM "DataFolder"
#define LUNITTEST_DATA_DEFAULT "/SourceCode/unittesting/"

class LUnitTest {
public:
    LUnitTest();
    virtual ~LUnitTest() {}

    virtual const char* GetDisplayName() const = 0;
    virtual const char* GetCategoryName() const { return "KitBase"; }
    // 0 fast (2 s), 1 medium (30 s), 2 slow (no limit).
    virtual int GetTestSpeed() const { return 1; }
    virtual bool AreComponentsInstalled() { return true; }
    virtual lprresult_t ComponentsInstall(LProcessInterface&) { return LPROCESS_COMPLETE; }
    virtual void RunTest(LUTInterface& p) = 0;

    // Runs RunTest, checks the speed limit and returns the duration in milliseconds.
    utimems_t RunTestWithTiming(LUTInterface& p);

    // out (LSTR characters) = the test data folder joined with a, b and c. The folder is the
    // setting LUNITTEST_DATA_SECTION / LUNITTEST_DATA_ITEM, "/SourceCode/unittesting/" unless set.
    static void GetTestDirectorySubFolder(char* out, const char* a, const char* b, const char* c);
};

// A registry entry: the test (not owned) and the list link.
class LUnitTestRef : public LListable {
public:
    explicit LUnitTestRef(LUnitTest* test) : pTest(test) {}

    LUnitTest* pTest;

    // By display name in byte order (upper-case letters before lower-case ones).
    bool operator<(const LUnitTestRef& other) const;
};

// The process-wide registry of tests.
class LUnitTestList : public LList<LUnitTestRef> {
public:
    // Null until the first registration (or the first framework call) creates it; it lives to
    // the end of the run.
    static LUnitTestList* pSingleton;

    // The registry, created empty when missing.
    static LUnitTestList& Singleton();
    // Sorts the registry by display name; every later use sees this order.
    static void SingletonSort();
};

// A failed check: "Condition [%s] failed at [%s:%i]" through the interface; the test goes on.
#define LUTCHECK(p, cond)                                                                         \
    do {                                                                                          \
        if (!(cond))                                                                              \
            (p).SetErrorF("Condition [%s] failed at [%s:%i]", #cond, __FILE__, __LINE__);         \
    } while (0)
// The same, ending the test on failure.
#define LUTCHECKRETURN(p, cond)                                                                   \
    do {                                                                                          \
        if (!(cond)) {                                                                            \
            (p).SetErrorF("Condition [%s] failed at [%s:%i]", #cond, __FILE__, __LINE__);         \
            return;                                                                               \
        }                                                                                         \
    } while (0)
