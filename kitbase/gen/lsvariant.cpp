/*
 * Walks a string of entries joined without separators, each starting with a known prefix and
 * running up to the next prefix or the end of the text. PrefixAt decides whether the position is
 * valid, FindNextPrefix finds where the entry ends, and Next moves on by that length. LogEntries
 * leaves the iterator at the end.
 */
#include "kitbase/gen/lsvariant.h"

#include <cstdio>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/ltypes.h"

const char* const LSVariantIterator::arszPrefixes[] = {"KELVARO", "KITBASE", nullptr};

namespace {

size_t PrefixAt(const char* text)
{
    for (const char* const* prefix = LSVariantIterator::arszPrefixes; *prefix; prefix++) {
        size_t n = strlen(*prefix);
        if (strncmp(text, *prefix, n) == 0)
            return n;
    }
    return 0;
}

} // namespace

LSVariantIterator::LSVariantIterator(const char* text) : sText(text ? text : "")
{
    pCurrent = sText.c_str();
}

void LSVariantIterator::LogEntries()
{
    while (IsValid()) {
        // An entry longer than the buffer is cut.
        char entry[LSTR];
        size_t n = GetNameLength(pCurrent);
        if (n > LSTR - 1)
            n = LSTR - 1;
        memcpy(entry, pCurrent, n);
        entry[n] = 0;
        // The five-character lead-in and a full entry fit in this.
        char line[LSTR + 8];
        snprintf(line, sizeof(line), "   - %s", entry);
        LDebug::Log(line, false);
        Next();
    }
}

bool LSVariantIterator::IsValid() const
{
    return PrefixAt(pCurrent) != 0;
}

bool LSVariantIterator::Next()
{
    LASSERTFUNC(IsValid());
    pCurrent += GetNameLength(pCurrent);
    return IsValid();
}

const char* LSVariantIterator::FindNextPrefix(const char* text)
{
    // Skips the entry's own prefix; otherwise it would be found again, the length would be 0 and
    // Next would stay put.
    text += PrefixAt(text);
    const char* earliest = nullptr;
    for (const char* const* prefix = arszPrefixes; *prefix; prefix++) {
        const char* found = strstr(text, *prefix);
        if (found && (!earliest || found < earliest))
            earliest = found;
    }
    return earliest;
}

size_t LSVariantIterator::GetNameLength(const char* text)
{
    const char* next = FindNextPrefix(text);
    return next ? (size_t)(next - text) : strlen(text);
}
