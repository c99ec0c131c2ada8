/*
 * Opens recordings by file extension, measures their length, and tests them against the browser's
 * search criteria. The three tests are independent, and a test whose option is off lets the
 * recording through. An unknown extension or a null path yields an error source rather than a null
 * result.
 */
#include "kitbase/snd/lfapdata.h"

#include <strings.h>

#include <cmath>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/snd/lgsmfile.h"
#include "kitbase/snd/lmp3source.h"
#include "kitbase/snd/lsoundtime.h"
#include "kitbase/snd/lwavefile.h"

namespace {

// From the last dot of the last path component, dot included; empty when there is none.
const char* ExtensionOf(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p; p++)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    // Searching from the last component keeps a dot in a folder name out of it: "a.b/c" has no
    // extension.
    const char* dot = strrchr(name, '.');
    return dot ? dot : "";
}

} // namespace

bool LFAPSearchCriteria::TestDuration(int64_t milliseconds) const
{
    // Whole seconds are compared, so 5999 ms counts as 5 and still passes a limit of at most 5
    // seconds.
    const int64_t seconds = (int64_t)std::floor((double)milliseconds / 1000.0);
    switch (iDurationMode) {
    case 1:
        return seconds <= iDurationSeconds;
    case 2:
        return seconds >= iDurationSeconds;
    default:
        return true;
    }
}

bool LFAPSearchCriteria::TestDate(int64_t created) const
{
    return !bDateRange || (tFrom <= created && created <= tTo);
}

bool LFAPSearchCriteria::TestText(const char* const columns[6])
{
    if (!bFindText || !szFindText[0])
        return true;
    // Both sides are capitalised to ignore case. The search text is changed in place, which is why
    // this test is not const.
    strupr(szFindText);
    if (iFindColumn < 0 || iFindColumn > 5)
        return true;
    char text[LSTR];
    tstrlcpy(text, columns[iFindColumn] ? columns[iFindColumn] : "", sizeof text);
    strupr(text);
    return strstr(text, szFindText) != nullptr;
}

LSoundSource LFAPOpenSource(const char* path)
{
    if (!path)
        return LSoundSource::ErrorSource(LSOUNDSOURCE_ERROR_FILE);
    // Recordings whose extension is written in capitals are recordings too.
    const char* extension = ExtensionOf(path);
    if (strcasecmp(extension, ".wav") == 0)
        return LWaveFile::OpenSource(path);
    if (strcasecmp(extension, ".mp3") == 0)
        return LMP3File::OpenSource(path, false);
    if (strcasecmp(extension, ".gsm") == 0)
        return LGSMFile::OpenSource(path);
    return LSoundSource::ErrorSource(LSOUNDSOURCE_ERROR_UNSUPPORTED);
}

namespace {

int64_t LengthMs(sampleposition_t endSample, samplerate_t sampleRate)
{
    LSoundTime time;
    time.SetSamples(endSample, sampleRate);
    return time.GetMilliseconds();
}

} // namespace

int64_t LFAPSourceLengthMs(const LSoundSource& source)
{
    return LengthMs(source.GetEndSample(), source.GetSampleRate());
}

int64_t LFAPRecordingLengthMs(const char* path)
{
    // An MP3 is measured through ReadLength without opening a sound source; the other formats are
    // opened first. The null check must precede ExtensionOf, which dereferences its argument.
    if (path && strcasecmp(ExtensionOf(path), ".mp3") == 0) {
        sampleposition_t endSample = 0;
        samplerate_t sampleRate = 0;
        LMP3File::ReadLength(path, endSample, sampleRate);
        return LengthMs(endSample, sampleRate);
    }
    return LFAPSourceLengthMs(LFAPOpenSource(path));
}
