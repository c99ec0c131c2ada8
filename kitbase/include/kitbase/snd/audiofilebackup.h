#pragma once
// Backing recordings up in a small format, into a folder or onto a data disc through the disc
// burner "Discora", and the dialog that chooses where and how ("Copia de seguridad de audio").
//
// The choices live in the settings section "Backup": "CompressCD" (a value starting with "0", or
// none: a folder; anything else: a disc), "CompressFolder" (the folder) and "Compression" (the
// format, an index of LBackupFormat; none: WAV with GSM 6.10). Each run stages its work in a
// private folder of its own under the user's cache folder (mode 0700), removed when the run ends:
// the copies being read, and for a disc the outputs, "index.html" and "iso.txt" handed to the
// burner, which the run waits for.

#include <string>

#include "kitbase/gen/llist.h"
#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/ltypes.h"
#include "kitbase/mac/ldialog.h"

// The output formats (the "Compression" values).
enum : int {
    kBackupFormatGSM = 0,
    kBackupFormatMP3At8 = 1,
    kBackupFormatMP3At16 = 2,
    kBackupFormatWaveGSM = 3,
};

// One file to back up.
class LBackupItem : public LListable {
public:
    LBackupItem() = default;
    explicit LBackupItem(const char* fullPath);

    // The full path (UTF-8).
    char path[LSTR] = "";
};

// The backup job's record: the files, backed up from the head of the list.
class LCompressFile {
public:
    LCompressFile() = default;

    // When set, a folder backup asks over this view before it overwrites a file of an earlier
    // backup; null: such files are overwritten.
    LWindowHandle pOwnerView = nullptr;
    LList<LBackupItem> items;

    // Writes the disc's index page for the items at path (a new private file); false when it
    // could not be written.
    static bool CreateIndexHtml(const char* path, LList<LBackupItem>& items);
};

// The backup. LPROCESS_FAILED with the reason given to SetError; a stop (also "Cancelar" in the
// overwrite question) is LPROCESS_STOPPED. Outputs written before a failure stay.
lprresult_t Process(LProcessInterface& p, LCompressFile& job);

// The output's file name for a recording's file name in a format: the extension replaced by
// the format's (".gsm", ".mp3", ".wav"), or appended to a name without one. Empty for an index
// outside the formats.
std::string LBackupOutputName(const char* fileName, int format);

class LAudioFileBackup : public LDialog {
public:
    // Runs the dialog modally over the parent; true when it closed with "Copiar".
    bool Open(LWindowHandle parent);

    // The choices from the settings.
    void InitDialog() override;
    // Warns once, checks the MP3 encoder, stores the choices; false keeps the dialog open.
    bool CmOk() override;
    // The folder's field and button only with the folder choice.
    void EnableControls() override;
    // "Predeterminados" and "...".
    void Command(int id, int detail) override;
    void CmHelp() override;

    void CmRestoreDefaults();
    void CmBrowseFolder();
};

// "Copia de seguridad de audio" over the parent; true when the person chose "Copiar" (the
// settings hold the choices then).
bool LOpenAudioFileBackup(LWindowHandle parent);
