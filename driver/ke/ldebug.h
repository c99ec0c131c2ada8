#pragma once
// The driver's log: every line goes to the kernel log; error lines begin with "** ".

namespace kvad {

// Formats into 512 bytes (at most 511 characters) and writes one line.
void LDebugLine(bool error, const char* format, ...) __attribute__((format(printf, 2, 3)));

} // namespace kvad

#define LTRACEF(...) ::kvad::LDebugLine(false, __VA_ARGS__)
#define LDEBUGF(...) ::kvad::LDebugLine(true, __VA_ARGS__)
