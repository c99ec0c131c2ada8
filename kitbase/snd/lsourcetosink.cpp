/*
 * Copies a source into a sink up to the source's end, as a job that reports progress and can be
 * stopped. It checks both ends, converts the source to the sink's rate and channels, limits its
 * peaks, optionally mixes in a cross-fade, and then alternates between filling up to ten blocks
 * and writing them. A stop that comes while blocks are being read leaves that round unwritten.
 */
#include "kitbase/snd/lsourcetosink.h"

#include "kitbase/snd/lconvchannels.h"
#include "kitbase/snd/lcrossmix.h"
#include "kitbase/snd/lpeaklimit.h"

namespace {

const int kBlocks = 10;

lprresult_t Stopped()
{
    LDebug::Log("Process(LPRSourceToSink) Interface.IsToStop", false);
    return LPROCESS_STOPPED;
}

} // namespace

lprresult_t Process(LProcessInterface& p, LPRSourceToSink& job)
{
    LDebug::Log("Process(LPRSourceToSink)", false);
    p.SetStatus(job.szStatus, 0);
    p.SetStatus("Espere...", 1);
    p.SetProgress(0);
    // These are local handles: assigning a new object to source below leaves the handle in
    // job.lssSource as it was.
    LSoundSource source = job.lssSource;
    LSoundSink sink = job.lsnkSink;
    if (p.IsToStop())
        return Stopped();
    if (source.GetErrorCode() != 0) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "%s %d", "Error opening the source. Error code: ",
                                   (int)source.GetErrorCode());
        return LPROCESS_FAILED;
    }
    if (sink.Error()) {
        LDebug::Log("LPRSourceToSink::Process Sink Error", true);
        return LPROCESS_FAILED;
    }
    LSPConvertSourceRateChannels(sink.GetSampleRate(), sink.GetChannels(), source);
    source = LSPPeakLimit(0x7FFF0).OpenSource(source);

    // Measured after the conversion, so the count is in frames at the sink's rate.
    const samplecount_t total = source.GetEndSample() - source.GetPositionSample();
    if (job.bCrossFade) {
        samplerate_t rate = source.GetSampleRate();
        // A tenth of a second or a tenth of the length, whichever is shorter: 20,000 frames at
        // 44100 give 2000, not 4410.
        samplecount_t fade = rate < 20 ? 1 : (rate / 10 < total / 10 ? rate / 10 : total / 10);
        source = LSoundSource(new LSRCCrossMix(job.lssCrossFade, source, fade));
    }

    const chancount_t ch = source.GetChannels();
    int blocks = kBlocks;
    LArray<sample_t> buffer;
    buffer.SetArrayCapacityLarge((size_t)kBlocks * LS_MAXAUDBUF * ch);
    if (!buffer.IsValid()) {
        LDebug::Log("Process(LPRSourceToSink) allocation of arBuffer failed! Falling back on a smaller buffer size.", true);
        // One block still works, because the loops below follow blocks and not kBlocks; it just
        // alternates more often.
        blocks = 1;
        buffer.SetArraySize((size_t)LS_MAXAUDBUF * ch);
    }
    samplecount_t sizes[kBlocks];
    samplecount_t remaining = total;
    double progress = 0;
    while (remaining > 0) {
        if (p.IsToStop())
            return Stopped();
        int used = 0;
        for (; used < blocks && remaining > 0; used++) {
            samplecount_t n = remaining < LS_MAXAUDBUF ? remaining : LS_MAXAUDBUF;
            source.Read(buffer.p + (size_t)used * LS_MAXAUDBUF * ch, n);
            sizes[used] = n;
            remaining -= n;
            if (p.IsToStop())
                return Stopped();
        }
        for (int k = 0; k < used; k++) {
            sink.Write(buffer.p + (size_t)k * LS_MAXAUDBUF * ch, sizes[k]);
            if (p.IsToStop())
                return Stopped();
            if (sink.Error())
                return LPROCESS_FAILED;
        }
        // The share reported is that of the rounds before this one, so the first report is 0.
        p.SetProgress(progress);
        progress += (double)(blocks * LS_MAXAUDBUF) / (double)total;
    }
    LDebug::Log("Process(~LPRSourceToSink)", false);
    return LPROCESS_COMPLETE;
}
