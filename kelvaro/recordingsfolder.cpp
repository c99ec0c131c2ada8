#include "recordingsfolder.h"

#include <cstdio>

#include "kitbase/gen/lfile.h"
#include "kitbase/mac/lusersettings.h"

void GetKelvaroRecordingsFolder(char* out)
{
    char folder[LSTR];
    LUserSettingGetString("Settings", "RecordingsFolder", "", folder);
    if (!folder[0]) {
        char music[LSTR];
        LFile::GetUserMusicFolder(music);
        if (!LFile::_MakeFilePath(folder, music, "Kelvaro", ""))
            folder[0] = 0;
    }
    snprintf(out, LSTR, "%s", folder);
    // Only the last level; an existing folder is only traced. A folder that cannot be made is
    // no program error: the engine cannot open its file there, and the window says so.
    int error = 0;
    if (out[0])
        LFile::CreateFolder(out, 0777, error);
}
