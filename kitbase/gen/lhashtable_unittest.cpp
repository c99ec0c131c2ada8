/*
 * Checks the hash table by loading a fixed query string, reading its values back by name, then
 * saving the table and loading the saved text into a second table. Both tables must agree on the
 * five names. A global object of the test class is defined along with it, and failed checks are
 * reported without stopping the run.
 */
#include <cstdlib>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lhashtable.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/gen/lunittest.h"

// A failed check shows in the trace as an assertion and also fails the run.
#define LUTHASHCHECK(p, cond)                                                                     \
    do {                                                                                          \
        if (!(cond)) {                                                                            \
            LDebug::LogAssertFunction(__PRETTY_FUNCTION__, #cond, __FILE__, __LINE__);            \
            (p).SetErrorF("Condition [%s] failed at [%s:%i]", #cond, __FILE__, __LINE__);         \
        }                                                                                         \
    } while (0)

class LUnitTestHashTable : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "LUnitTestHashTable"; }

    void RunTest(LUTInterface& p) override
    {
        LTRACEF("LUnitTestHashTable::RunTest");
        p.SetStatus("Running LUnitTestHashTable", 0);

        LHashTable ht;
        ht.LoadHTTPStringUTF8("this=is&my=super&cool=unit&test=1337&bool=1");
        // The default "0" makes a missing name fail this check, as 0 is not the value loaded.
        LUTHASHCHECK(p, atoi(ht.GetParm("bool", "0")) != 0);
        LUTHASHCHECK(p, atoi(ht.GetParm("test", "0")) == 1337);
        LUTHASHCHECK(p, tstrcmp(ht.GetParm("this", "is not"), "is") == 0);
        LUTHASHCHECK(p, tstrcmp(ht.GetParm("my", "is not"), "super") == 0);
        LUTHASHCHECK(p, tstrcmp(ht.GetParm("cool", "is not"), "unit") == 0);

        LStringLongTemplate<char> saved;
        ht.SaveString(saved);
        // The saved pairs come sorted by name, bool first and this last, though the text loaded
        // began with this.
        LUTHASHCHECK(p, tstrcmp(saved.c_str(), "bool=1&cool=unit&my=super&test=1337&this=is") == 0);
        LHashTable loaded;
        loaded.LoadHTTPStringUTF8(saved.c_str());
        const char* names[] = {"this", "my", "cool", "test", "bool"};
        // The two defaults differ on purpose: a name missing from both tables gives "is not"
        // against "" and fails, where equal defaults would let it pass.
        for (const char* name : names)
            LUTHASHCHECK(p, tstrcmp(loaded.GetParm(name, "is not"), ht.GetParm(name, "")) == 0);
        LTRACEF("LUnitTestHashTable::~RunTest");
    }
} gLUnitTestHashTable;
