// The cut-list record on any bytes, in both forms: restored, its length counted, saved again and
// restored again, and walked by a source's seeks. Nothing may fault, overflow or leak; a record
// that restores saves to one that restores.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzzinput.h"
#include "kitbase/snd/lcutlistaudio.h"
#include "kitbase/snd/lcutlistsource.h"
#include "kitbase/snd/lsoundcache.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The record's own failures are error lines by design: only faults stop the run here.
    FuzzTraceErrorsOnly(false);
    char folder[] = "/tmp/fuzzcutlistXXXXXX";
    if (mkdtemp(folder))
        gLSoundCache.WorkingFolderSet(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LDebugQuietInformation quiet;
    FuzzChoices choices(data, size, 12);
    const bool share = choices.Next() & 1;
    FuzzFile file(data, size);
    if (file.Descriptor() < 0)
        return 0;
    LCutListAudio list;
    if (!list.Restore(LReadFileRef(file.Descriptor()), share))
        return 0;
    const sampleposition_t end = list.GetEndSample();
    if (end < 0)
        abort();
    // Saved and restored again: the same length.
    int saved = memfd_create("saved", MFD_CLOEXEC);
    if (saved < 0)
        return 0;
    list.SaveForRestore(LWriteFileRef(saved), share);
    lseek(saved, 0, SEEK_SET);
    LCutListAudio again;
    if (!again.Restore(LReadFileRef(saved), share) || again.GetEndSample() != end)
        abort();
    close(saved);
    if (list.GetChannels() >= 1 && list.GetChannels() <= 8 && list.GetSampleRate() > 0) {
        LCutListAudioSource source(list);
        for (int i = 0; i < 4; i++) {
            const uint32_t c = choices.Next();
            const sampleposition_t target = (c & 1) ? (sampleposition_t)(c >> 1) : end - (sampleposition_t)(c >> 1);
            source.Seek(target);
            (void)source.GetPositionSample();
        }
    }
    return 0;
}
