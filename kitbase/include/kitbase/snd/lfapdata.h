#pragma once
// What the recordings browser knows of one recording without a window: a row of its list (the
// path and the row), the filter one scan applies, and the recording opened as a source to read
// its length. Opening only reads the file: listing never changes a recording.

#include <cstdint>
#include <ctime>

#include "kitbase/gen/llist.h"
#include "kitbase/gen/ltypes.h"
#include "kitbase/snd/lsoundsource.h"

// A row of the recordings list.
class LFAPListItem : public LListable {
public:
    // The recording's full path (up to 259 characters).
    char szPath[LSTR] = "";
    int iRow = -1;
};

// The filter of one scan. Every test passes while its switch is off; the scan runs them in the
// order duration, date, text.
struct LFAPSearchCriteria {
    bool bDateRange = false;
    // The first and the last second of the range.
    int64_t tFrom = 0;
    int64_t tTo = 0;
    bool bFindText = false;
    // 0 name, 1 duration text, 2 extension, 3 date text, 4 size text, 5 full path.
    int iFindColumn = 0;
    char szFindText[LSTR] = "";
    // 0 any length, 1 at most, 2 at least iDurationSeconds.
    int iDurationMode = 0;
    int iDurationSeconds = 0;

    // The recording's length in milliseconds, compared in whole seconds.
    bool TestDuration(int64_t milliseconds) const;
    bool TestDate(int64_t created) const;
    // The texts of the six columns of the row being built. Upper-cases szFindText in place.
    bool TestText(const char* const columns[6]);
};

// The recording at the path as a source: the opener of its extension (".wav", ".mp3", ".gsm",
// compared without regard to case), else an error source (11,025 Hz, mono, length 0). A file an
// opener cannot read gives that opener's error source.
LSoundSource LFAPOpenSource(const char* path);
// A source's length in milliseconds (0 for a source without a rate).
int64_t LFAPSourceLengthMs(const LSoundSource& source);
// The length in milliseconds of the recording at the path, as LFAPSourceLengthMs of
// LFAPOpenSource(path) gives it, read without decoding audio: an MP3 file's from its opening
// frames (LMP3File::ReadLength), the others' from their opener, which reads their header only.
int64_t LFAPRecordingLengthMs(const char* path);

// The application's hold on one opened recording.
template <class Criteria>
class LFAPAppDefault {
public:
    void OpenSource(const char* path) { source = LFAPOpenSource(path); }

    LSoundSource source;
};
