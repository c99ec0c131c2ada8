/*
 * Drives an opened source through six rounds of an optional seek and a read, all steered by the
 * choices, so the same input repeats the same calls.
 */
#include "fuzzsource.h"

#include <cstdlib>
#include <vector>

void FuzzExerciseSource(LSoundSource& source, FuzzChoices& choices)
{
    if (source.Error())
        return;
    if (source.GetChannels() < 1 || source.GetSampleRate() < 1)
        abort();
    static std::vector<sample_t> buffer;
    buffer.resize((size_t)LS_MAXAUDBUF * source.GetChannels());
    const sampleposition_t end = source.GetEndSample();
    for (int step = 0; step < 6; step++) {
        const uint32_t c = choices.Next();
        const sampleposition_t span = end > 0 ? end : 1;
        sampleposition_t target;
        switch (c & 3) {
        // With an end of 10000 the targets run from -2000 to 12999.
        case 0: target = (sampleposition_t)((c >> 2) % (uint64_t)(span + 5000)) - 2000; break;
        case 1: target = end - 1; break;
        case 2: target = end + (c >> 20); break;
        default: target = source.GetPositionSample(); break;
        }
        if ((c >> 30) & 1)
            source.Seek(target);
        // From 1 to LS_MAXAUDBUF frames, which the buffer holds for every channel.
        const samplecount_t frames = 1 + (samplecount_t)((c >> 8) % LS_MAXAUDBUF);
        source.Read(buffer.data(), frames);
    }
}
