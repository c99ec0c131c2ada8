// Prints the display name of every self test the class library registers, one per line, in the
// order the program runs them. CTest turns each name into one run of the program.
#include <cstdio>

#include "kitbase/gen/lunittest.h"

int main()
{
    LUnitTestList::SingletonSort();
    for (const LUnitTestRef* ref = LUnitTestList::Singleton().pHead; ref; ref = (const LUnitTestRef*)ref->pNext)
        printf("%s\n", ref->pTest->GetDisplayName());
    return 0;
}
