/*
 * Keeps the playing speed and one remembered play offset in the user settings. The offset is
 * stored with the path it belongs to and is given back only for that same path, so storing another
 * replaces it.
 */
#include "kitbase/snd/lplayerinfofap.h"

#include <cstdlib>
#include <cstring>

#include "kitbase/mac/lusersettings.h"

namespace {

const char kSection[] = "FindPlay";

} // namespace

int LPlayerInfoFAPCurrentSpeed()
{
    char value[LSTR] = "";
    LUserSettingGetString(kSection, "CurrentSpeed", "", value);
    return value[0] ? atoi(value) : 100;
}

// Tests for an empty setting itself, so an unset speed is normal whatever the two bounds are.
bool LPlayerInfoFAPIsNormalSpeed()
{
    char value[LSTR] = "";
    LUserSettingGetString(kSection, "CurrentSpeed", "", value);
    if (!value[0])
        return true;
    const int speed = atoi(value);
    return speed >= kPlayerInfoFAPNormalLow && speed <= kPlayerInfoFAPNormalHigh;
}

int64_t LPlayerInfoFAPOffsetFor(const char* path)
{
    char value[LSTR] = "";
    char stored[LSTR] = "";
    LUserSettingGetString(kSection, "PlayOffset", "", value);
    LUserSettingGetString(kSection, "PlayOffsetPath", "", stored);
    // A null or empty path never matches, even when an empty one was stored.
    if (!value[0] || !path || !path[0] || strcmp(stored, path) != 0)
        return 0;
    const long long offset = strtoll(value, nullptr, 10);
    // Text that isn't a number parses as 0, and negative offsets become 0 too.
    return offset > 0 ? (int64_t)offset : 0;
}

void LPlayerInfoFAPStoreOffset(const char* path, int64_t milliseconds)
{
    char value[32];
    snprintf(value, sizeof value, "%lld", (long long)milliseconds);
    LUserSettingSetString(kSection, "PlayOffsetPath", path ? path : "");
    LUserSettingSetString(kSection, "PlayOffset", value);
}

void LPlayerInfoFAPClearOffset()
{
    LUserSettingSetString(kSection, "PlayOffset", "");
    LUserSettingSetString(kSection, "PlayOffsetPath", "");
}
