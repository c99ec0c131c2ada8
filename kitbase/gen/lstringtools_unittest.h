#pragma once
// Sub-tests of the string-tools self test that live beside the modules they check.

#include "kitbase/gen/lprocessinterface.h"

namespace lstringtools_unittest {

// The template-argument expander checks.
void TestArgumentStringExpander(LUTInterface& p);
void TestCommandLineArgumentStringExpander(LUTInterface& p);
void TestCharacterSetConversion(LUTInterface& p);
void TestStringCompareLogical(LUTInterface& p);
void TestIntsToStrings(LUTInterface& p);

} // namespace lstringtools_unittest
