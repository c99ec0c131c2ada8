/*
 * Builds the query string that tells a web address about this installation, from user settings,
 * the clock and the command counters. The common part begins with '?' and so has to be written
 * first; the usage and long-term parts begin with '&' and follow it. The usage part reports one
 * command per call, picked through a replaceable function.
 */
#include "kitbase/halvex/ltrackingparameters.h"

#include <cstdlib>
#include <ctime>

#include "kitbase/gen/lclock.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lproductinfo.h"
#include "kitbase/gen/ltypes.h"
#include "kitbase/mac/lmainwindowutilbase.h"
#include "kitbase/mac/lusersettings.h"

LOptionsCountPickFunction gpfnLOptionsCountPick = LOptionsCountPickRandom;

namespace {

// A missing setting or one that does not start with a number gives 0.
long SettingNumber(const char* section, const char* item)
{
    char value[LSTR] = "";
    LUserSettingGetString(section, item, "", value);
    return strtol(value, nullptr, 10);
}

} // namespace

void LTrackingParametersAppendCommon(LFixedLengthStringWriter& writer)
{
    LDebug::Log("void LTrackingParametersAppendCommon(LFixedLengthStringWriter &)", false);
    char ref[LSTR] = "";
    LUserSettingGetString("Software", "Ref", "", ref);
    LStringLongTemplate<char> variant;
    LUserSettingGetString("Software", "SVar", "", variant);
    char installedBy[LSTR] = "";
    LUserSettingGetString("Software", "InstalledBy", "dl", installedBy);
    char iid[LSTR] = "";
    LUserSettingGetString("Software", "IID", "", iid);
    const long helpOpens = SettingNumber("Software", "HelpOpens");

    sprintf(writer, "?software=%s&appname=%s&version=" LPRODUCT_VERSION "MAC&base=kelvaro&domain=halvex", LPRODUCT_NAME,
            LPRODUCT_NAME);
    // Settings may hold anything: encoded, each stays one value of the query.
    if (ref[0])
        sprintf(writer, "&ref=%U", ref);
    // An empty ref or svar is left out, while instby and iid below are sent even when empty.
    if (!variant.IsEmpty())
        sprintf(writer, "&svar=%U", variant.c_str());
    sprintf(writer, "&instby=%U&iid=%U&help=%d", installedBy, iid, (int)helpOpens);
}

void LTrackingParametersAppendUsage(LFixedLengthStringWriter& writer)
{
    LDebug::Log("void LTrackingParametersAppendUsage(LFixedLengthStringWriter &)", false);
    char usage[LSTR];
    LOptionsCountBuildString(usage);
    writer.Add(usage);
}

void LTrackingParametersAppendLongTerm(LFixedLengthStringWriter& writer, int days)
{
    LDebug::Log("void LTrackingParametersAppendLongTerm(LFixedLengthStringWriter &, int)", false);
    sprintf(writer, "&days=%d&runs=%d", days, (int)SettingNumber("Settings", "Runs"));
}

bool LAppGetDaysSinceFirstInstalled(int& days)
{
    days = 0;
    char value[LSTR] = "";
    LUserSettingGetString("Settings", "InstallDateFirst", "", value);
    const long long first = strtoll(value, nullptr, 10);
    if (first == 0) {
        LDebug::Log("InstallDateFirst was not set", false);
        return false;
    }
    const double seconds = (double)LClockWallTime().tv_sec - (double)first;
    // Adding 0.5 before the cut rounds to the nearest day: 129600 seconds are 1.5 days and give 2,
    // while 36000 seconds give 0.
    days = (int)(seconds / 86400.0 + 0.5);
    return true;
}

unsigned LOptionsCountPickRandom(unsigned n)
{
    const struct timeval now = LClockWallTime();
    srand((unsigned)(now.tv_sec * 1000 + now.tv_usec / 1000));
    srand((unsigned)rand() ^ (unsigned)now.tv_sec);
    return (unsigned)rand() % n;
}

void LOptionsCountBuildString(char* out)
{
    out[0] = 0;
    unsigned n = 0;
    // The first entry with command 0 ends the used part of the table.
    while (n < CmdCounts.Size && CmdCounts.p[n].command != 0)
        n++;
    if (n == 0)
        return;
    // Without a pick function, or with an index out of range, the first entry is reported.
    unsigned i = gpfnLOptionsCountPick ? gpfnLOptionsCountPick(n) : 0;
    if (i >= n)
        i = 0;
    const CmdCount& entry = CmdCounts.p[i];
    // Held to 0..255 so that the count fits two hex digits: command 0x1234 with count 300 gives
    // "&usage=1234FF", 13 characters, within the 16 allowed below.
    const int count = entry.count > 255 ? 255 : (entry.count < 0 ? 0 : entry.count);
    tplsnprintf(out, 16, "&usage=%04X%02X", (unsigned)entry.command & 0xFFFF, (unsigned)count);
}
