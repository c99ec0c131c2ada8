#include "kitbase/gen/lcsv.h"

#include <cerrno>
#include <cstdarg>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "kitbase/gen/lcharsets.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lprintf.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/unix/lfileref.h"

namespace {

bool IsBlankOrControl(char c)
{
    return (unsigned char)c <= 32;
}

// Opens with one of the locking opens and makes sure the descriptor still names the file at
// path: an editor that held the lock meanwhile may have put a successor in its place, and what
// is written to the old one would be lost.
int OpenCurrentFile(const char* path, int (*opener)(const char*, unsigned), unsigned timeoutMs)
{
    const int kAttempts = 8;
    for (int attempt = 1;; attempt++) {
        int fd = opener(path, timeoutMs);
        if (fd == -1)
            return -1;
        struct stat held, named;
        if (attempt == kAttempts || fstat(fd, &held) != 0 || stat(path, &named) != 0 ||
            (held.st_dev == named.st_dev && held.st_ino == named.st_ino))
            return fd;
        close(fd);
    }
}

} // namespace

// ---- One line of items

template <class T>
LCommaSeparatedListIteratorTemplate<T>::LCommaSeparatedListIteratorTemplate(const T* text) : parser(text)
{
    while (*parser.sz && IsBlankOrControl(*parser.sz))
        parser.sz++;
}

template <class T>
void LCommaSeparatedListIteratorTemplate<T>::Next()
{
    const T*& p = parser.sz;
    if (!*p) {
        // A comma at the end of the text ends an item and begins another, empty one.
        slItem.Clear();
        bEnd = !bAfterComma;
        bAfterComma = false;
        return;
    }
    if (*p == '"') {
        p++;
        parser.GetToCharacterAndSkip('"', slItem);
        while (*p == '"') {
            p++;
            LStringLongTemplate<T> more;
            parser.GetToCharacterAndSkip('"', more);
            slItem.Append("\"", 1);
            slItem.Append(more);
        }
        // Whatever follows the closing quote up to the next comma is not part of the item.
        while (*p && *p != ',')
            p++;
        bAfterComma = *p == ',';
        if (*p)
            p++;
    } else {
        const T* start = p;
        while (*p && *p != ',')
            p++;
        const T* end = p;
        while (end > start && IsBlankOrControl(end[-1]))
            end--;
        slItem.Clear();
        slItem.Append(start, (size_t)(end - start));
        bAfterComma = *p == ',';
        if (*p)
            p++;
    }
    while (*p && IsBlankOrControl(*p))
        p++;
}

template class LCommaSeparatedListIteratorTemplate<char>;

void LCommaSeparatedListAppend(LStringLongTemplate<char>& list, const char* item)
{
    LDEBUGVALIDPTRREAD(item);
    list.GrowToSize(list.GetLength() + LSTR);
    LStringLongTemplateAppender<char> writer(list);
    if (writer.GetLength())
        writer.AddChar(',');
    writer.AddChar('"');
    for (const char* p = item ? item : ""; *p; p++) {
        if (*p == '"') {
            writer.AddChar('"');
            writer.AddChar('"');
        } else {
            writer.AddChar((unsigned char)*p < 32 ? ' ' : *p);
        }
    }
    writer.AddChar('"');
}

// ---- Rows

LCSVWriterRow::LCSVWriterRow() : slRow(LSTR) {}

void LCSVWriterRow::AddSeparator()
{
    if (bWritten)
        LDebug::Log("LCSVWriterRow::AddCol called after a write - not allowed", true);
    if (!slRow.IsEmpty())
        slRow.Append(",", 1);
}

void LCSVWriterRow::AddCol(const char* text)
{
    LDEBUGVALIDPTRREAD(text);
    AddSeparator();
    LStringLongTemplateAppender<char> writer(slRow);
    writer.AddChar('"');
    for (const char* p = text ? text : ""; *p; p++) {
        if (*p == '"') {
            writer.AddChar('"');
            writer.AddChar('"');
        } else {
            writer.AddChar(IsBlankOrControl(*p) ? ' ' : *p);
        }
    }
    writer.AddChar('"');
}

void LCSVWriterRow::AddCol(int value)
{
    AddSeparator();
    tsprintfappend(slRow, "%d", value);
}

void LCSVWriterRow::Finish()
{
    slRow.Append("\r\n", 2);
    if (bWritten)
        LDebug::Log("LCSVWriterRow::Write called twice - not allowed", true);
    bWritten = true;
}

bool LCSVWriterRow::Write(const char* path)
{
    Finish();
    LWriteFileRef file(OpenCurrentFile(path, LFile::_OpenAppendAlways, 5000));
    bool written = file.WriteString(slRow.c_str());
    LFileCloseHandle(file.hFile);
    return written;
}

bool LCSVWriteRow(const char* path, ...)
{
    LTRACE("LCSVWriteRow: ", path);
    LCSVWriterRow row;
    va_list args;
    va_start(args, path);
    while (const char* column = va_arg(args, const char*))
        row.AddCol(column);
    va_end(args);
    return row.Write(path);
}

// ---- Reading

LCSVFileReader::LCSVFileReader()
{
    LDebug::Log("LCSVFileReader::LCSVFileReader", false);
}

LCSVFileReader::LCSVFileReader(const char* path, unsigned timeoutMs)
{
    file.Attach(LFile::_OpenRead(path, timeoutMs));
    LTRACE("LCSVFileReader::LCSVFileReader: ", path);
    if (!file.IsOpen())
        return;
    CheckByteOrderMark();
    NextRow();
}

LCSVFileReader::~LCSVFileReader()
{
    LDebug::Log("LCSVFileReader::~LCSVFileReader", false);
    if (szTempPath[0])
        unlink(szTempPath);
    file.Close();
}

void LCSVFileReader::CheckByteOrderMark()
{
    unsigned char mark[3] = {};
    size_t got = file.Read(mark, sizeof(mark));
    if (got == 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF)
        return;
    if (got >= 2 && mark[0] == 0xFF && mark[1] == 0xFE) {
        if (!ConvertUTF16LE()) {
            LTRACE("LCSVFileReader the UTF-16 file could not be converted, no rows are read: ", szTempPath);
            file.Close();
        }
        return;
    }
    // Anything else, UTF-16 big-endian included, is read as it is.
    file.Seek64(0);
}

bool LCSVFileReader::ConvertUTF16LE()
{
    char folder[LSTR];
    LFile::GetTempFolder(folder);
    LFile::GetTempFilePath(folder, szTempPath, "");
    file.Seek64(2);
    LWriteFile copy;
    if (szTempPath[0])
        copy.Open(szTempPath, LFILESHARING_EXCLUSIVE);
    bool complete = copy.IsOpen();

    const size_t kBlock = 2048;
    unsigned char bytes[kBlock];
    char32_t codePoints[kBlock / 2 + 2];
    char utf8[4 * (kBlock / 2 + 2) + 1];
    size_t carried = 0;
    char16_t pendingHigh = 0;
    for (;;) {
        size_t got = file.Read(bytes + carried, kBlock - carried);
        size_t total = carried + got;
        bool last = got == 0;
        char16_t units[kBlock / 2];
        size_t unitCount = total / 2;
        for (size_t i = 0; i < unitCount; i++)
            units[i] = (char16_t)(bytes[2 * i] | bytes[2 * i + 1] << 8);
        size_t n = LDecodeUTF16(codePoints, units, unitCount, pendingHigh, last);
        // A 0 unit cannot stand in a row's text: it is left out rather than ending the text.
        size_t kept = 0;
        for (size_t i = 0; i < n; i++)
            if (codePoints[i])
                codePoints[kept++] = codePoints[i];
        codePoints[kept] = 0;
        LCopyUTF8FromUTF32Native(utf8, codePoints, sizeof(utf8));
        if (complete && !copy.WriteString(utf8))
            complete = false;
        // A read that ends inside a unit keeps its first byte for the next one.
        carried = total % 2;
        if (carried)
            bytes[0] = bytes[total - 1];
        if (last)
            break;
    }
    complete = complete && !file.HasReadFailed();
    copy.Close();
    file.Close();
    if (!complete)
        return false;
    file.Attach(LFile::_OpenRead(szTempPath, 500));
    return file.IsOpen();
}

void LCSVFileReader::NextRow()
{
    slRow.Clear();
    if (!file.IsOpen())
        return;
    rowStart = file.Tell64();
    while (file.ReadLine(slRow) && slRow.IsEmpty()) {
    }
    rowEnd = file.Tell64();
}

// ---- Editing

LCSVFileEditor::LCSVFileEditor(const char* path, unsigned timeoutMs)
{
    LTRACE("LCSVFileEditor::LCSVFileEditor: ", path);
    tstrlcpy(szPath, path ? path : "", LSTR);
    int fd = OpenCurrentFile(path, LFile::_OpenReadWrite, timeoutMs);
    if (fd == -1) {
        if (errno == EACCES || errno == EWOULDBLOCK)
            LDebug::Log("LCSVFileEditor::LCSVFileEditor file locked!", true);
        return;
    }
    reader.file.Attach(fd);
    // The reader takes a leading byte-order mark for the file's encoding: the edited file must
    // begin so that it is read the same way, whichever rows go.
    unsigned char mark[3] = {};
    size_t got = reader.file.Read(mark, sizeof(mark));
    if (got >= 2 && mark[0] == 0xFF && mark[1] == 0xFE) {
        // Rows are edited as UTF-8 lines; UTF-16 text would be cut in the middle of its units.
        LDebug::Log("LCSVFileEditor::LCSVFileEditor a UTF-16 file is not edited: ", szPath, true);
        return;
    }
    bUTF8Mark = got == 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF;
    if (!bUTF8Mark)
        reader.file.Seek64(0);
    reader.NextRow();
    pOutput = new LReplacementFile(path);
}

LCSVFileEditor::~LCSVFileEditor()
{
    LDebug::Log("LCSVFileEditor::~LCSVFileEditor", false);
    if (reader.IsRowValid()) {
        LDebug::Log("LCSVFileEditor::~LCSVFileEditor must always be run until the end of the csv file (ie. "
                    "!IsRowValid)",
                    true);
        // The rows not decided on stay as they are.
        if (pOutput)
            CopyRestFrom(bRowHandled ? reader.rowEnd : reader.rowStart);
    }
    if (pOutput)
        WriteStart();
    bool committed = pOutput && reader.file.IsOpen() && !reader.file.HasReadFailed() && pOutput->Commit();
    if (!committed)
        LDebug::Log("LCSVFileEditor::~LCSVFileEditor the edit could not be written whole, the file is left as it "
                    "was: ",
                    szPath, true);
    delete pOutput;
    // The lock goes with the old file, once its successor is in place.
    reader.file.Close();
}

void LCSVFileEditor::CopyRestFrom(uint64_t offset)
{
    if (!reader.file.Seek64(offset)) {
        pOutput->SetFailed();
        return;
    }
    const size_t kBlock = 32768;
    std::unique_ptr<char[]> block(new char[kBlock]);
    for (;;) {
        size_t got = reader.file.Read(block.get(), kBlock);
        if (!got)
            break;
        Output(block.get(), got);
    }
}

void LCSVFileEditor::Output(const char* data, size_t size)
{
    if (!pOutput)
        return;
    // The first bytes wait until it is known whether they could be taken for a mark.
    while (!bStartWritten && size > 0) {
        szStart[nStart++] = *data++;
        size--;
        if (nStart == sizeof(szStart))
            WriteStart();
    }
    if (size)
        pOutput->Write(data, size);
}

void LCSVFileEditor::WriteStart()
{
    if (bStartWritten)
        return;
    bStartWritten = true;
    const unsigned char* b = (const unsigned char*)szStart;
    bool looksMarked = (nStart >= 2 && b[0] == 0xFF && b[1] == 0xFE) ||
                       (nStart == 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF);
    // A UTF-8 mark in front makes the reader take every byte after it as it stands.
    if (bUTF8Mark || looksMarked)
        pOutput->Write("\xEF\xBB\xBF", 3);
    if (nStart)
        pOutput->Write(szStart, nStart);
}

void LCSVFileEditor::SetRowHandled(const char* misuse)
{
    if (bRowHandled)
        LDebug::Log(misuse, true);
    bRowHandled = true;
}

void LCSVFileEditor::RowAccept()
{
    SetRowHandled("LCSVFileEditor::RowAccept called after another RowXXX function");
    Output(reader.slRow.c_str(), reader.slRow.GetLength());
    Output("\n", 1);
}

void LCSVFileEditor::RowDelete()
{
    SetRowHandled("LCSVFileEditor::RowDelete called after another RowXXX function");
}

void LCSVFileEditor::RowReplace(LCSVWriterRow& row)
{
    SetRowHandled("LCSVFileEditor::RowReplace called after another RowXXX function");
    row.Finish();
    Output(row.slRow.c_str(), row.slRow.GetLength());
}

void LCSVFileEditor::Next()
{
    if (!bRowHandled) {
        LDebug::Log("LCSVFileEditor::Next called without a RowXXX function call. You must call a RowXXX call before "
                    "calling Next.",
                    true);
        // A row passed over without a decision is kept, as rows never reached are.
        if (reader.IsRowValid())
            RowAccept();
    }
    bRowHandled = false;
    reader.NextRow();
}
