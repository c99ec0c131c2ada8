// The dictation-file reader on any bytes, with and without a key, then the source its audio
// blocks make, read a little. Nothing may fault, hang or write an error line of the trace: what is
// wrong with a file is the file's, said in plain lines and in the job's error text.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzzinput.h"
#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/snd/dct.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzTraceErrorsOnly();
    // The deciphered audio goes into the temporary folder: one of the run's own.
    char folder[] = "/tmp/fuzzdctXXXXXX";
    if (mkdtemp(folder)) {
        setenv("TMPDIR", folder, 1);
        setenv("XDG_CACHE_HOME", folder, 1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LDebugQuietInformation quiet;
    FuzzChoices choices(data, size, 1);
    const bool keyed = choices.Next() >> 31;
    FuzzFile file(data, size);
    if (file.Descriptor() < 0)
        return 0;
    LProcessInterfaceVoid job;
    LDCTMetaDataRead meta;
    LList<LDCTAudioData> audio;
    LProcessDCTRead read(file.Path().c_str(), keyed ? "secretkey" : "", &meta, &audio);
    if (Process(job, read) != LPROCESS_COMPLETE || !audio.pHead)
        return 0;
    LSoundSource source = LDCTSoundSource::Open(job, audio);
    if (source.Error())
        return 0;
    static std::vector<sample_t> buffer;
    buffer.resize((size_t)4096 * source.GetChannels());
    source.Read(buffer.data(), 4096);
    source.Seek(source.GetEndSample() / 2);
    source.Read(buffer.data(), 4096);
    return 0;
}
