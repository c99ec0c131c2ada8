/*
 * Finds a self test in the registry's linked list by its exact display name, runs it with an
 * interface that stores errors and status lines, and returns the stored errors.
 */
#include "support/selftest.h"

#include <cstring>

#include "kitbase/gen/lunittest.h"

void CapturingProcessInterface::SetError(const char* text)
{
    // Null becomes an empty text, since a std::string cannot be built from null; the error still
    // counts.
    errors.push_back(text ? text : "");
}

void CapturingProcessInterface::SetStatus(const char* text, int level)
{
    statusLines.push_back({text ? text : "", level});
}

std::vector<std::string> RunRegisteredSelfTest(const char* displayName)
{
    for (LUnitTestRef* ref = LUnitTestList::Singleton().pHead; ref; ref = (LUnitTestRef*)ref->pNext) {
        if (strcmp(ref->pTest->GetDisplayName(), displayName) == 0) {
            CapturingProcessInterface p;
            ref->pTest->RunTestWithTiming(p);
            return p.errors;
        }
    }
    return {std::string("self test \"") + displayName + "\" not found in the registry"};
}
