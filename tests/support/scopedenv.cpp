/*
 * Records a variable's state at construction and writes it back at destruction through Set, where
 * null stands for no variable.
 */
#include "support/scopedenv.h"

#include <cstdlib>

ScopedEnv::ScopedEnv(const char* name, const char* value) : variable(name)
{
    const char* old = getenv(name);
    // Kept apart from saved because a variable set to "" must come back as "", not be removed.
    had = old != nullptr;
    if (old)
        saved = old;
    Set(value);
}

ScopedEnv::~ScopedEnv()
{
    Set(had ? saved.c_str() : nullptr);
}

void ScopedEnv::Set(const char* value)
{
    if (value)
        setenv(variable.c_str(), value, 1);
    else
        unsetenv(variable.c_str());
}
