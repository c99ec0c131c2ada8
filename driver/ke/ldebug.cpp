/*
 * Formats each message into a stack buffer, then logs it as an argument, so its percent signs stay
 * literal.
 */
#include "ldebug.h"

#include <cstdarg>
#include <cstdio>

#include "platform/kernel/kernlib.h"

namespace kvad {

void LDebugLine(bool error, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    kern::IOLog(error ? "** %s\n" : "%s\n", text);
}

} // namespace kvad
