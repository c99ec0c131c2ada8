/*
 * Fetches one stored setting into a fixed LSTR buffer and returns its text.
 */
#include "support/usersetting.h"

#include "kitbase/gen/ltypes.h"
#include "kitbase/mac/lusersettings.h"

std::string Setting(const char* section, const char* item)
{
    char value[LSTR] = "";
    LUserSettingGetString(section, item, "", value);
    return value;
}
