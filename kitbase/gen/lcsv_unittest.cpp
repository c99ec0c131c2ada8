/*
 * Checks the comma-separated code from single lines up to whole files. Lines are first split into
 * items and compared with a table, then control characters are sent through both ways of quoting.
 * Last, a temporary file is written row by row, edited in place and read back. Those three file
 * steps depend on each other: the editor has to be destroyed before the reader opens the path,
 * because its destructor puts the edited file in place.
 */
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "kitbase/gen/lcsv.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/gen/lunittest.h"

namespace {

// The columns of one row of the test file: two texts and a number.
struct TestRow {
    char col1[LSTR] = {};
    char col2[LSTR] = {};
    // Stays -1 when a row has no third column, a value none of the expected rows has.
    long number = -1;
    int columns = 0;
};

TestRow ParseRow(const char* text)
{
    TestRow row;
    LCommaSeparatedListIterator it(text);
    // The iterator holds no item until the first Next, so the loop calls it before testing.
    for (it.Next(); it.IsItemValid(); it.Next()) {
        if (row.columns == 0)
            tstrlcpy(row.col1, it.GetItem(), LSTR);
        else if (row.columns == 1)
            tstrlcpy(row.col2, it.GetItem(), LSTR);
        else if (row.columns == 2)
            row.number = strtol(it.GetItem(), nullptr, 10);
        // Columns past the third are counted though not stored, so a row that is too long fails
        // the comparison with 3.
        row.columns++;
    }
    return row;
}

} // namespace

class LUnitTestCSV : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "LUnitTestCSV"; }

    void RunTest(LUTInterface& p) override
    {
        LTRACEF("LUnitTestCSV::RunTest");
        p.SetStatus("Running LUnitTestCSV", 0);
        TestIterator(p);
        p.SetStatus("Testing uncommon characters", 1);
        TestUncommonCharacters(p);
        TestFile(p);
    }

private:
    void TestIterator(LUTInterface& p)
    {
        // Covers a comma inside quotes, empty text without items, a trailing comma that begins one
        // more empty item, a doubled quote read as one, text dropped after a closing quote, and
        // blanks trimmed around unquoted items.
        const struct {
            const char* text;
            const char* items[4];
            int count;
        } cases[] = {
            {"1,\"String\",\"String with,\"", {"1", "String", "String with,"}, 3},
            {"", {}, 0},
            {",,", {"", "", ""}, 3},
            {"\"a\"\"b\" ignored,c", {"a\"b", "c"}, 2},
            {"  x  ,\t y ,", {"x", "y", ""}, 3},
        };
        for (const auto& c : cases) {
            LCommaSeparatedListIterator it(c.text);
            int n = 0;
            for (it.Next(); it.IsItemValid(); it.Next()) {
                // The count is tested first, so a surplus item is reported without comparing
                // against an unset entry.
                if (n >= c.count || strcmp(it.GetItem(), c.items[n]) != 0)
                    p.SetErrorF("TestIterator \"%s\": item %d is \"%s\"", c.text, n, it.GetItem());
                n++;
            }
            if (n != c.count)
                p.SetErrorF("TestIterator \"%s\": %d items instead of %d", c.text, n, c.count);
        }
    }

    void TestUncommonCharacters(LUTInterface& p)
    {
        // The two control bytes become spaces, while C4 80 must pass unchanged: as signed chars
        // those bytes would be negative and count as below 32.
        const char* text = "\x01\x1F\xC4\x80 END";
        LStringLongTemplate<char> list;
        LCommaSeparatedListAppend(list, text);
        LUTCHECK(p, strcmp(list.c_str(), "\"  \xC4\x80 END\"") == 0);
        LCSVWriterRow row;
        row.AddCol(text);
        LUTCHECK(p, strcmp(row.GetRow(), list.c_str()) == 0);
    }

    void TestFile(LUTInterface& p)
    {
        char folder[LSTR];
        char path[LSTR];
        LFile::GetTempFolder(folder);
        LFile::GetTempFilePath(folder, path, ".csv");
        LUTCHECKRETURN(p, path[0] != 0);

        // The null ends the argument list. The number goes in as quoted text here and as bare
        // digits from AddCol(int) below; both read back alike.
        LUTCHECK(p, LCSVWriteRow(path, "Col1", "Col2 with comma,", "0", nullptr));
        for (int i = 1; i <= 3; i++) {
            // A row may be written only once, so each pass builds a new one.
            LCSVWriterRow row;
            row.AddCol("Col1");
            row.AddCol("Col2 with comma,");
            row.AddCol(i);
            LUTCHECK(p, row.Write(path));
        }
        LUTCHECK(p, LCSVWriteRow(path, "Col1", "Col2 with comma,", "4", nullptr));

        {
            LCSVFileEditor editor(path, 5000);
            // Each row gets exactly one decision before Next, as the editor demands, and the loop
            // runs until no row is left.
            for (; editor.IsRowValid(); editor.Next()) {
                TestRow row = ParseRow(editor.GetRow());
                if (row.number == 3) {
                    LCSVWriterRow edited;
                    edited.AddCol("Col1Edited");
                    edited.AddCol("Col2Edited");
                    edited.AddCol(3);
                    editor.RowReplace(edited);
                } else if (row.number == 2) {
                    // Deleting copies nothing to the new file.
                    editor.RowDelete();
                } else {
                    editor.RowAccept();
                }
            }
        }

        const struct {
            const char* col1;
            const char* col2;
            long number;
        } expected[] = {{"Col1", "Col2 with comma,", 0},
                        {"Col1", "Col2 with comma,", 1},
                        {"Col1Edited", "Col2Edited", 3},
                        {"Col1", "Col2 with comma,", 4}};
        {
            // The scope closes the reader before the file is removed.
            LCSVFileReader reader(path, 5000);
            for (const auto& e : expected) {
                LUTCHECKRETURN(p, reader.IsRowValid());
                TestRow row = ParseRow(reader.GetRow());
                if (row.columns != 3 || strcmp(row.col1, e.col1) != 0 || strcmp(row.col2, e.col2) != 0 ||
                    row.number != e.number)
                    p.SetErrorF("TestFile row \"%s\" is not \"%s\",\"%s\",%ld", reader.GetRow(), e.col1, e.col2,
                                e.number);
                reader.NextRow();
            }
            // Five rows were written and one deleted, so nothing may follow the fourth.
            LUTCHECK(p, !reader.IsRowValid());
        }
        unlink(path);
    }
} gLUnitTestCSV;
