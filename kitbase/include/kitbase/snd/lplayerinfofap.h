#pragma once
// What the recordings browser's player plays: the recording at a path, opened positioned at the
// offset stored for that same recording and, when the browser's play speed is not near normal,
// through the speed change (slowed or sped up without changing its pitch; a recording above
// 22,050 Hz is brought down to 22,050 Hz first, which halves the speed change's work). The player
// opens it for what it plays and for the waveform, so the waveform shows the sound as played.
//
// The settings of section "FindPlay": "CurrentSpeed" (percent, empty: 100), and "PlayOffset"
// (milliseconds) with "PlayOffsetPath", the recording the offset was taken from: an offset
// stored for one recording never moves the start of another.

#include <cstdint>
#include <cstdio>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/ltypes.h"
#include "kitbase/gui/lplayerbasedlg.h"
#include "kitbase/snd/lconvertrate.h"
#include "kitbase/snd/lfapdata.h"
#include "kitbase/snd/lphasevoc.h"

// Speeds within this range (percent) play unchanged.
constexpr int kPlayerInfoFAPNormalLow = 93;
constexpr int kPlayerInfoFAPNormalHigh = 110;
// The rate a faster recording is brought down to before its speed changes.
constexpr samplerate_t kPlayerInfoFAPSpeedRate = 22050;

// "CurrentSpeed" as a number; 100 when empty.
int LPlayerInfoFAPCurrentSpeed();
// "CurrentSpeed" is empty or a speed that plays unchanged.
bool LPlayerInfoFAPIsNormalSpeed();
// The stored offset when it was taken from the recording at path; otherwise 0.
int64_t LPlayerInfoFAPOffsetFor(const char* path);
// Stores where the recording at path is to go on playing.
void LPlayerInfoFAPStoreOffset(const char* path, int64_t milliseconds);
// Forgets the stored offset.
void LPlayerInfoFAPClearOffset();

template <class T>
class LPlayerInfoFAP : public LPlayerBaseInfo {
public:
    LPlayerInfoFAP() { options = 1; }

    void OpenSource(LSoundSource& source) override
    {
        LDebug::Log("LPlayerInfoFAP<T>::OpenSource: ", szPath, false);
        source = OpenAtOffset(true);
        if (LPlayerInfoFAPIsNormalSpeed())
            return;
        const int speed = LPlayerInfoFAPCurrentSpeed();
        // The offset is a place in the recording: taken again once the speed change is in.
        const sampleposition_t at = source.GetPositionSample();
        const samplerate_t rate = source.GetSampleRate();
        if (rate > kPlayerInfoFAPSpeedRate) {
            LSPConvertRate convert(kPlayerInfoFAPSpeedRate);
            source = convert.OpenSource(source);
        }
        LSPPhaseVoc speedChange;
        speedChange.ratio = speed / 100.0;
        source = speedChange.OpenSource(source);
        if (at > 0 && rate > 0)
            source.Seek(LPlayerBaseDlg::MsToSamples(LPlayerBaseDlg::SamplesToMs(at, rate), source.GetSampleRate()));
    }

    int PlaySpeed() override { return LPlayerInfoFAPIsNormalSpeed() ? 100 : LPlayerInfoFAPCurrentSpeed(); }

    // The recording at the offset without a speed change; the speed it would be played at is
    // CurrentSpeed() (the interface hands back nothing).
    void OpenSourceNormalSpeed(LSoundSource& source) override
    {
        LDebug::Log("LPlayerInfoFAP<T>::OpenSourceNormalSpeed: ", szPath, false);
        source = OpenAtOffset(false);
    }
    static int CurrentSpeed() { return LPlayerInfoFAPCurrentSpeed(); }

    // The full path of the recording to play.
    char szPath[LSTR] = "";

private:
    LSoundSource OpenAtOffset(bool traceTime)
    {
        LFAPAppDefault<LFAPSearchCriteria> recording;
        recording.OpenSource(szPath);
        LSoundSource source = recording.source;
        const int64_t offset = LPlayerInfoFAPOffsetFor(szPath);
        if (offset > 0)
            source.Seek(LPlayerBaseDlg::MsToSamples(offset, source.GetSampleRate()));
        if (traceTime)
            LTRACEF("LPlayerInfoFAP<T>::OpenSource:  Time %ld", (long)offset);
        return source;
    }
};
