#pragma once
// Splits one command-line text into arguments the way a shell does in the simple cases: blanks
// separate, double quotes group (and are dropped), a backslash before a blank keeps the blank.
// Nothing is expanded or interpreted otherwise. A quoted empty argument ends the iteration like
// the end of the text.

#include <cstddef>

#include "kitbase/gen/lstringlong.h"

class LCommandLineArgumentStringExpander {
public:
    explicit LCommandLineArgumentStringExpander(const char* commandLine);

    // The next argument into current; false when it is empty (the end of the text).
    bool NextArgument();
    // The number of arguments after the first (the program) in the given text; this expander is
    // left as it is.
    size_t GetArgumentCount(const char* commandLine) const;

    // Where the next argument starts.
    const char* szPosition;
    // The argument found by the last NextArgument (read it with c_str()).
    LStringLongTemplate<char> current;
};
