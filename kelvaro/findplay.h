#pragma once
// The recorder's recordings browser: the browser over the recorder's own row policy
// (WAV and MP3 recordings with their length, format, creation date, size and place), with the
// recorder's toolbar and shortcuts, and a play-device choice that never offers back the
// recorder's own virtual output device. The main window opens it modally (CmFindPlay).

#include "kitbase/mac/lcocoamenu.h"
#include "kitbase/mac/lkey.h"
#include "kitbase/mac/ltoolbar.h"
#include "kitbase/snd/lfindplaydlg.h"

// Posted to the main window when a backup of recordings has completed.
#define LFINDPLAY_MSG_BACKEDUP 7890

// The row policy of the recordings list.
class FAPData {
public:
    // The list's columns, ended by a row without a title.
    static const LVColDynamicGlobal* GetColumns();
    // ".wav", ".mp3", then null.
    static const char* const* GetSupportedExtensions();
    // Builds the row of the file of the folder and adds it when it passes the criteria; the new
    // row, or -1 when the file was filtered out.
    static int AddItemToList(LWindow& window, int list, const char* folder, const char* file,
                             LFAPSearchCriteria& criteria);
    // The folder joined with the row's name and extension when that file exists, else
    // "Error en ruta de acceso" (path holds LSTR bytes).
    static void GetAudioFilePath(LWindow& window, int list, int row, const char* folder, char* path);
    // The length column's text of a length in milliseconds ("1:02:03"), the size column's of a
    // size in bytes ("1.500"); text holds LSTR bytes.
    static void FormatDuration(int64_t milliseconds, char* text);
    static void FormatSize(uint64_t bytes, char* text);
};

// The browser's shortcuts, shared with its toolbar.
extern const LKeyToCommandMap keyCommand[];
extern const size_t keyCommandCount;
// The recorder's toolbar of the browser.
extern const LToolBar::ToolBarItem findPlayToolBar[];
extern const int findPlayToolBarCount;
// The recorder's menu of the browser: its title row, then the rows of the right-click menu.
extern const LMenuItem findRecordingsMenu[26];

class KelvaroFindPlayDlg : public LFindPlayDlg<FAPData> {
public:
    void InitDialog() override;
    bool CmOk() override { return false; }
    void Command(int command, int detail) override;
    void EvPlayDeviceChanged() override;
    // The right-click menu of the list, enabled for the rows selected now.
    void TrackRecordingsMenuCore() override;
    // Selects the device in the device list, unless it is the recorder's own virtual device:
    // then says so and selects the recorder's output device instead.
    void CheckPlayDevice(LSoundPlayDevice device);

    // Handing the selected recordings on (findplaycompanions.cpp). Burn: asks for the kind of
    // disc, stages a list of the recordings and an index page in a private folder and waits for
    // the burner. Convert: the converter with every selected path. Transcribe: the transcription
    // program once per selected recording. Back up: the backup dialog, then the backup job.
    void CmLaunchDiscora() override;
    void CmConvert() override;
    void CmTranscribe() override;
    void CmBackup() override;
    // Writes the burn's index page (a new file) for the rows of the list, in the list's order;
    // false when it could not be written.
    bool CreateIndexHtml(const char* path, const LList<LFAPListItem>& rows) const;
};
