/*
 * Reads a dictation file into metadata and raw audio blocks, and plays such blocks as one sound
 * source. Process opens the file, notes its size and runs ReadHeader before ReadAudio, because the
 * header settles the format version, the encryption state and the cipher key that later reads
 * depend on. Both go through small field readers that report a short read as false.
 * LDCTSoundSource then writes each block to a temporary file, opens that as a wave file, and
 * either passes a single file through or interleaves several mono ones.
 */
#include "kitbase/snd/dct.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kitbase/gen/lcharsets.h"
#include "kitbase/gen/lclock.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/snd/lconvertrate.h"
#include "kitbase/snd/lwavefile.h"

namespace {

// How long the reading job waits for a writer's lock on the file.
const unsigned kOpenTimeoutMs = 3000;

// size bytes, in as many system reads as it takes; false on a short read.
bool ReadExact(LReadFile& file, void* into, size_t size)
{
    uint8_t* out = (uint8_t*)into;
    while (size > 0) {
        size_t got = file.Read(out, size);
        // A read that brings nothing has to end the loop, which would otherwise spin at the end of
        // the file.
        if (got == 0)
            return false;
        out += got;
        size -= got;
    }
    return true;
}

bool ReadU8(LReadFile& file, uint8_t& v) { return ReadExact(file, &v, 1); }

// The low byte comes first in the file, whatever the order of the machine: bytes 3 and 0 give 3.
// After a short read v keeps its old value.
bool ReadU16(LReadFile& file, uint16_t& v)
{
    uint8_t b[2];
    if (!ReadExact(file, b, 2))
        return false;
    v = (uint16_t)(b[0] | b[1] << 8);
    return true;
}

bool ReadU32(LReadFile& file, uint32_t& v)
{
    uint8_t b[4];
    if (!ReadExact(file, b, 4))
        return false;
    // Each byte is widened before the shift; as an int, a top byte of 128 or more would be shifted
    // into the sign bit.
    v = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
    return true;
}

// Bytes stored for size bytes of enciphered data: whole 8-byte cipher blocks, counted in 64 bits
// (a size near 4 GB would wrap to 0 in 32).
uint64_t CipherBlockBytes(uint32_t size) { return ((uint64_t)size + 7) & ~(uint64_t)7; }

// Every line break (CR, LF, CR LF or LF CR) as one LF.
void NormaliseLineBreaks(const char* in, size_t n, LStringLongTemplate<char>& out)
{
    out.Clear();
    // The result is never longer than the input, so n + 1 leaves room for the closing zero. If the
    // room cannot be had, out stays empty.
    if (n == 0 || !out.GrowToSize(n + 1))
        return;
    char* o = out.get();
    size_t k = 0;
    for (size_t i = 0; i < n; i++) {
        const char c = in[i];
        if (c == '\r' || c == '\n') {
            o[k++] = '\n';
            // Only two different characters make a pair: CR LF becomes one LF, while LF LF stays
            // two and keeps its empty line.
            if (i + 1 < n && (in[i + 1] == '\r' || in[i + 1] == '\n') && in[i + 1] != c)
                i++;
        } else {
            o[k++] = c;
        }
    }
    // The characters went straight into the buffer, so the string must be closed and its length
    // brought up to date by hand.
    o[k] = 0;
    out.UpdateLength();
}

} // namespace

// ---- Records

LDCTMetaDataWrite::LDCTMetaDataWrite() { LDCTMetaDataWrite::Reset(); }

void LDCTMetaDataWrite::Reset()
{
    LDebug::Log("LDCTMetaDataWrite::Reset", false);
    uCreatorUserID = 0;
    uFileID = 0;
    bCancelNotice = false;
    szCreatorName[0] = szCreatorEmail[0] = szCreatorCompany[0] = 0;
    szCreatorPhoneFixed[0] = szCreatorPhoneMobile[0] = szCreatorFax[0] = 0;
    for (char* line : szCreatorAddress)
        line[0] = 0;
    szDictationName[0] = 0;
    // The present time and a priority of 50 are defaults. A cancel notice keeps them, because
    // ReadHeader returns before it reads either field.
    iCreationTime = (int64_t)LClockWallTime().tv_sec;
    uPriority = 50;
    strNotes.Clear();
    Attachments.Clear();
}

// Encryption stays unknown until ReadHeader has looked at the flags, and remains so for a cancel
// notice.
void LDCTMetaDataRead::Reset()
{
    LDebug::Log("LDCTMetaDataRead::Reset", false);
    LDCTMetaDataWrite::Reset();
    uFileFormatVersion = 0;
    uFileLength = 0;
    Encryption = LDCTENCRYPTION_UNKNOWN;
}

// A null path or key is kept as an empty string, and an empty key is what ReadHeader takes as no
// key. The metadata is only pointed to, so it must outlive the job.
LProcessDCTReadMetaData::LProcessDCTReadMetaData(const char* path, const char* key, LDCTMetaDataRead* metaData)
    : pMetaData(metaData)
{
    tstrlcpy(szFilePath, path ? path : "", LSTR);
    tstrlcpy(szKey, key ? key : "", LSTR);
}

// The audio list is borrowed like the metadata: Process clears it and ReadAudio appends to it, so
// it must be there until the job is done.
LProcessDCTRead::LProcessDCTRead(const char* path, const char* key, LDCTMetaDataRead* metaData,
                                 LList<LDCTAudioData>* audio)
    : LProcessDCTReadMetaData(path, key, metaData), pAudioList(audio)
{
    LDebug::Log("LProcessDCTRead::LProcessDCTRead", false);
}

// ---- Field readers

uint64_t LProcessDCTReadMetaData::BytesLeft(LReadFile& file) const
{
    // The subtraction is unsigned, so a position past the recorded size must give 0 here instead
    // of wrapping to a huge number that would let any size through.
    const uint64_t at = file.Tell64();
    return at < uFileSize ? uFileSize - at : 0;
}

// A short string is a length byte followed by that many characters, with no closing zero in the
// file. The text is read into a local buffer first, so after a failure out is an empty string and
// not half a name. out needs room for 256 characters.
bool LProcessDCTReadMetaData::ReadString(LReadFile& file, char* out) const
{
    out[0] = 0;
    uint8_t length;
    if (!ReadU8(file, length))
        return false;
    if (length == 0)
        return true;
    char text[256];
    if (!ReadExact(file, text, length))
        return false;
    // A length byte never asks for more than the 259 characters a field keeps.
    static_assert(LSTR - 1 >= 255, "a short string fits its field");
    memcpy(out, text, length);
    out[length] = 0;
    // A name written in another encoding is the file's, and is kept as it is.
    if (!LIsValidUTF8(out))
        LDebug::Log("LProcessDCTReadMetaData::ReadString the text is not UTF-8", false);
    return true;
}

// A long string has a 32-bit length, which is stored in the clear even when the text is
// enciphered.
bool LProcessDCTReadMetaData::ReadString(LReadFile& file, LStringLongTemplate<char>& out, bool enciphered) const
{
    out.Clear();
    uint32_t length;
    if (!ReadU32(file, length))
        return false;
    if (length == 0)
        return true;
    // length counts the text alone: 13 enciphered characters are read as 16 bytes, and only the
    // first 13 are appended.
    LSizedArray<unsigned char> bytes;
    if (!ReadBytes(file, bytes, length, enciphered))
        return false;
    // The padding of the last cipher block is not text.
    out.Append((const char*)bytes.get(), length);
    return true;
}

// For enciphered data out keeps the padding of the last block, so a size of 13 leaves 16 bytes in
// it. A caller that needs the exact length must hold on to size, as the long ReadString does.
bool LProcessDCTReadMetaData::ReadBytes(LReadFile& file, LSizedArray<unsigned char>& out, unsigned int size,
                                        bool enciphered) const
{
    out.reset();
    if (size == 0)
        return true;
    const uint64_t stored = enciphered ? CipherBlockBytes(size) : (uint64_t)size;
    // A size the file cannot hold is refused before anything is allocated.
    if (stored > BytesLeft(file)) {
        LTRACEF("LProcessDCTReadMetaData::ReadBytes  %llu bytes asked for, %llu left in the file",
                (unsigned long long)stored, (unsigned long long)BytesLeft(file));
        return false;
    }
    out.SetArrayCapacityLarge((size_t)stored);
    if (!out.IsValid()) {
        LDebug::Log("LProcessDCTReadMetaData::ReadBytes  Array allocation failed", false);
        return false;
    }
    out.SetSize((size_t)stored);
    if (!ReadExact(file, out.get(), (size_t)stored))
        return false;
    // Deciphering works in place on whole blocks, so it is given stored and not size. The key must
    // have been set by ReadHeader before this.
    if (enciphered)
        Cipher.Decode(out.get(), (size_t)stored);
    return true;
}

// ---- The job
//
// A dictation file comes from another program or another machine: whatever is wrong with it (or
// with the disk it is read from, or the temporary folder its audio goes to) is traced as a plain
// line, and the job's error text tells the person.

int LProcessDCTReadMetaData::ReadHeader(LProcessInterface& p, LReadFile& file)
{
    LDebug::Log("LProcessDCTReadMetaData::ReadHeader", false);
    LDCTMetaDataRead& m = *pMetaData;
    const char* failure = nullptr;
    // The log gets the exact step that failed and the person a general text; returning the result
    // code lets each check leave in one statement.
    auto fail = [&p](const char* what) {
        LDebug::Log(what, false);
        p.SetError("Error en lectura de archivo");
        return LPROCESS_FAILED;
    };

    // The fields are read in the order they are stored, with no seeking, so leaving out or moving
    // one read shifts all that follow.
    if (!ReadU16(file, m.uFileFormatVersion))
        return fail("LProcessDCTReadMetaData::ReadHeader  Error reading file format version");
    // Tested before the other fields, since the layout of a later version cannot be assumed to be
    // the same.
    if (m.uFileFormatVersion > LDCT_FILEFORMAT_VERSION_MAX) {
        LTRACEF("LProcessDCTReadMetaData::ReadHeader  Invalid file format version: %u", (unsigned)m.uFileFormatVersion);
        p.SetError("Versión del formato de archivo DCT no es compatible");
        return LPROCESS_FAILED;
    }
    LTRACEF("LProcessDCTReadMetaData::ReadHeader  File format version: %u", (unsigned)m.uFileFormatVersion);

    if (!ReadU32(file, m.uFileLength))
        return fail("LProcessDCTReadMetaData::ReadHeader  Error reading file length");
    // The length written in the file must equal the size found on opening, which catches a file
    // that was cut short. The comparison is in 64 bits, so a file of 4 GB and 10 bytes does not
    // pass for one of 10.
    if ((uint64_t)m.uFileLength != uFileSize) {
        LDebug::Log("LProcessDCTReadMetaData::ReadHeader  Invalid file length", false);
        p.SetError("El largo del archivo es inválido");
        return LPROCESS_FAILED;
    }

    uint32_t flags;
    if (!ReadU32(file, flags))
        return fail("LProcessDCTReadMetaData::ReadHeader  Error reading flags");
    if (!ReadU32(file, m.uCreatorUserID))
        return fail("LProcessDCTReadMetaData::ReadHeader  Error reading creator's user ID");
    if (!ReadU32(file, m.uFileID))
        return fail("LProcessDCTReadMetaData::ReadHeader  Error reading file ID");
    // A cancel notice is complete once its IDs are known. Nothing after this point is read for it,
    // and the remaining metadata keeps the values from Reset.
    m.bCancelNotice = flags & LDCT_FLAG_CANCELNOTICE;
    if (m.bCancelNotice) {
        LDebug::Log("LProcessDCTReadMetaData::ReadHeader  Cancel and recover notice", false);
        return LPROCESS_COMPLETE;
    }

    m.Encryption = LDCTENCRYPTION_NONE;
    // The flag counts from version 2 on. In older files it is ignored and no check byte is
    // expected, so reading one would shift the fields after it.
    if ((flags & LDCT_FLAG_ENCRYPTED) && m.uFileFormatVersion >= 2) {
        LDebug::Log("LProcessDCTReadMetaData::ReadHeader  Encrypted", false);
        uint8_t check;
        if (!ReadU8(file, check))
            return fail("LProcessDCTReadMetaData::ReadHeader  Error reading encryption check-sum");
        // A missing key is no failure: the fields up to the priority are stored in the clear and
        // can still be shown. A key that is given but does not fit ends the job.
        if (!szKey[0]) {
            m.Encryption = LDCTENCRYPTION_NOKEY;
        } else {
            // The check byte is the sum of the key's bytes modulo 256: "abc" is 97 + 98 + 99 =
            // 294, which leaves 38.
            uint8_t sum = 0;
            for (const char* c = szKey; *c; c++)
                sum = (uint8_t)(sum + (uint8_t)*c);
            if (sum != check) {
                LDebug::Log("LProcessDCTReadMetaData::ReadHeader  Incorrect decryption key", false);
                m.Encryption = LDCTENCRYPTION_WRONGKEY;
                p.SetError("la clave de descifrado es incorrecta");
                return LPROCESS_FAILED;
            }
            m.Encryption = LDCTENCRYPTION_DECRYPTED;
            Cipher.SetKey(szKey);
        }
    }
    const bool enciphered = m.Encryption == LDCTENCRYPTION_DECRYPTED;
    auto progress = [&]() {
        if (m.uFileLength)
            p.SetProgress((double)file.Tell64() / (double)m.uFileLength);
    };
    progress();

    uint32_t created;
    if (!ReadU32(file, created))
        return fail("LProcessDCTReadMetaData::ReadHeader  Error reading creation date/time");
    // The file holds an unsigned 32-bit count, which as seconds since 1970 lasts until 2106; a
    // signed one would turn negative in 2038.
    m.iCreationTime = created;
    // The order of this table is the order of the strings in the file, and each target is paired
    // with the log text for its own failure.
    const struct {
        char* field;
        const char* error;
    } strings[] = {
        {m.szDictationName, "LProcessDCTReadMetaData::ReadHeader  Error reading dictation name"},
        {m.szCreatorName, "LProcessDCTReadMetaData::ReadHeader  Error reading creator's name"},
        {m.szCreatorEmail, "LProcessDCTReadMetaData::ReadHeader  Error reading creator's email address"},
        {m.szCreatorCompany, "LProcessDCTReadMetaData::ReadHeader  Error reading creator's company"},
        {m.szCreatorPhoneFixed, "LProcessDCTReadMetaData::ReadHeader  Error reading creator's phone number (fixed)"},
        {m.szCreatorPhoneMobile, "LProcessDCTReadMetaData::ReadHeader  Error reading creator's phone number (mobile)"},
        {m.szCreatorFax, "LProcessDCTReadMetaData::ReadHeader  Error reading creator's fax number"},
        {m.szCreatorAddress[0], "LProcessDCTReadMetaData::ReadHeader  Error reading creator's address"},
        {m.szCreatorAddress[1], "LProcessDCTReadMetaData::ReadHeader  Error reading creator's address"},
        {m.szCreatorAddress[2], "LProcessDCTReadMetaData::ReadHeader  Error reading creator's address"},
        {m.szCreatorAddress[3], "LProcessDCTReadMetaData::ReadHeader  Error reading creator's address"},
    };
    for (const auto& s : strings)
        if (!ReadString(file, s.field))
            return fail(s.error);
    if (!ReadU8(file, m.uPriority))
        return fail("LProcessDCTReadMetaData::ReadHeader  Error reading priority");

    // The notes, attachments and audio that follow are enciphered, so without a key the reading
    // ends here, as complete. Process sees the same state and skips the audio.
    if (m.Encryption == LDCTENCRYPTION_NOKEY)
        return LPROCESS_COMPLETE;
    progress();
    LStringLongTemplate<char> notes;
    if (!ReadString(file, notes, enciphered))
        return fail("LProcessDCTReadMetaData::ReadHeader  Error reading notes");
    NormaliseLineBreaks(notes.c_str(), notes.GetLength(), m.strNotes);

    progress();
    if (flags & LDCT_FLAG_ATTACHMENTS) {
        uint8_t count;
        if (!ReadU8(file, count))
            return fail("LProcessDCTReadMetaData::ReadHeader  Error reading number of attachments");
        m.Attachments.Clear();
        for (unsigned i = 0; i < count; i++) {
            auto* attachment = new LDCTMetaDataWrite::Attachment;
            char name[LSTR];
            uint32_t size;
            // Only the contents of an attachment are enciphered; its name and size are read as
            // they stand. The chain stops at the first read that fails, so size is not used unless
            // it was read.
            if (!ReadString(file, name))
                failure = "LProcessDCTReadMetaData::ReadHeader  Error reading attachment name";
            else if (!ReadU32(file, size))
                failure = "LProcessDCTReadMetaData::ReadHeader  Error reading attachment size";
            else if (!ReadBytes(file, attachment->arContent, size, enciphered))
                failure = "LProcessDCTReadMetaData::ReadHeader  Error reading attachment data";
            // Until it is added to the list the attachment belongs to this loop and must be
            // deleted here. Attachments added before it stay in the list.
            if (failure) {
                delete attachment;
                return fail(failure);
            }
            // Earlier versions stored the names without their place.
            if (m.uFileFormatVersion <= 2) {
                // In a version 2 file a first attachment stored as ".txt" becomes
                // "Attachment0.txt". The count is one byte, so the prefix is at most 13 characters
                // and leaves room for the name.
                const int place = snprintf(attachment->szName, LSTR, "Attachment%u", i);
                tstrlcpy(attachment->szName + place, name, LSTR - (size_t)place);
            } else
                tstrlcpy(attachment->szName, name, LSTR);
            m.Attachments.AddBottom(attachment);
            progress();
        }
    }
    return LPROCESS_COMPLETE;
}

// From version 1 on there is a count byte and then that many blocks, each behind its 32-bit size.
// Version 0 has neither count nor size and holds one block. When a later block fails, those
// already read remain in the list.
int LProcessDCTRead::ReadAudio(LProcessInterface& p, LReadFile& file)
{
    LDebug::Log("LProcessDCTRead::ReadAudio", false);
    LDCTMetaDataRead& m = *pMetaData;
    const bool enciphered = m.Encryption == LDCTENCRYPTION_DECRYPTED;
    auto fail = [&p](const char* what, const char* text) {
        LDebug::Log(what, false);
        p.SetError(text);
        return LPROCESS_FAILED;
    };

    unsigned count = 1;
    if (m.uFileFormatVersion >= 1) {
        uint8_t n;
        if (!ReadU8(file, n))
            return fail("LProcessDCTRead::ReadAudio  Error reading number of audio files",
                        "Error en lectura de archivo");
        if (n == 0)
            return fail("LProcessDCTRead::ReadAudio  File contains no audio files",
                        "El archivo no contiene canales de audio");
        if (n > LDCT_MAX_AUDIO_FILES)
            return fail("LProcessDCTRead::ReadAudio  File contains too many audio files",
                        "El archivo contiene demasiados canales de audio");
        count = n;
    }
    for (unsigned k = 0; k < count; k++) {
        uint32_t size;
        if (m.uFileFormatVersion == 0) {
            // Everything to the end of the file.
            const uint64_t left = BytesLeft(file);
            // ReadHeader has matched the file size with a 32-bit field, so this merely guards the
            // cast below.
            if (left > UINT32_MAX)
                return fail("LProcessDCTRead::ReadAudio  Error reading audio data", "Error en lectura de archivo");
            size = (uint32_t)left;
        } else if (!ReadU32(file, size)) {
            return fail("LProcessDCTRead::ReadAudio  Error reading audio data size", "Error en lectura de archivo");
        }
        auto* block = new LDCTAudioData;
        // As with attachments, a block joins the list only once it is filled, and is deleted here
        // if it cannot be.
        if (!ReadBytes(file, block->arData, size, enciphered)) {
            delete block;
            return fail("LProcessDCTRead::ReadAudio  Error reading audio data", "Error en lectura de archivo");
        }
        pAudioList->AddBottom(block);
        if (m.uFileLength)
            p.SetProgress((double)file.Tell64() / (double)m.uFileLength);
    }
    return LPROCESS_COMPLETE;
}

// LPROCESS_COMPLETE does not promise audio: a cancel notice and an enciphered file without a key
// also end that way, with an empty list. Callers need to look at bCancelNotice and Encryption
// first.
lprresult_t Process(LProcessInterface& p, LProcessDCTRead& data)
{
    LDebug::Log("Process(LProcessDCTRead)", false);
    char name[LSTR];
    LFile::_GetFileFromPath(name, data.szFilePath);
    p.SetStatusF(0, "Cargando archivo DCT: %s", name);
    // Cleared before the file is opened, so a job that fails to open it does not leave the results
    // of an earlier one behind.
    data.pMetaData->Reset();
    data.pAudioList->Clear();

    LReadFile file;
    file.hFile = LFile::_OpenRead(data.szFilePath, kOpenTimeoutMs);
    if (!file.IsOpen()) {
        LDebug::Log("Process(LProcessDCTRead)  File open failed", false);
        p.SetError("Archivo no pudo ser abierto");
        return LPROCESS_FAILED;
    }
    // Must be set before ReadHeader, which compares it with the stored length, and before
    // ReadBytes, which measures what is left against it.
    data.uFileSize = file.GetFileSizeBytes64();

    int result;
    {
        // The header reports into the first half of the progress range. The braces end that
        // sub-process before ReadAudio reports on p itself.
        LProcessInterfaceSubProcess header(p, 0, 0.5);
        result = data.ReadHeader(header, file);
    }
    if (result != LPROCESS_COMPLETE)
        return result;
    if (data.pMetaData->Encryption == LDCTENCRYPTION_NOKEY)
        return LPROCESS_COMPLETE;
    if (!data.pMetaData->bCancelNotice) {
        result = data.ReadAudio(p, file);
        if (result != LPROCESS_COMPLETE)
            return result;
    }
    // The size is asked for again at the end, so a file that grew or shrank while it was read is
    // refused, even though the metadata and audio are filled in by then.
    if (file.GetFileSizeBytes64() != (uint64_t)data.pMetaData->uFileLength) {
        LDebug::Log("Process(LProcessDCTRead)  Invalid file size", false);
        p.SetError("El largo del archivo es inválido");
        return LPROCESS_FAILED;
    }
    return LPROCESS_COMPLETE;
}

// ---- The source

LSoundSource LDCTSoundSource::Open(LProcessInterface& p, const LList<LDCTAudioData>& audio)
{
    LDebug::Log("LDCTSoundSource::Open", false);
    auto* source = new LDCTSoundSource;
    // The result is not passed on; a failure is kept in the error code, so callers must ask the
    // returned source for Error().
    source->Initialise(p, audio);
    return LSoundSource(source);
}

// This rate and channel count hold until Initialise puts those of the files in their place.
LDCTSoundSource::LDCTSoundSource() : LSoundSourceBase(44100, 1, 0x200000)
{
    LDebug::Log("LDCTSoundSource::LDCTSoundSource", false);
}

LDCTSoundSource::~LDCTSoundSource()
{
    LDebug::Log("LDCTSoundSource::~LDCTSoundSource", false);
    RemoveFiles();
}

// Serves both Fail and the destructor, so it may run twice: an emptied path is skipped the second
// time. Each source is closed before its file is unlinked, and the folder is let go after the
// files in it.
void LDCTSoundSource::RemoveFiles()
{
    for (size_t k = 0; k < arAudioFiles.Size; k++) {
        arAudioFiles[k].Source.Close();
        if (arAudioFiles[k].szPath[0] && unlink(arAudioFiles[k].szPath) != 0)
            LTRACEF("LDCTSoundSource  temporary file not deleted: %s", arAudioFiles[k].szPath);
        arAudioFiles[k].szPath[0] = 0;
    }
    pFolder.reset();
}

// The error code makes Read deliver silence from now on. The result is handed back so that
// Initialise can clean up and return a failure or a stop in one statement.
int LDCTSoundSource::Fail(uint8_t code, int result)
{
    ErrorCode = code;
    RemoveFiles();
    return result;
}

int LDCTSoundSource::Initialise(LProcessInterface& p, const LList<LDCTAudioData>& audio)
{
    LDebug::Log("LDCTSoundSource::Initialise", false);
    // The blocks are counted first because the array is sized once, and because n also scales the
    // progress and becomes the channel count.
    size_t n = 0;
    for (const LDCTAudioData* block = audio.pHead; block; block = LList<LDCTAudioData>::NextOf(block))
        n++;
    arAudioFiles.SetArrayCapacity(n);
    arAudioFiles.SetSize(n);
    if (n > 0) {
        pFolder = std::make_unique<LFileTempFolder>();
        if (!pFolder->GetFolder()[0]) {
            LDebug::Log("LDCTSoundSource::Initialise  WAV file open failed", false);
            return Fail(LSOUNDSOURCE_ERROR_INNER, LPROCESS_FAILED);
        }
    }

    samplerate_t highest = 0;
    size_t k = 0;
    for (const LDCTAudioData* block = audio.pHead; block; block = LList<LDCTAudioData>::NextOf(block), k++) {
        if (p.IsToStop())
            return Fail(LSOUNDSOURCE_ERROR_INNER, LPROCESS_STOPPED);
        AudioFile& entry = arAudioFiles[k];
        // A new file only this user may read, in a folder only this user may enter: the
        // deciphered audio is never open to others.
        char path[LSTR];
        int fd = -1;
        if (LFile::_MakeFilePath(path, pFolder->GetFolder(), "0XXXXXX", "")) {
            // mkostemp needs the six X at the very end of the path, hence the empty extension
            // above, and overwrites them with the name it chose. The path is therefore copied
            // afterwards, and from then on RemoveFiles will delete the file.
            fd = mkostemp(path, O_CLOEXEC);
            if (fd >= 0)
                tstrlcpy(entry.szPath, path, LSTR);
        }
        // LOCK_NB makes a lock held elsewhere fail at once instead of waiting. Setting fd back to
        // -1 sends this case through the same exit as a file that could not be made.
        if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            fd = -1;
        }
        if (fd < 0) {
            LDebug::Log("LDCTSoundSource::Initialise  WAV file open failed", false);
            return Fail(LSOUNDSOURCE_ERROR_INNER, LPROCESS_FAILED);
        }
        lprresult_t written;
        {
            LWriteFile out;
            out.hFile = fd;
            // Writing takes 80 % of a block's share of the progress: the second of two starts at
            // 0.5 and reaches 0.9, and opening it brings the rest.
            LProcessInterfaceSubProcess range(p, (double)k / (double)n, 0.8 / (double)n);
            written = LProcessFileWrite(range, out, block->arData.p, block->arData.Size);
        }
        // A stop by the user is passed on as a stop and is not logged as a failed write.
        if (written != LPROCESS_COMPLETE) {
            if (written == LPROCESS_FAILED)
                LDebug::Log("LDCTSoundSource::Initialise  WAV data write failed", false);
            return Fail(LSOUNDSOURCE_ERROR_INNER, written);
        }
        entry.Source = LWaveFile::OpenSource(entry.szPath);
        if (entry.Source.Error()) {
            LDebug::Log("LDCTSoundSource::Initialise  Sound source open failed", false);
            return Fail(LSOUNDSOURCE_ERROR_INNER, LPROCESS_FAILED);
        }
        // Blocks of a file of several are its channels, one each: a block of more is refused
        // rather than read into room for one.
        if (n > 1 && entry.Source.GetChannels() != 1) {
            LTRACEF("LDCTSoundSource::Initialise  Audio file %u has %u channels; the audio files of a dictation of "
                    "several must be mono",
                    (unsigned)k, (unsigned)entry.Source.GetChannels());
            return Fail(LSOUNDSOURCE_ERROR_FORMAT, LPROCESS_FAILED);
        }
        if (entry.Source.GetSampleRate() > highest)
            highest = entry.Source.GetSampleRate();
        p.SetProgress((double)(k + 1) / (double)n);
    }

    // A single file brings its own channels, while several give one each: three mono blocks make
    // three channels. An empty list comes to 0 and is refused below.
    const unsigned channels = n == 1 ? arAudioFiles[0].Source.GetChannels() : (unsigned)n;
    if (channels == 0) {
        LDebug::Log("LDCTSoundSource::Initialise  No audio channels", false);
        return Fail(LSOUNDSOURCE_ERROR_FORMAT, LPROCESS_FAILED);
    }
    if (channels > LDCT_MAX_AUDIO_FILES) {
        LDebug::Log("LDCTSoundSource::Initialise  Too many audio channels", false);
        return Fail(LSOUNDSOURCE_ERROR_FORMAT, LPROCESS_FAILED);
    }
    nChans = (chancount_t)channels;
    if (highest < 1) {
        LDebug::Log("LSoundSourceBase::SetSampleRate SampleRate <= 0 ERROR", false);
        SampleRate = 44100;
        return Fail(LSOUNDSOURCE_ERROR_FORMAT, LPROCESS_FAILED);
    }
    SampleRate = highest;
    // Blocks recorded at another rate are brought to the common one, so that every channel plays
    // at its own speed.
    LSPConvertRate toCommonRate(highest);
    // With blocks at 22050 and 44100 Hz only the first is converted, up to 44100. A single file
    // sets the highest rate itself and is left alone.
    for (k = 0; k < n; k++)
        if (arAudioFiles[k].Source.GetSampleRate() != highest)
            arAudioFiles[k].Source = toCommonRate.OpenSource(arAudioFiles[k].Source);
    return LPROCESS_COMPLETE;
}

// Fills frames * nChans interleaved samples, so the buffer must have that much room. After an
// error it is cleared, and the caller hears silence instead of old memory.
void LDCTSoundSource::Read(sample_t* buffer, samplecount_t frames)
{
    if (frames <= 0)
        return;
    const size_t n = arAudioFiles.Size;
    if (Error() || n == 0) {
        ClearAudioBuffer(buffer, frames, nChans);
        return;
    }
    if (frames > LS_MAXAUDBUF)
        LDebug::Log("LSoundSource::Read called with Samples > LS_MAXAUDBUF", false);
    // A single file is already interleaved in its own channels and needs no block in between.
    if (n == 1) {
        arAudioFiles[0].Source.Read(buffer, frames);
        return;
    }
    // One mono block at a time, each sample to its channel.
    LArray<sample_t> block;
    block.SetArrayCapacityLarge((size_t)frames);
    if (!block.IsValid()) {
        LDebug::Log("LDCTSoundSource::Read  Array allocation failed", true);
        ErrorCode = LSOUNDSOURCE_ERROR_INNER;
        return;
    }
    for (size_t k = 0; k < n; k++) {
        arAudioFiles[k].Source.Read(block.get(), frames);
        const sample_t* in = block.get();
        // Initialise accepts several files only if they are mono, so n is the channel count here:
        // with two files, frame 3 of the second goes to index 7.
        for (samplecount_t f = 0; f < frames; f++)
            buffer[(size_t)f * n + k] = in[f];
    }
}

// Read takes the same number of frames from each file, so the position of the first stands for the
// rest.
sampleposition_t LDCTSoundSource::GetPositionSample() const
{
    return arAudioFiles.Size ? arAudioFiles[0].Source.GetPositionSample() : 0;
}

// Counted at the common rate, since a first file recorded at another rate has been replaced by its
// converted source.
sampleposition_t LDCTSoundSource::GetEndSample() const
{
    return arAudioFiles.Size ? arAudioFiles[0].Source.GetEndSample() : 0;
}
