// The dictation reader's self test: a cancel notice, plain files of versions 0, 1 and 3 (the last
// with attachments) and an enciphered file of version 2, read without and with its key.
#include <cstdio>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lunittest.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/snd/dct.h"

// The key the enciphered test file is made with: a test setting, so that no key is fixed in the
// program, with the value the test files have always used as its default.
#define LUNITTEST_DCT_KEY_ITEM "DCTKey"
#define LUNITTEST_DCT_KEY_DEFAULT "dictation"

namespace {

// The creator the test files name.
const char* const kCreatorName = "Dictation Tester";
const char* const kCreatorEmail = "tester@example.com";
const char* const kCreatorCompany = "Example Transcriptions";
// Line breaks as the reader stores them.
const char* const kNotes = "First line of notes.\nSecond line of notes.\nThird line of notes.";

// What one test file should turn out to hold. bEnciphered also makes RunTest read the file twice,
// first without the key and then with it.
struct LDCTTestFile {
    const char* szFile;
    uint16_t uVersion;
    bool bEnciphered;
    unsigned nAttachments;
};

// The names repeat the expected values: v3-e0-c2-a3 is version 3, not enciphered, with two
// channels and three attachments. The two channels have no field here because ValidateAudio
// expects them of each file in the table.
const LDCTTestFile kFiles[] = {
    {"v0-e0-c2-a0.dct", 0, false, 0},
    {"v1-e0-c2-a0.dct", 1, false, 0},
    {"v2-e1-c2-a0.dct", 2, true, 0},
    {"v3-e0-c2-a3.dct", 3, false, 3},
};

} // namespace

// Takes each file through Read, ValidateMetaData and ValidateAudio. Faults are reported on p and
// the checks mostly carry on, so one run can show several of them.
class LUnitTestDCT : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "LUnitTestDCT"; }

    void RunTest(LUTInterface& p) override
    {
        LDebug::Log("LUnitTestDCT::RunTest", false);
        p.SetStatus("Running LUnitTestDCT", 0);
        char folder[LSTR];
        GetTestDirectorySubFolder(folder, "kitbase", "snd", "dct");
        // Missing test data counts as an error, so the test cannot pass without having read
        // anything.
        if (!LFile::IsFolder(folder)) {
            p.SetErrorF("Test data folder not available: %s\r\nPlease make sure you have checked out the unittesting "
                        "folder from SVN",
                        folder);
            return;
        }
        char key[LSTR];
        LUserSettingGetString(LUNITTEST_DATA_SECTION, LUNITTEST_DCT_KEY_ITEM, LUNITTEST_DCT_KEY_DEFAULT, key);

        // Shared by the reads below; Process resets both at its start, so no file is judged by the
        // values of the one before.
        LDCTMetaDataRead meta;
        LList<LDCTAudioData> audio;
        // The flag is looked at only after a successful read, because Read has already reported a
        // failure. A notice has no audio, so nothing more is checked.
        if (Read(p, folder, "dcan.dct", "", meta, audio) && !meta.bCancelNotice)
            p.SetError("bCancelNotice flag isn't set");

        for (const LDCTTestFile& f : kFiles) {
            if (p.IsToStop())
                return;
            if (f.bEnciphered) {
                // Without a key the job must still complete and say so in Encryption. If even that
                // read fails, the second one with the key is skipped.
                if (!Read(p, folder, f.szFile, "", meta, audio))
                    continue;
                if (meta.Encryption != LDCTENCRYPTION_NOKEY)
                    p.SetError("Invalid result for missing encryption key");
            }
            // Plain files are read with an empty key, which must make no difference to them.
            if (!Read(p, folder, f.szFile, f.bEnciphered ? key : "", meta, audio))
                continue;
            ValidateMetaData(p, f, meta);
            ValidateAudio(p, audio);
        }
    }

private:
    // Runs one reading job and leaves its results in meta and audio. A failure is reported here,
    // so callers just move on when they get false.
    static bool Read(LUTInterface& p, const char* folder, const char* name, const char* key, LDCTMetaDataRead& meta,
                     LList<LDCTAudioData>& audio)
    {
        char path[LSTR];
        LFile::_MakeFilePath(path, folder, name, "");
        p.SetStatusF(1, "Reading %s", name);
        LProcessDCTRead job(path, key, &meta, &audio);
        LProcessInterfaceSubProcess sub(p, 0, 1);
        if (Process(sub, job) != LPROCESS_COMPLETE) {
            p.SetError("Process(LProcessDCTRead) failed");
            return false;
        }
        return true;
    }

    static void ValidateMetaData(LUTInterface& p, const LDCTTestFile& f, const LDCTMetaDataRead& m)
    {
        char name[LSTR];
        LFile::_GetFileNameFromPath(name, f.szFile);
        // An enciphered file has been read again with its key by now, so finding NOKEY here would
        // be a fault.
        if (m.Encryption != (f.bEnciphered ? LDCTENCRYPTION_DECRYPTED : LDCTENCRYPTION_NONE))
            p.SetError("Invalid encryption flag");
        if (m.uFileFormatVersion != f.uVersion)
            p.SetError("Invalid file format version");
        if (m.uCreatorUserID != 111)
            p.SetError("Invalid creator ID");
        if (m.uFileID != 222)
            p.SetError("Invalid file ID");
        // The dictation name stored in each file is derived from its own file name, so renaming a
        // test file makes this check fail.
        if (strcmp(m.szDictationName, name) != 0)
            p.SetError("Invalid dictation name");
        if (m.uPriority != 50)
            p.SetError("Invalid priority");
        if (strcmp(m.szCreatorName, kCreatorName) != 0)
            p.SetError("Invalid creator name");
        if (strcmp(m.szCreatorEmail, kCreatorEmail) != 0)
            p.SetError("Invalid creator email address");
        if (strcmp(m.szCreatorCompany, kCreatorCompany) != 0)
            p.SetError("Invalid creator company");
        if (strcmp(m.szCreatorPhoneFixed, "1111 1111") != 0)
            p.SetError("Invalid creator phone number (fixed)");
        if (strcmp(m.szCreatorPhoneMobile, "2222 2222") != 0)
            p.SetError("Invalid creator phone number (mobile)");
        if (strcmp(m.szCreatorFax, "3333 3333") != 0)
            p.SetError("Invalid creator fax number");
        // The stored lines count from 1: szCreatorAddress[0] must be "Address 1".
        for (int line = 0; line < 4; line++) {
            char expected[16];
            snprintf(expected, sizeof expected, "Address %d", line + 1);
            if (strcmp(m.szCreatorAddress[line], expected) != 0)
                p.SetError("Invalid creator address");
        }
        if (strcmp(m.strNotes.c_str(), kNotes) != 0)
            p.SetError("Invalid notes");

        unsigned count = 0;
        for (const LDCTMetaDataWrite::Attachment* a = m.Attachments.pHead; a;
             a = LList<LDCTMetaDataWrite::Attachment>::NextOf(a)) {
            // Attachments are numbered from 1, and the number fixes the contents: the third is 300
            // bytes, each the digit 3. It is counted before the checks, so a faulty attachment
            // still counts towards the total.
            const unsigned k = ++count;
            if (a->arContent.Size != k * 100) {
                p.SetError("Invalid attachment size");
                continue;
            }
            for (size_t i = 0; i < a->arContent.Size; i++) {
                if (a->arContent[i] != (uint8_t)('0' + k % 10)) {
                    p.SetError("Invalid attachment contents");
                    // One wrong byte is enough; going on could report the same attachment hundreds
                    // of times.
                    break;
                }
            }
            char expected[LSTR];
            snprintf(expected, sizeof expected, "Attachment %u.txt", k);
            if (strcmp(a->szName, expected) != 0)
                p.SetError("Invalid attachment name");
        }
        // Also catches attachments in the files that should have none.
        if (count != f.nAttachments)
            p.SetError("Invalid number of attachments");
    }

    static void ValidateAudio(LUTInterface& p, const LList<LDCTAudioData>& audio)
    {
        LSoundSource source = LDCTSoundSource::Open(p, audio);
        // Open returns a source even when its blocks could not be written or opened, so the error
        // has to be asked for before the channels mean anything.
        if (source.Error()) {
            p.SetError("LDCTSoundSource::Open() failed");
            return;
        }
        // Either one stereo block or two mono blocks satisfy this.
        if (source.GetChannels() != 2)
            p.SetError("Invalid channel count");
    }
};

static LUnitTestDCT gLUnitTestDCT;
