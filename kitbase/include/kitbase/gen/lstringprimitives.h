#pragma once
// The system's string functions with the trace's pointer checks. A null pointer is reported and
// then read as the empty text, never through.

#include "kitbase/gen/ltypes.h"

// Case-sensitive byte comparison (strcmp).
int tstrcmp(const tchar* a, const tchar* b);
