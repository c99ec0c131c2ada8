#include "kitbase/gen/lstringprimitives.h"

#include <cstring>

#include "kitbase/gen/ldebug.h"

int tstrcmp(const tchar* a, const tchar* b)
{
    LDEBUGVALIDPTRREAD(a);
    LDEBUGVALIDPTRREAD(b);
    return strcmp(a ? a : "", b ? b : "");
}
