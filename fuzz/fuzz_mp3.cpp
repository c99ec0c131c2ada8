// The MP3 reader and decoder on any bytes: the header search, the tags at both ends, the
// analysis, decoding, seeking and reading, as a player and the browser's list use them, and as
// the data of a WAV file. Nothing may fault, hang or write an error line of the trace.
#include <cstdint>
#include <string>

#include "fuzzinput.h"
#include "fuzzsource.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/snd/lmp3source.h"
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
    const uint32_t flags = choices.Next();
    if (flags & 4) {
        // The bytes as the data of a WAV file of MP3 (format 85), whose data chunk may end
        // before them: the source reaches no byte past it.
        auto le = [](std::string& s, uint32_t v, int bytes) {
            for (int i = 0; i < bytes; i++)
                s += (char)(v >> (8 * i));
        };
        std::string wav = "RIFF";
        le(wav, (uint32_t)(size + 40), 4);
        wav += "WAVEfmt ";
        le(wav, 16, 4);
        le(wav, 85, 2);
        le(wav, 2, 2);
        le(wav, 44100, 4);
        le(wav, 16000, 4);
        le(wav, 1, 2);
        le(wav, 0, 2);
        wav += "data";
        le(wav, (uint32_t)((flags >> 8) % (size + 1)), 4);
        wav.append((const char*)data, size);
        FuzzFile file((const uint8_t*)wav.data(), wav.size());
        LSoundSource source = LWaveFile::OpenSource(file.Path().c_str());
        FuzzExerciseSource(source, choices);
        return 0;
    }
    FuzzFile file(data, size);
    if (file.Descriptor() < 0)
        return 0;
    {
        sampleposition_t end = 0;
        samplerate_t rate = 0;
        LMP3File::ReadLength(file.Path().c_str(), end, rate);
    }
    LSoundSource source(new LMP3Source(file.Path().c_str(), flags & 1, flags & 2));
    FuzzExerciseSource(source, choices);
    return 0;
}
