#pragma once
// Audio into cut lists. LCutListAudioSink records what is written to it into a new cache item
// (".aud", ".grf" and, when all went well, ".audinfo") and, when it goes, makes that item the only
// segment of its target list: the list does not see the audio while the sink is held. The load
// job copies a whole source into a new item and makes it the single segment of a list.

#include "kitbase/gen/larray.h"
#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/snd/lcutlistaudio.h"
#include "kitbase/snd/lsoundcachesink.h"
#include "kitbase/snd/lsoundsink.h"
#include "kitbase/snd/lsoundsource.h"

class LCutListAudioSink : public LSoundSinkBase {
public:
    // text is not used. When the item's files cannot be made the error bit is set; writes are
    // then taken and not stored, and the segment is still published when the sink goes.
    LCutListAudioSink(LCutListAudio* target, int rate, unsigned char channels, const char* text);
    ~LCutListAudioSink() override;

    // A write that fails sets the error bit (with the system's error); nothing more is stored
    // after it, and the item gets no ".audinfo", so it is never taken for complete.
    void Write(const sample_t* data, samplecount_t frames) override;
    // Later writes start at pos; the summary frame after a seek covers only what follows it.
    void Seek(sampleposition_t pos) override;

    sndcacheitemhandle_t GetItem() const { return segment->GetItem(); }
    // Frames gathered into the current summary frame.
    int64_t GetGrfIndex() const { return idxGrf; }

private:
    void WriteGrfFrame();
    bool WriteAll(int fd, const void* data, size_t size);

    LCutListAudio* pTarget;
    LCutListSegment* segment;
    int audFile = -1;
    int grfFile = -1;
    int64_t idxGrf = 0;
    LArray<int32_t> grfMax;
    LArray<int32_t> grfMin;
    int64_t iBytesPerFrame;
};

// The load job's data.
class LCutListAudioLoadSource {
public:
    LCutListAudioLoadSource(const char* status, LCutListAudio* list, const LSoundSource& source);

    const char* szStatus;
    LCutListAudio* pCLA;
    LSoundSource lssSource;
};

// Copies the whole source into a new cache item and makes it the single segment of the list.
// A result other than complete leaves the list untouched.
lprresult_t Process(LProcessInterface& p, LCutListAudioLoadSource& data);

// Trace lines of a change to cut lists.
void LAudioCutListSignalChange(unsigned int kinds);
