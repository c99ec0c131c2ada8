#pragma once
// A forward parser over a terminated text: one read position that only moves ahead. The text
// must outlive the parser. Readers of larger formats derive from it and add their own steps.

#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lprintf.h"
#include "kitbase/gen/lstringlong.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/gen/ltypes.h"

template <class T>
class LStringParserTemplate {
    static_assert(std::is_same_v<T, char>, "the parser reads UTF-8");

public:
    explicit LStringParserTemplate(const T* text) : sz(text ? text : "") { LDEBUGVALIDPTRREAD(text); }

    // Moves just past the first occurrence of find at or after the position and returns true;
    // otherwise moves to the terminator and returns false.
    bool SkipToStringAndSkip(const T* find)
    {
        LDEBUGVALIDPTRREAD(find);
        if (!find)
            return false;
        const T* found = strstr(sz, find);
        if (!found) {
            sz += strlen(sz);
            return false;
        }
        sz = found + strlen(find);
        return true;
    }

    // out holds LSTR characters. Copies the text up to find (or, when find does not occur, the
    // rest of the text), cut at LSTR - 1 bytes, and moves past find (or to the terminator).
    void GetToStringAndSkip(const T* find, T* out)
    {
        LDEBUGVALIDPTRREAD(find);
        LDEBUGVALIDPTRWRITE(out);
        if (!out)
            return;
        const T* found = find ? strstr(sz, find) : nullptr;
        if (!found) {
            tstrlcpy(out, sz, LSTR);
            sz += strlen(sz);
            return;
        }
        size_t n = (size_t)(found - sz);
        if (n > LSTR - 1)
            n = LSTR - 1;
        memcpy(out, sz, n);
        out[n] = 0;
        sz = found + strlen(find);
    }

    // Replaces out with the text up to c (or the rest of the text) and moves past c (or to the
    // terminator).
    void GetToCharacterAndSkip(T c, LStringLongTemplate<T>& out)
    {
        LStringLongTemplateWriter<T> writer(out);
        const T* end = sz;
        while (*end && *end != c)
            end++;
        writer.AddCharacters(sz, (size_t)(end - sz));
        sz = *end ? end + 1 : end;
    }

    // The current position.
    const T* sz;
};

typedef LStringParserTemplate<char> LCStringParser;
