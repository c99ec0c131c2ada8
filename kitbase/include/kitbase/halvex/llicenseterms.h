#pragma once
// The licence terms and credits of the components the program uses. A component registers its
// texts with a static LComponentLicense of its own, so they are known from start-up on; the about
// box asks for them all. Registration runs before main or on the main thread.

#include "kitbase/gen/lstringlong.h"

// One component's texts (either may be null or empty).
struct LLicenseTermsListItem {
    LLicenseTermsListItem* pNext = nullptr;
    const char* szLicenseTerms = nullptr;
    const char* szCredits = nullptr;
};

// The process's list of components' texts. Items are added at the front, so the list reads in
// the reverse order of registration; the list owns them and frees those left at exit.
class LLicenseTermsAndCredits {
public:
    static LLicenseTermsAndCredits& Get();
    ~LLicenseTermsAndCredits();

    // Takes the item.
    void AddAtFront(LLicenseTermsListItem* item);
    // Unlinks and frees the item (nothing when it is not in the list).
    void Remove(LLicenseTermsListItem* item);

    LLicenseTermsListItem* pHead = nullptr;

private:
    LLicenseTermsAndCredits() = default;
};

// A registration that lasts as long as the object.
class LComponentLicense {
public:
    // Either text may be null or empty: nothing is added for it.
    LComponentLicense(const char* licenseTerms, const char* credits);
    ~LComponentLicense();
    LComponentLicense(const LComponentLicense&) = delete;
    LComponentLicense& operator=(const LComponentLicense&) = delete;

private:
    LLicenseTermsListItem* pItem;
};

// Appends the licence terms and the credits of every registered component, in list order (the
// last registered first); a piece added to a text that is not empty follows a separator line.
void LGetLicenseTermsAndCredits(LStringLongTemplate<char>& licenseTerms, LStringLongTemplate<char>& credits);
