// The sound cache's item info files (".audinfo") on any bytes, as another version of the program,
// a damaged disk or a cleaner may leave them: the last access, the original file's details and the
// analyser's look-up. Nothing may fault, hang or write an error line of the trace.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzzinput.h"
#include "kitbase/snd/lsoundcache.h"
#include "kitbase/snd/lsoundcacheitemanalyzer.h"

namespace {

const sndcacheitemhandle_t kItem = 5;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzTraceErrorsOnly();
    char folder[] = "/tmp/fuzzcacheinfoXXXXXX";
    if (mkdtemp(folder))
        gLSoundCache.WorkingFolderSet(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LDebugQuietInformation quiet;
    char path[LSTR];
    gLSoundCache.GetInfoFilePath(kItem, path);
    if (!path[0])
        return 0;
    if (FILE* f = fopen(path, "wb")) {
        fwrite(data, 1, size, f);
        fclose(f);
    }
    time_t lastAccess = 0;
    LSoundCacheItemLastAccessTimeGet(path, lastAccess);
    LSoundCacheItemOriginalFileDetails details;
    LSoundCacheItemHasValidOriginalFileDetails(path, details);
    LChunkIdToResultPair pairs[] = {{16, false}, {17, false}, {80, false}, {200, false}};
    LSoundCacheItemAnalyzerChunkExists(kItem, pairs, 4);
    unlink(path);
    return 0;
}
