#pragma once
// Dictation files in the DCT container: a small header, the dictation's descriptive data
// (creator, names, priority, notes), optional attachments and one or more embedded WAV
// recordings. Notes, attachments and audio may be enciphered with Blowfish (electronic codebook)
// under a key the user supplies; a check byte (the key's bytes summed modulo 256) tells a wrong
// key. All numbers in the file are little-endian.
//
// Process(LProcessDCTRead) reads a whole file into an LDCTMetaDataRead record and a list of
// audio blocks; LDCTSoundSource::Open turns the blocks into one source: one block as it is,
// several (each mono) as one channel each, at the highest rate among them.
//
// Sizes read from a file are checked against the bytes left before anything is allocated.
// Deciphered audio goes to temporary WAV files in a private folder of the user's (files 0600,
// created anew), which are removed when the source goes or its opening fails.

#include <cstdint>
#include <memory>

#include "kitbase/gen/larray.h"
#include "kitbase/gen/lblowfish.h"
#include "kitbase/gen/lfilefolders.h"
#include "kitbase/gen/llist.h"
#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/lstringlong.h"
#include "kitbase/snd/lsoundsource.h"
#include "kitbase/unix/lfileref.h"

// File format versions 0 to 3 are read.
#define LDCT_FILEFORMAT_VERSION_MAX 3
// Audio blocks (channels) a file may hold.
#define LDCT_MAX_AUDIO_FILES 32

// Header flags.
#define LDCT_FLAG_CANCELNOTICE 0x1
#define LDCT_FLAG_ENCRYPTED 0x2
#define LDCT_FLAG_ATTACHMENTS 0x4

enum LDCTEncryption : int32_t {
    LDCTENCRYPTION_UNKNOWN = -1,
    LDCTENCRYPTION_NONE = 0,
    // Enciphered and no key given: only the fixed start, the key check, the creation time, the
    // short strings and the priority were read.
    LDCTENCRYPTION_NOKEY = 1,
    LDCTENCRYPTION_DECRYPTED = 2,
    // Enciphered and the key given does not match the key check.
    LDCTENCRYPTION_WRONGKEY = 3,
};

// A dictation's data.
class LDCTMetaDataWrite {
public:
    class Attachment : public LListable {
    public:
        LSizedArray<uint8_t> arContent;
        char szName[LSTR] = {};
    };

    LDCTMetaDataWrite();
    virtual ~LDCTMetaDataWrite() = default;
    LDCTMetaDataWrite(const LDCTMetaDataWrite&) = delete;
    LDCTMetaDataWrite& operator=(const LDCTMetaDataWrite&) = delete;

    // IDs 0, no cancel notice, texts empty, created now, priority 50, no notes, no attachments.
    virtual void Reset();

    uint32_t uCreatorUserID = 0;
    uint32_t uFileID = 0;
    bool bCancelNotice = false;
    char szCreatorName[LSTR] = {};
    char szCreatorEmail[LSTR] = {};
    char szCreatorCompany[LSTR] = {};
    char szCreatorPhoneFixed[LSTR] = {};
    char szCreatorPhoneMobile[LSTR] = {};
    char szCreatorFax[LSTR] = {};
    char szCreatorAddress[4][LSTR] = {};
    char szDictationName[LSTR] = {};
    // Seconds since 1970-01-01 00:00 UTC.
    int64_t iCreationTime = 0;
    uint8_t uPriority = 50;
    // Line breaks stored as LF.
    LStringLongTemplate<char> strNotes;
    LList<Attachment> Attachments;
};

// What a reading of a file found, besides the dictation's data.
class LDCTMetaDataRead : public LDCTMetaDataWrite {
public:
    LDCTMetaDataRead() { LDCTMetaDataRead::Reset(); }
    // As the base's; version 0, length 0, encryption not known.
    void Reset() override;

    uint16_t uFileFormatVersion = 0;
    uint32_t uFileLength = 0;
    LDCTEncryption Encryption = LDCTENCRYPTION_UNKNOWN;
};

// One embedded recording: the bytes of a WAV file.
class LDCTAudioData : public LListable {
public:
    LSizedArray<uint8_t> arData;
};

// The reading job's record: which file, under which key (empty for none), into which record.
class LProcessDCTReadMetaData {
public:
    LProcessDCTReadMetaData(const char* path, const char* key, LDCTMetaDataRead* metaData);
    LProcessDCTReadMetaData(const LProcessDCTReadMetaData&) = delete;
    LProcessDCTReadMetaData& operator=(const LProcessDCTReadMetaData&) = delete;

    // From the fixed start to the end of the attachments: 0, or 2 with the error set.
    int ReadHeader(LProcessInterface& p, LReadFile& file);
    // A short string: a length byte and that many bytes of UTF-8, at most 259 kept.
    bool ReadString(LReadFile& file, char* out) const;
    // A long string: a 4-byte length and the bytes (stored as a whole number of cipher blocks
    // when enciphered); line breaks are not touched here.
    bool ReadString(LReadFile& file, LStringLongTemplate<char>& out, bool enciphered) const;
    // size bytes (rounded up to whole cipher blocks, and deciphered, when enciphered). False on a
    // short read, a size larger than the bytes left, or an allocation that fails.
    bool ReadBytes(LReadFile& file, LSizedArray<unsigned char>& out, unsigned int size, bool enciphered) const;

    char szFilePath[LSTR] = {};
    char szKey[LSTR] = {};
    LDCTMetaDataRead* pMetaData;

protected:
    // Bytes of the file from its position to its end; 0 past it.
    uint64_t BytesLeft(LReadFile& file) const;
    // The file's size when it was opened.
    uint64_t uFileSize = 0;
    // Keyed with szKey when the file is enciphered and the key matches.
    LBlowFish Cipher;

    friend lprresult_t Process(LProcessInterface& p, class LProcessDCTRead& data);
};

class LProcessDCTRead : public LProcessDCTReadMetaData {
public:
    LProcessDCTRead(const char* path, const char* key, LDCTMetaDataRead* metaData, LList<LDCTAudioData>* audio);

    // The audio blocks: 0, or 2 with the error set.
    int ReadAudio(LProcessInterface& p, LReadFile& file);

    LList<LDCTAudioData>* pAudioList;
};

// Reads the file named in the record: 0 on success (also for a cancel notice and for an
// enciphered file read without key), 2 with a user-visible error text.
lprresult_t Process(LProcessInterface& p, LProcessDCTRead& data);

// The audio blocks of a dictation as one source.
class LDCTSoundSource : public LSoundSourceBase {
public:
    struct AudioFile {
        char szPath[LSTR] = {};
        LSoundSource Source;
    };

    // Never a null handle; failures are in its error code (2 for a block that cannot be read,
    // 3 for a bad channel count or rate).
    static LSoundSource Open(LProcessInterface& p, const LList<LDCTAudioData>& audio);

    LDCTSoundSource();
    ~LDCTSoundSource() override;

    // 0, 1 (stopped) or 2.
    int Initialise(LProcessInterface& p, const LList<LDCTAudioData>& audio);

    void Read(sample_t* buffer, samplecount_t frames) override;
    sampleposition_t GetPositionSample() const override;
    sampleposition_t GetEndSample() const override;

    LSizedArray<AudioFile> arAudioFiles;

private:
    // Closes the blocks' sources and deletes their files and folder.
    void RemoveFiles();
    int Fail(uint8_t code, int result);

    // The private folder of the temporary files.
    std::unique_ptr<LFileTempFolder> pFolder;
};
