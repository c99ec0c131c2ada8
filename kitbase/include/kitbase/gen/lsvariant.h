#pragma once
// The variant flags: named on/off flags that label the variant of the installation, kept as one
// text in the user setting "SVar" of section "Software". Each entry begins with a prefix
// ("KITBASEAlphaon", "KELVAROBravooff"); entries follow each other without separators.

#include <cstddef>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lstringlong.h"
#include "kitbase/mac/lusersettings.h"

#define LSVARIANT_SECTION "Software"
#define LSVARIANT_ITEM "SVar"

class LSVariantIterator {
public:
    // The entry prefixes, ended by a null entry.
    static const char* const arszPrefixes[];

    // Over the flag text of the setting.
    LSVariantIterator() : pCurrent(nullptr)
    {
        LUserSettingGetString(LSVARIANT_SECTION, LSVARIANT_ITEM, "", sText);
        pCurrent = sText.c_str();
    }
    // Over a given flag text (copied).
    explicit LSVariantIterator(const char* text);
    LSVariantIterator(const LSVariantIterator&) = delete;
    LSVariantIterator& operator=(const LSVariantIterator&) = delete;

    // Whether the current position begins with a prefix.
    bool IsValid() const;
    // Moves to the next entry; true when that is valid.
    bool Next();
    // The current position: the current entry and everything after it.
    const char* GetCurrent() const { return pCurrent; }

    // Skips a prefix at text, then gives the earliest later occurrence of any prefix, or null.
    static const char* FindNextPrefix(const char* text);
    // Length of the entry that starts at text.
    static size_t GetNameLength(const char* text);

    // Traces the entries from the current one on, "   - %s" each, leaving the iterator at the end.
    void LogEntries();

private:
    LStringLongTemplate<char> sText;
    const char* pCurrent;
};

// The calls that read the setting stay in this header: only code that uses them needs the
// settings store.

// Traces the current flags, one information line per entry.
inline void LDebugLogSVariantState()
{
    LDebug::Log("Current SVariant state: ", false);
    LSVariantIterator svi;
    svi.LogEntries();
}

// The raw flag text of the setting ("" when missing), for reports.
inline void LSVariantGetReport(LStringLongTemplate<char>& out)
{
    LUserSettingGetString(LSVARIANT_SECTION, LSVARIANT_ITEM, "", out);
}
