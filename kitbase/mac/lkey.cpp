#include "kitbase/mac/lkey.h"

#include "kitbase/gen/ldebug.h"

bool LKey::IsShiftableNonAlphaChar() const
{
    uint32_t c = GetCharBytes();
    if (uKey >= 0x1000000 || c < 0x21 || c > 0x7E)
        return false;
    // The US layout: every printable key but the letters and the space bar gives another
    // character with Shift.
    return !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
}

const LKeyToCommandMap* LFindKey(const LKeyToCommandMap* table, size_t count, int32_t command)
{
    if (count == 0)
        return nullptr;
    if (!table) {
        LDebug::LogAssert("KeyToCommandMapList != nullptr", "", __FILE__, __LINE__);
        return nullptr;
    }
    for (size_t i = 0; i < count; i++)
        if (table[i].command == command)
            return &table[i];
    return nullptr;
}
