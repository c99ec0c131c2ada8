#pragma once
// Comma-separated values: the iterator and appender of one line of items, the row writer, and
// the CSV file reader and in-place editor. All text is UTF-8; rows written by the row writer
// end in CR LF.
//
// Written: items separated by ','; text items in double quotes with every double quote inside
// doubled and every byte below 32 written as a blank; integer items bare in decimal.
// Read: blanks and control bytes around items are dropped; a quoted item runs to its closing
// quote ("" stands for one quote) and anything after it up to the next ',' is ignored. Rows are
// text lines of any length; empty lines are skipped.

#include <cstddef>
#include <cstdint>

#include "kitbase/gen/lstringlong.h"
#include "kitbase/gen/lstringparser.h"
#include "kitbase/gen/ltypes.h"
#include "kitbase/unix/lreadfilebuffered.h"
#include "kitbase/unix/lreplacementfile.h"

// Walks the items of one line. The caller's text must outlive the iterator; the first Next
// yields the first item. Every comma separates two items, so a line of n commas has n + 1
// items (the last empty when the line ends in a comma); an empty line has none.
template <class T>
class LCommaSeparatedListIteratorTemplate {
public:
    explicit LCommaSeparatedListIteratorTemplate(const T* text);

    void Next();
    bool IsItemValid() const { return !bEnd; }
    const T* GetItem() const { return slItem.c_str(); }

private:
    LStringParserTemplate<T> parser;
    LStringLongTemplate<T> slItem;
    bool bEnd = false;
    // The last item ended at a comma: one more item follows, empty when the text ends there.
    bool bAfterComma = false;
};

typedef LCommaSeparatedListIteratorTemplate<char> LCommaSeparatedListIterator;

// Appends one quoted item (',' first when the list is not empty).
void LCommaSeparatedListAppend(LStringLongTemplate<char>& list, const char* item);

// One row being built, then appended to a file.
class LCSVWriterRow {
public:
    LCSVWriterRow();

    void AddCol(const char* text);
    void AddCol(int value);
    const char* GetRow() const { return slRow.c_str(); }
    // Ends the row with CR LF and appends it to the file under its exclusive lock; true when every
    // byte was written.
    bool Write(const char* path);

private:
    friend class LCSVFileEditor;

    void AddSeparator();
    void AddTerminated(char c);
    // Ends the row with CR LF and marks it written.
    void Finish();

    LStringLongTemplate<char> slRow;
    bool bWritten = false;
};

// Appends one row of text columns, given as further arguments ended by a null pointer.
bool LCSVWriteRow(const char* path, ...);

// Reads a CSV file row by row. UTF-16 little-endian files with a byte-order mark are read
// through a converted UTF-8 copy in the temporary folder, deleted with the reader.
class LCSVFileReader {
public:
    LCSVFileReader(const char* path, unsigned timeoutMs);
    ~LCSVFileReader();
    LCSVFileReader(const LCSVFileReader&) = delete;
    LCSVFileReader& operator=(const LCSVFileReader&) = delete;

    bool IsRowValid() const { return !slRow.IsEmpty(); }
    const char* GetRow() const { return slRow.c_str(); }
    // The next non-empty line; empty at the end of the file.
    void NextRow();

private:
    friend class LCSVFileEditor;

    // The editor's reader: opened by the editor, without a byte-order mark check.
    LCSVFileReader();
    void CheckByteOrderMark();
    bool ConvertUTF16LE();

    LReadFileBuffered file;
    LStringLongTemplate<char> slRow;
    char szTempPath[LSTR] = {};
    // Where the current row's line (and the empty lines before it) begins, and where it ends.
    uint64_t rowStart = 0;
    uint64_t rowEnd = 0;
};

// Edits a CSV file row by row: for each row exactly one of RowAccept, RowDelete or RowReplace,
// then Next. The result replaces the file when the editor is destroyed, and only when the whole
// result could be written; otherwise the file stays as it was. Rows not reached by then are
// kept unchanged. The file is locked exclusively for the editor's life. The result is read in
// the encoding the file was read in: a UTF-8 byte-order mark stays in front, and one is put in
// front when the first row would otherwise begin with bytes the reader takes for a mark. A
// UTF-16 file is left as it is.
class LCSVFileEditor {
public:
    LCSVFileEditor(const char* path, unsigned timeoutMs);
    ~LCSVFileEditor();
    LCSVFileEditor(const LCSVFileEditor&) = delete;
    LCSVFileEditor& operator=(const LCSVFileEditor&) = delete;

    bool IsRowValid() const { return reader.IsRowValid(); }
    const char* GetRow() const { return reader.GetRow(); }

    // Keeps the row (ending it in LF).
    void RowAccept();
    void RowDelete();
    // Writes row instead (ending it in CR LF).
    void RowReplace(LCSVWriterRow& row);
    void Next();

private:
    void SetRowHandled(const char* function);
    // Copies the file from offset to its end into the output unchanged.
    void CopyRestFrom(uint64_t offset);
    // Appends to the output; its first bytes go through WriteStart.
    void Output(const char* data, size_t size);
    // Writes the output's first bytes, behind a byte-order mark when they need one.
    void WriteStart();

    LCSVFileReader reader;
    char szPath[LSTR] = {};
    LReplacementFile* pOutput = nullptr;
    bool bRowHandled = false;
    // The file began with a UTF-8 byte-order mark (not part of its first row).
    bool bUTF8Mark = false;
    char szStart[3] = {};
    size_t nStart = 0;
    bool bStartWritten = false;
};

extern template class LCommaSeparatedListIteratorTemplate<char>;
