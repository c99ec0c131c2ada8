#include "recordingsfolder.h"

#include <cstdio>

#include "kitbase/gen/lfile.h"
#include "kitbase/mac/lstandardfolders.h"
#include "kitbase/mac/lusersettings.h"

void GetKelvaroRecordingsFolder(char* out)
{
    char folder[LSTR];
    LUserSettingGetString("Settings", "RecordingsFolder", "", folder);
    if (!folder[0]) {
        char music[LSTR];
        GetUserSpecialFolder(music, LSTANDARDFOLDER_MUSIC, "Music");
        if (!LFile::_MakeFilePath(folder, music, "Kelvaro", ""))
            folder[0] = 0;
    }
    snprintf(out, LSTR, "%s", folder);
    if (out[0] && !LFile::IsFolder(out))
        LFile::CreateFolder(out, 0777);
}
