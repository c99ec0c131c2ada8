#pragma once
// The licence terms and credits of the components the program uses. A component registers its
// texts with a static LComponentLicense of its own, so they are known from start-up on; the about
// box asks for them all. Registration runs before main or on the main thread.

#include "kitbase/gen/lstringlong.h"

class LComponentLicense {
public:
    // Either text may be null or empty: nothing is added for it.
    LComponentLicense(const char* licenseTerms, const char* credits);
    ~LComponentLicense();
    LComponentLicense(const LComponentLicense&) = delete;
    LComponentLicense& operator=(const LComponentLicense&) = delete;

    const char* szLicenseTerms;
    const char* szCredits;
};

// Appends the licence terms and the credits of every registered component, in the order of
// registration; a piece added to a text that is not empty follows a separator line.
void LGetLicenseTermsAndCredits(LStringLongTemplate<char>& licenseTerms, LStringLongTemplate<char>& credits);
