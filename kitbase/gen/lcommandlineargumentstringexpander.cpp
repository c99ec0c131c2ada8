/*
 * Splits a command line into arguments, one per call, with blanks as separators and quotes or a
 * backslash keeping a space inside an argument.
 */
#include "kitbase/gen/lcommandlineargumentstringexpander.h"

#include "kitbase/gen/ldebug.h"

LCommandLineArgumentStringExpander::LCommandLineArgumentStringExpander(const char* commandLine)
    : szPosition(commandLine ? commandLine : "")
{
    LDEBUGVALIDPTRREAD(commandLine);
}

bool LCommandLineArgumentStringExpander::NextArgument()
{
    current.Clear();
    const char* p = szPosition;
    while ((unsigned char)*p >= 1 && (unsigned char)*p <= 32)
        p++;
    bool quoted = false;
    while (*p) {
        char c = *p++;
        // Only a backslash right before a space is dropped; elsewhere it stays in the argument.
        if (c == '\\' && *p == ' ') {
            p++;
            current.Append(" ", 1);
            continue;
        }
        if (c == ' ' && !quoted)
            break;
        // A closing quote ends the argument even without a blank: a"b c"d gives "ab c", then "d".
        if (c == '"') {
            if (quoted)
                break;
            quoted = true;
            continue;
        }
        current.Append(&c, 1);
    }
    szPosition = p;
    return current.GetLength() > 0;
}

// The first argument is not counted: "prog a b" gives 2.
size_t LCommandLineArgumentStringExpander::GetArgumentCount(const char* commandLine) const
{
    LCommandLineArgumentStringExpander expander(commandLine);
    if (!expander.NextArgument())
        return 0;
    size_t count = 0;
    while (expander.NextArgument())
        count++;
    return count;
}
