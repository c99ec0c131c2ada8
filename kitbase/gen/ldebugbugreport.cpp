#include "kitbase/gen/ldebugbugreport.h"

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lmemory.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/gen/ltextencoders.h"
#include "kitbase/mac/lmachineinfo.h"
#include "kitbase/mac/lusersettings.h"

namespace {

// URI-encodes the text into the writer; an escape that does not fit whole is cut there.
void EncodeInto(LFixedLengthStringWriterTemplate<char>& writer, const char* text)
{
    for (; *text; text++)
        LURIEncodeToWriterDirect(writer, *text);
}

} // namespace

void LDebugGetMachineDataForBugReport(LFixedLengthStringWriterTemplate<char>& writer)
{
    char cpu[LSTR];
    LMachineGetCPUDescription(cpu);
    LStringListTemplate<char> gpus;
    LMachineGetGPUDescriptions(gpus);
    LStringLongTemplate<char> display;
    for (size_t i = 0; i < gpus.count; i++)
        display.tsprintfappend("GPU%zu:%s", i, gpus.list[i]);
    tplwprintf(writer, "&memphys=%lu&cpu=%s (%d CPUs)&disp=%s",
               (unsigned long)(LMemoryGetPhysicalMemorySize() >> 20), cpu, (int)sysconf(_SC_NPROCESSORS_CONF),
               display.c_str());
}

void LDebugGetMachineDataForBugReport(char* out)
{
    char plain[LDEBUG_BUGREPORT_DATA_SIZE - 1];
    {
        LFixedLengthStringWriterTemplate<char> writer(plain, sizeof(plain));
        LDebugGetMachineDataForBugReport(writer);
    }
    LFixedLengthStringWriterTemplate<char> encoded(out, LDEBUG_BUGREPORT_DATA_SIZE);
    EncodeInto(encoded, plain);
}

void LRDFaultGetLatest(char* out)
{
    out[0] = 0;
    char time[LSTR];
    LUserSettingGetString("RDF", "Time", "", time);
    if (LTextToInt64Saturated(time) == 0)
        return;
    char id[LSTR];
    char thread[LSTR];
    LUserSettingGetString("RDF", "ID", "", id);
    LUserSettingGetString("RDF", "Thread", "", thread);
    char inner[LSTR];
    {
        LFixedLengthStringWriterTemplate<char> writer(inner, sizeof(inner));
        writer.Add("id=");
        EncodeInto(writer, id);
        writer.Add("&th=");
        EncodeInto(writer, thread);
        writer.Add("&cs=");
    }
    LFixedLengthStringWriterTemplate<char> writer(out, LSTR);
    EncodeInto(writer, inner);
}

bool LDebugStringMatchTimeHHCMMCSSDMMM(const char* t)
{
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!t)
        return false;
    for (int i = 0; i < 10; i++)
        if (!t[i])
            return false;
    if (!digit(t[0]) || !digit(t[1]) || t[2] != ':' || !digit(t[3]) || !digit(t[4]) || t[5] != ':' ||
        !digit(t[6]) || !digit(t[7]) || t[8] != '.' || !digit(t[9]))
        return false;
    if (!t[10])
        return true;
    if (!digit(t[10]))
        return false;
    return !t[11] || digit(t[11]);
}
