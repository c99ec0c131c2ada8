// The WAV, AIFF and GSM readers on any bytes, as the recordings browser and a player open a file:
// opened by each reader, its length asked, read and sought. Nothing may fault, hang, or write an
// error line of the trace: what is wrong with a file is the file's, said in plain lines.
#include <cstdint>

#include "fuzzinput.h"
#include "fuzzsource.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/snd/laiffile.h"
#include "kitbase/snd/lgsmfile.h"
#include "kitbase/snd/lwavefile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzTraceErrorsOnly();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LDebugQuietInformation quiet;
    FuzzChoices choices(data, size, 28);
    const uint32_t which = choices.Next() % 3;
    FuzzFile file(data, size);
    if (file.Descriptor() < 0)
        return 0;
    LSoundSource source = which == 0   ? LWaveFile::OpenSource(file.Path().c_str())
                          : which == 1 ? LAifFile::OpenSource(file.Path().c_str())
                                       : LGSMFile::OpenSource(file.Path().c_str());
    FuzzExerciseSource(source, choices);
    return 0;
}
