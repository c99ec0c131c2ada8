#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kitbase/gen/larray.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lunittest.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/snd/dct.h"
#include "support/audiofiles.h"
#include "support/childprocess.h"
#include "support/damagedfiles.h"
#include "support/dctwriter.h"
#include "support/sanitizer.h"
#include "support/scopedoverride.h"
#include "support/scratchfiles.h"
#include "support/selftest.h"
#include "support/tracecapture.h"

namespace {

// One reading of a file.
struct Reading {
    lprresult_t result = -1;
    CapturingProcessInterface p;
    LDCTMetaDataRead meta;
    LList<LDCTAudioData> audio;
    std::string trace;

    size_t Blocks() const
    {
        size_t n = 0;
        for (const LDCTAudioData* b = audio.pHead; b; b = LList<LDCTAudioData>::NextOf(b))
            n++;
        return n;
    }
    std::vector<std::string> AttachmentNames() const
    {
        std::vector<std::string> names;
        for (const auto* a = meta.Attachments.pHead; a; a = LList<LDCTMetaDataWrite::Attachment>::NextOf(a))
            names.push_back(a->szName);
        return names;
    }
};

std::unique_ptr<Reading> ReadBytes(const std::string& bytes, const std::string& key = "")
{
    const std::string path = ScratchPath("test.dct");
    WriteWholeFile(path, bytes);
    auto r = std::make_unique<Reading>();
    TraceCapture trace;
    LProcessDCTRead job(path.c_str(), key.c_str(), &r->meta, &r->audio);
    r->result = Process(r->p, job);
    r->trace = trace.Text();
    return r;
}

std::unique_ptr<Reading> Read(const DctFile& f, const std::string& key = "") { return ReadBytes(DctBytes(f), key); }

DctFile Plain(uint16_t version = 3)
{
    DctFile f;
    f.version = version;
    f.strings = {"name", "creator", "mail", "company", "fixed", "mobile", "fax", "a1", "a2", "a3", "a4"};
    f.notes = "notes";
    f.audio = {DctWave(8000, 1, 4000)};
    return f;
}

// The temporary folder's entries (the program's temporary folder is the user's cache folder).
std::vector<std::string> TempEntries()
{
    char folder[LSTR];
    LFile::GetTempFolder(folder);
    std::vector<std::string> names;
    if (DIR* d = opendir(folder)) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// Frames of an interleaved channel whose sign changes from one to the next.
int ZeroCrossings(const std::vector<sample_t>& s, int channels, int channel)
{
    int n = 0;
    for (size_t i = (size_t)channels + channel; i < s.size(); i += (size_t)channels)
        n += (s[i - (size_t)channels] < 0) != (s[i] < 0);
    return n;
}

} // namespace

// ---- The header

TEST(DctRead, VersionsAndLengths)
{
    for (uint16_t version : {0, 1, 2, 3}) {
        SCOPED_TRACE(version);
        auto r = Read(Plain(version));
        EXPECT_EQ(r->result, LPROCESS_COMPLETE);
        EXPECT_EQ(r->meta.uFileFormatVersion, version);
        EXPECT_EQ(r->Blocks(), 1u);
    }
    auto r = Read(Plain(4));
    EXPECT_EQ(r->result, LPROCESS_FAILED);
    EXPECT_THAT(r->p.errors, testing::ElementsAre("Versión del formato de archivo DCT no es compatible"));
    EXPECT_THAT(r->trace, testing::HasSubstr("LProcessDCTReadMetaData::ReadHeader  Invalid file format version: 4"));
    for (int error : {-1, 1}) {
        SCOPED_TRACE(error);
        DctFile f = Plain();
        f.lengthError = error;
        r = Read(f);
        EXPECT_EQ(r->result, LPROCESS_FAILED);
        EXPECT_THAT(r->p.errors, testing::ElementsAre("El largo del archivo es inválido"));
        EXPECT_EQ(r->Blocks(), 0u);
    }
    // A file missing altogether.
    LDCTMetaDataRead meta;
    LList<LDCTAudioData> audio;
    LProcessDCTRead job(ScratchPath("missing.dct").c_str(), "", &meta, &audio);
    CapturingProcessInterface p;
    EXPECT_EQ(Process(p, job), LPROCESS_FAILED);
    EXPECT_THAT(p.errors, testing::ElementsAre("Archivo no pudo ser abierto"));
}

TEST(DctRead, CancelNoticeOfEighteenBytes)
{
    DctFile f;
    f.cancelNotice = true;
    const std::string bytes = DctBytes(f);
    ASSERT_EQ(bytes.size(), 18u);
    auto r = ReadBytes(bytes);
    EXPECT_EQ(r->result, LPROCESS_COMPLETE);
    EXPECT_TRUE(r->meta.bCancelNotice);
    EXPECT_EQ(r->meta.uCreatorUserID, 111u);
    EXPECT_EQ(r->meta.uFileID, 222u);
    EXPECT_EQ(r->Blocks(), 0u);
}

// The fields as written, notes with every kind of line break stored as LF, and the attachments'
// names: numbered before version 3, as stored from it.
TEST(DctRead, FieldsNotesAndAttachmentNames)
{
    DctFile f = Plain(2);
    f.notes = std::string("a\r\nb\rc\n\rd");
    f.hasAttachments = true;
    f.attachments = {{"x.txt", "first"}, {"y.doc", std::string(300, 'y')}};
    auto r = Read(f);
    ASSERT_EQ(r->result, LPROCESS_COMPLETE);
    EXPECT_STREQ(r->meta.strNotes.c_str(), "a\nb\nc\nd");
    EXPECT_THAT(r->AttachmentNames(), testing::ElementsAre("Attachment0x.txt", "Attachment1y.doc"));
    EXPECT_EQ(r->meta.Attachments.pHead->arContent.Size, 5u);
    EXPECT_STREQ(r->meta.szDictationName, "name");
    EXPECT_STREQ(r->meta.szCreatorFax, "fax");
    EXPECT_STREQ(r->meta.szCreatorAddress[3], "a4");
    EXPECT_EQ(r->meta.iCreationTime, 1700000000);
    EXPECT_EQ(r->meta.Encryption, LDCTENCRYPTION_NONE);
    f.version = 3;
    EXPECT_THAT(Read(f)->AttachmentNames(), testing::ElementsAre("x.txt", "y.doc"));
    // The longest short string.
    f.strings[1] = std::string(255, 'n');
    EXPECT_EQ(strlen(Read(f)->meta.szCreatorName), 255u);
}

// A name in another encoding (Latin-1 here) is the file's: kept as it is, traced as a plain line
// and never as the program's error.
TEST(DctRead, NameNotInUtf8IsKeptAndTracedNotAsserted)
{
    DctFile f = Plain();
    f.strings[0] = "Grabaci\xF3n";
    auto r = Read(f);
    ASSERT_EQ(r->result, LPROCESS_COMPLETE);
    EXPECT_STREQ(r->meta.szDictationName, "Grabaci\xF3n");
    EXPECT_THAT(r->trace, testing::HasSubstr("the text is not UTF-8"));
    EXPECT_THAT(r->trace, testing::Not(testing::HasSubstr("ASSERTION FAILED")));
}

// ---- Encipherment

TEST(DctRead, KeysAndTheKeyCheck)
{
    DctFile f = Plain(2);
    f.key = "secretkey";
    f.notes = "Thirteen byte";
    ASSERT_EQ(f.notes.size(), 13u);
    f.hasAttachments = true;
    f.attachments = {{"a.txt", "attached"}};

    auto r = Read(f, "secretkey");
    ASSERT_EQ(r->result, LPROCESS_COMPLETE);
    EXPECT_EQ(r->meta.Encryption, LDCTENCRYPTION_DECRYPTED);
    // Stored as 16 bytes, kept as 13.
    EXPECT_STREQ(r->meta.strNotes.c_str(), "Thirteen byte");
    EXPECT_EQ(r->meta.strNotes.GetLength(), 13u);
    // Attachments and audio keep their padding to whole blocks.
    EXPECT_EQ(r->meta.Attachments.pHead->arContent.Size, 8u);
    EXPECT_EQ(memcmp(r->meta.Attachments.pHead->arContent.p, "attached", 8), 0);
    const size_t wave = f.audio[0].size();
    EXPECT_EQ(r->audio.pHead->arData.Size, (wave + 7) / 8 * 8);
    EXPECT_EQ(memcmp(r->audio.pHead->arData.p, f.audio[0].data(), wave), 0);

    // Without a key: only the fixed part, the strings and the priority.
    r = Read(f, "");
    EXPECT_EQ(r->result, LPROCESS_COMPLETE);
    EXPECT_EQ(r->meta.Encryption, LDCTENCRYPTION_NOKEY);
    EXPECT_STREQ(r->meta.szCreatorCompany, "company");
    EXPECT_EQ(r->meta.uPriority, 50);
    EXPECT_TRUE(r->meta.strNotes.IsEmpty());
    EXPECT_EQ(r->meta.Attachments.pHead, nullptr);
    EXPECT_EQ(r->Blocks(), 0u);

    // A key whose bytes sum otherwise.
    r = Read(f, "wrongkey!");
    EXPECT_EQ(r->result, LPROCESS_FAILED);
    EXPECT_EQ(r->meta.Encryption, LDCTENCRYPTION_WRONGKEY);
    EXPECT_THAT(r->p.errors, testing::ElementsAre("la clave de descifrado es incorrecta"));
    // The check is a sum: the same letters in another order pass it.
    r = Read(f, "yeksterce");
    EXPECT_EQ(r->meta.Encryption, LDCTENCRYPTION_DECRYPTED);

    // Flag bit 1 before version 2 is ignored: the file is read as plain.
    DctFile old = Plain(1);
    old.encryptedFlag = true;
    r = Read(old, "secretkey");
    EXPECT_EQ(r->result, LPROCESS_COMPLETE);
    EXPECT_EQ(r->meta.Encryption, LDCTENCRYPTION_NONE);
    EXPECT_STREQ(r->meta.strNotes.c_str(), "notes");
}

// ---- Damaged files

// Every field cut short fails with its own trace line and the read error; nothing is left in the
// records' lists.
TEST(DctRead, FileCutShortInEachField)
{
    DctFile f = Plain(3);
    f.hasAttachments = true;
    f.attachments = {{"a.txt", "attached"}};
    f.audio = {DctWave(8000, 1, 100), DctWave(8000, 1, 100)};
    const std::string whole = DctBytes(f);
    const size_t notes = whole.find("notes");
    const size_t attachment = whole.find("a.txt");
    const size_t audio = attachment + 5 + 4 + 8;
    const struct {
        size_t cut;
        const char* line;
    } cuts[] = {
        {1, "Error reading file format version"},
        {4, "Error reading file length"},
        {8, "Error reading flags"},
        {12, "Error reading creator's user ID"},
        {16, "Error reading file ID"},
        {20, "Error reading creation date/time"},
        {22, "Error reading dictation name"},
        {notes - 5, "Error reading priority"},
        {notes + 2, "Error reading notes"},
        {attachment - 2, "Error reading number of attachments"},
        {attachment + 2, "Error reading attachment name"},
        {attachment + 7, "Error reading attachment size"},
        {attachment + 12, "Error reading attachment data"},
        {audio, "LProcessDCTRead::ReadAudio  Error reading number of audio files"},
        {audio + 3, "LProcessDCTRead::ReadAudio  Error reading audio data size"},
        {audio + 30, "LProcessDCTRead::ReadAudio  Error reading audio data"},
    };
    for (const auto& c : cuts) {
        SCOPED_TRACE(c.line);
        std::string bytes = whole.substr(0, c.cut);
        // The stored length is the cut file's, so that the reading gets to the field.
        if (bytes.size() >= 6)
            bytes.replace(2, 4, Le32((uint32_t)bytes.size()));
        auto r = ReadBytes(bytes);
        EXPECT_EQ(r->result, LPROCESS_FAILED);
        EXPECT_THAT(r->p.errors, testing::ElementsAre("Error en lectura de archivo"));
        EXPECT_THAT(r->trace, testing::HasSubstr(c.line));
        EXPECT_EQ(r->Blocks(), 0u);
    }
}

// A size read from the file that the rest of the file cannot hold is refused before anything is
// allocated; enciphered sizes are rounded up in 64 bits (0xFFFFFFF9 does not wrap to 0).
TEST(DctRead, SizesLargerThanTheFileAreRefusedBeforeAllocating)
{
    static size_t largest;
    largest = 0;
    ScopedOverride<LArrayLargeAllocationTest> watch(gpfnLArrayLargeAllocationTest, [](size_t bytes) {
        largest = std::max(largest, bytes);
        return true;
    });
    DctFile f = Plain(2);
    f.key = "secretkey";
    f.hasAttachments = true;
    f.attachments = {{"a.txt", "attached"}};
    const std::string whole = DctBytes(f);
    // The notes' length follows the last address line and the priority.
    const size_t notes = whole.find("a4") + 3;
    const struct {
        const char* what;
        size_t at;
        uint32_t size;
        const char* line;
    } cases[] = {
        {"notes", notes, 0xFFFFFFF9, "Error reading notes"},
        {"attachment", whole.find("a.txt") + 5, 0xFFFFFFFF, "Error reading attachment data"},
        {"audio", whole.find("a.txt") + 5 + 4 + 8 + 1, 0x7FFFFFF0, "Error reading audio data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = whole;
        bytes.replace(c.at, 4, Le32(c.size));
        auto r = ReadBytes(bytes, "secretkey");
        EXPECT_EQ(r->result, LPROCESS_FAILED);
        EXPECT_THAT(r->trace, testing::HasSubstr(c.line));
        EXPECT_LE(largest, whole.size());
    }
}

// A file of no audio block or of 33 is refused; one of 32 makes a 32-channel source.
TEST(DctRead, AudioBlockCounts)
{
    for (size_t count : {0, 33}) {
        DctFile f = Plain(1);
        f.audio.assign(count, DctWave(8000, 1, 10));
        auto r = Read(f);
        EXPECT_EQ(r->result, LPROCESS_FAILED);
        EXPECT_THAT(r->p.errors, testing::ElementsAre(count ? "El archivo contiene demasiados canales de audio"
                                                            : "El archivo no contiene canales de audio"));
    }
    DctFile f = Plain(1);
    f.audio.assign(32, DctWave(8000, 1, 1000));
    auto r = Read(f);
    ASSERT_EQ(r->result, LPROCESS_COMPLETE);
    CapturingProcessInterface p;
    LSoundSource source = LDCTSoundSource::Open(p, r->audio);
    EXPECT_EQ(source.GetErrorCode(), 0);
    EXPECT_EQ(source.GetChannels(), 32);
    EXPECT_EQ(source.GetEndSample(), 1000);
    std::vector<sample_t> s = ReadSourceFrames(source, 1000, 1000);
    for (int c = 1; c < 32; c++)
        EXPECT_EQ(s[500 * 32 + c], s[500 * 32]);
}

// ---- The source

// Blocks at 8,000 and 11,025 Hz make a 2-channel source at 11,025 Hz in which each plays at its own
// speed: a second of a 500 Hz tone is a second of 500 Hz in both channels.
TEST(DctSource, BlocksOfDifferentRatesPlayAtTheirSpeed)
{
    DctFile f = Plain(3);
    f.audio = {DctWave(8000, 1, 8000, 500), DctWave(11025, 1, 11025, 500)};
    auto r = Read(f);
    ASSERT_EQ(r->result, LPROCESS_COMPLETE);
    CapturingProcessInterface p;
    LSoundSource source = LDCTSoundSource::Open(p, r->audio);
    ASSERT_EQ(source.GetErrorCode(), 0);
    EXPECT_EQ(source.GetSampleRate(), 11025);
    EXPECT_EQ(source.GetChannels(), 2);
    EXPECT_NEAR(source.GetEndSample(), 11025, 10);
    const std::vector<sample_t> s = ReadSourceFrames(source, 11025, 4096);
    // A tone of f Hz crosses zero 2f times a second (unconverted, block 0 would play at 689 Hz).
    EXPECT_NEAR(ZeroCrossings(s, 2, 0), 1000, 10);
    EXPECT_NEAR(ZeroCrossings(s, 2, 1), 1000, 10);
}

// With several blocks each one is a channel: one of two channels is refused, never read into
// room for one.
TEST(DctSource, BlockOfSeveralChannelsInAFileOfSeveralIsRefused)
{
    DctFile f = Plain(3);
    f.audio = {DctWave(8000, 1, 1000), DctWave(8000, 2, 1000)};
    auto r = Read(f);
    ASSERT_EQ(r->result, LPROCESS_COMPLETE);
    CapturingProcessInterface p;
    TraceCapture trace;
    LSoundSource source = LDCTSoundSource::Open(p, r->audio);
    EXPECT_EQ(source.GetErrorCode(), 3);
    EXPECT_TRUE(trace.Contains("LDCTSoundSource::Initialise  Audio file 1 has 2 channels"));
    // Its channels are not set: it reads silence of one.
    EXPECT_EQ(source.GetChannels(), 1);
    EXPECT_EQ(ReadSourceFrames(source, 4096, 4096), std::vector<sample_t>(4096, 0));
    // One block of any channel count is the source.
    DctFile one = Plain(3);
    one.audio = {DctWave(8000, 2, 1000)};
    r = Read(one);
    LSoundSource stereo = LDCTSoundSource::Open(p, r->audio);
    EXPECT_EQ(stereo.GetErrorCode(), 0);
    EXPECT_EQ(stereo.GetChannels(), 2);
}

// The deciphered audio lies in files only the user can read, in a folder only the user can
// enter, while the source lives; none is left afterwards, nor after a failure or a stop.
TEST(DctSource, TemporaryFilesArePrivateAndNoneIsLeft)
{
    DctFile f = Plain(3);
    f.audio = {DctWave(8000, 1, 1000), DctWave(8000, 1, 1000)};
    auto r = Read(f);
    ASSERT_EQ(r->result, LPROCESS_COMPLETE);
    const std::vector<std::string> before = TempEntries();
    {
        CapturingProcessInterface p;
        LSoundSource source = LDCTSoundSource::Open(p, r->audio);
        ASSERT_EQ(source.GetErrorCode(), 0);
        auto* dct = dynamic_cast<LDCTSoundSource*>(source.get());
        ASSERT_EQ(dct->arAudioFiles.Size, 2u);
        for (size_t k = 0; k < 2; k++) {
            const std::string path = dct->arAudioFiles[k].szPath;
            EXPECT_EQ(PathMode(path), 0600u) << path;
            EXPECT_EQ(PathMode(path.substr(0, path.rfind('/'))), 0700u);
        }
        EXPECT_EQ(TempEntries().size(), before.size() + 1);
    }
    EXPECT_EQ(TempEntries(), before);

    // A block that is not a WAV file, a stop request, and a block of several channels.
    DctFile bad = Plain(3);
    bad.audio = {DctWave(8000, 1, 1000), "not a wave file at all"};
    r = Read(bad);
    ASSERT_EQ(r->result, LPROCESS_COMPLETE);
    {
        CapturingProcessInterface p;
        TraceCapture trace;
        LSoundSource source = LDCTSoundSource::Open(p, r->audio);
        EXPECT_EQ(source.GetErrorCode(), 2);
        EXPECT_TRUE(trace.Contains("LDCTSoundSource::Initialise  Sound source open failed"));
        EXPECT_EQ(TempEntries(), before);
    }
    class Stopped : public CapturingProcessInterface {
    public:
        bool IsToStop() override { return true; }
    } stopped;
    r = Read(f);
    LDCTSoundSource* source = new LDCTSoundSource;
    LSoundSource handle(source);
    EXPECT_EQ(source->Initialise(stopped, r->audio), LPROCESS_STOPPED);
    EXPECT_EQ(source->GetErrorCode(), 2);
    EXPECT_EQ(TempEntries(), before);
}

// ---- The self test

TEST(DctSelfTest, PassesOnFilesTheWriterMakes)
{
    const std::string root = MakeScratchFolder("unittesting");
    WriteDctSelfTestFiles(root, "dictation");
    ASSERT_TRUE(LUserSettingSetString(LUNITTEST_DATA_SECTION, LUNITTEST_DATA_ITEM, (root + "/").c_str()));
    EXPECT_THAT(RunRegisteredSelfTest("LUnitTestDCT"), testing::IsEmpty());
    ChildResult program =
        RunProgram({KELVARO_BINARY_DIR "/kelvaro/kelvaro", "-unittest", "LUnitTestDCT", "-unittestnoalerts"});
    EXPECT_EQ(program.ExitCode(), 0) << program.stderrText;

    // The key is a setting: files made under another key need it there.
    WriteDctSelfTestFiles(root, "otherword");
    EXPECT_THAT(RunRegisteredSelfTest("LUnitTestDCT"),
                testing::ElementsAre("la clave de descifrado es incorrecta", "Process(LProcessDCTRead) failed"));
    ASSERT_TRUE(LUserSettingSetString(LUNITTEST_DATA_SECTION, "DCTKey", "otherword"));
    EXPECT_THAT(RunRegisteredSelfTest("LUnitTestDCT"), testing::IsEmpty());

    ASSERT_TRUE(LUserSettingSetString(LUNITTEST_DATA_SECTION, LUNITTEST_DATA_ITEM, "/nonexistent/"));
    EXPECT_THAT(RunRegisteredSelfTest("LUnitTestDCT"),
                testing::ElementsAre("Test data folder not available: /nonexistent/kitbase/snd/dct\r\nPlease make sure "
                                     "you have checked out the unittesting folder from SVN"));
}

// ---- Damaged files

// Dictation files of other programs or of a damaged disk, through the reading job and the source
// as the program opens one: refused with the job's error text or the error source, and a plain
// line that says why; never an error line or an assertion. What can be read is read.
TEST(DctDamaged, RefusedWithPlainLinesOnly)
{
    struct Case {
        const char* name;
        lprresult_t result;
        // The job's error text; for a file read whole, the source's error code.
        const char* error;
        int sourceCode;
        const char* line;
    } cases[] = {
        {"audio-not-wav.dct", LPROCESS_COMPLETE, nullptr, LSOUNDSOURCE_ERROR_INNER,
         "LDCTSoundSource::Initialise  Sound source open failed"},
        {"audio-size-past-the-file.dct", LPROCESS_FAILED, "Error en lectura de archivo", 0,
         "LProcessDCTRead::ReadAudio  Error reading audio data"},
        {"audio-wav-rate-0.dct", LPROCESS_COMPLETE, nullptr, LSOUNDSOURCE_ERROR_INNER,
         "LWaveFile::OpenSource nChannels or nSamplesPerSec is invalid"},
        {"cut-in-the-name.dct", LPROCESS_FAILED, "Error en lectura de archivo", 0,
         "LProcessDCTReadMetaData::ReadHeader  Error reading dictation name"},
        {"format-version-4.dct", LPROCESS_FAILED, "Versión del formato de archivo DCT no es compatible", 0,
         "LProcessDCTReadMetaData::ReadHeader  Invalid file format version: 4"},
        {"name-not-utf8.dct", LPROCESS_COMPLETE, nullptr, 0, "LProcessDCTReadMetaData::ReadString the text is not UTF-8"},
        {"no-audio-block.dct", LPROCESS_FAILED, "El archivo no contiene canales de audio", 0,
         "LProcessDCTRead::ReadAudio  File contains no audio files"},
        {"stored-length-wrong.dct", LPROCESS_FAILED, "El largo del archivo es inválido", 0,
         "LProcessDCTReadMetaData::ReadHeader  Invalid file length"},
        {"thirty-three-audio-blocks.dct", LPROCESS_FAILED, "El archivo contiene demasiados canales de audio", 0,
         "LProcessDCTRead::ReadAudio  File contains too many audio files"},
        {"two-stereo-blocks.dct", LPROCESS_COMPLETE, nullptr, LSOUNDSOURCE_ERROR_FORMAT,
         "LDCTSoundSource::Initialise  Audio file 0 has 2 channels"},
        {"wrong-key-check.dct", LPROCESS_FAILED, "la clave de descifrado es incorrecta", 0,
         "LProcessDCTReadMetaData::ReadHeader  Incorrect decryption key"},
    };
    std::vector<std::string> named;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        named.push_back(c.name);
        auto r = ReadBytes(DamagedFileBytes("dct", c.name), "secretkey");
        EXPECT_EQ(r->result, c.result);
        if (c.error) {
            EXPECT_THAT(r->p.errors, testing::ElementsAre(c.error));
        } else {
            EXPECT_THAT(r->p.errors, testing::ElementsAre());
        }
        std::string text = r->trace;
        if (r->result == LPROCESS_COMPLETE) {
            TraceCapture opening;
            CapturingProcessInterface p;
            LSoundSource source = LDCTSoundSource::Open(p, r->audio);
            EXPECT_EQ(source.GetErrorCode(), c.sourceCode);
            ReadSourceFrames(source, 100);
            text += opening.Text();
            EXPECT_THAT(opening.ErrorLines(), testing::ElementsAre()) << opening.Text();
        }
        EXPECT_THAT(text, testing::HasSubstr(c.line));
        EXPECT_THAT(TraceErrorLines(r->trace), testing::ElementsAre()) << r->trace;
    }
    EXPECT_EQ(named, DamagedFileNames("dct"));

    // A file gone before it is read is the same.
    auto gone = std::make_unique<Reading>();
    TraceCapture trace;
    LProcessDCTRead job(ScratchPath("gone.dct").c_str(), "", &gone->meta, &gone->audio);
    EXPECT_EQ(Process(gone->p, job), LPROCESS_FAILED);
    EXPECT_THAT(gone->p.errors, testing::ElementsAre("Archivo no pudo ser abierto"));
    EXPECT_THAT(trace.ErrorLines(), testing::ElementsAre()) << trace.Text();
}
