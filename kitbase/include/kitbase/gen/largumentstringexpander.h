#pragma once
// Fills a template text with named arguments written as %name%. The caller loops: each
// ExpandToNextArgument copies template text up to the next argument and leaves its name in
// name; the caller writes the value it knows for that name with SetArgumentValue (an argument
// it writes nothing for disappears). "%%" gives one '%', and a '%' without a closing one is kept
// as it stands.

#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lprintf.h"
#include "kitbase/gen/ltypes.h"

template <class Writer>
class LArgumentStringExpanderTemplate {
public:
    LArgumentStringExpanderTemplate(Writer& _writer, const char* templateText)
        : writer(_writer), szPosition(templateText ? templateText : "")
    {
        LDEBUGVALIDPTRREAD(templateText);
        name[0] = 0;
    }

    // True with the next argument's name in name; false once the rest of the template is copied.
    bool ExpandToNextArgument()
    {
        name[0] = 0;
        while (*szPosition) {
            if (*szPosition != '%') {
                writer.AddChar(*szPosition++);
                continue;
            }
            const char* p = szPosition + 1;
            size_t n = 0;
            while (*p && *p != '%') {
                // Longer names are read to their end and cut.
                if (n < LSTR - 1)
                    name[n++] = *p;
                p++;
            }
            if (!*p) {
                writer.AddChar('%');
                szPosition++;
                continue;
            }
            name[n] = 0;
            szPosition = p + 1;
            if (n)
                return true;
            writer.AddChar('%');
        }
        return false;
    }

    // The value of the argument just found; a fixed writer takes what still fits.
    void SetArgumentValue(const char* value)
    {
        LDEBUGVALIDPTRREAD(value);
        if (value)
            writer.AddCharacters(value, strlen(value));
    }

    Writer& writer;
    // The next unread character of the template.
    const char* szPosition;
    // The name of the argument found last.
    char name[LSTR];
};

typedef LArgumentStringExpanderTemplate<LFixedLengthStringWriterTemplate<char>> LArgumentStringExpander;
typedef LArgumentStringExpanderTemplate<LStringLongTemplateWriter<char>> LArgumentStringLongExpander;
