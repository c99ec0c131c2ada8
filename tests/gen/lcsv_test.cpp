/*
 * Drives the CSV code from single list items up to whole files. Small helpers turn a text into its
 * items, a file into its rows and a set of decisions into an edited file; the tests compare the
 * results with fixed bytes, with a UTF-8 twin or with Python's csv module. An editor works on its
 * file from construction to destruction, so the tests read the result after the editor's scope has
 * closed. The failure tests edit under a tight file size or descriptor limit and expect the
 * original back byte for byte.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kitbase/gen/lcsv.h"
#include "kitbase/gen/lfile.h"
#include "support/childprocess.h"
#include "support/forkedchild.h"
#include "support/scopedlocale.h"
#include "support/scratchfiles.h"
#include "support/selftest.h"
#include "support/tracecapture.h"

namespace {

// The iterator starts before the first item, so Next has to run once before the first IsItemValid.
// A blank text then ends the loop at once and gives an empty vector.
std::vector<std::string> Items(const char* text)
{
    std::vector<std::string> items;
    LCommaSeparatedListIterator it(text);
    for (it.Next(); it.IsItemValid(); it.Next())
        items.push_back(it.GetItem());
    return items;
}

// Unlike the item iterator, the reader stands on its first row once constructed, so the loop tests
// before it moves on. The reader is gone when this returns, and the last check of the UTF-16 test
// relies on that.
std::vector<std::string> ReadRows(const std::string& path)
{
    std::vector<std::string> rows;
    LCSVFileReader reader(path.c_str(), 500);
    for (; reader.IsRowValid(); reader.NextRow())
        rows.push_back(reader.GetRow());
    return rows;
}

// A set makes two listings comparable whatever order readdir gives. A folder that cannot be opened
// gives an empty set.
std::set<std::string> FolderEntries(const char* folder)
{
    std::set<std::string> names;
    if (DIR* dir = opendir(folder)) {
        while (dirent* entry = readdir(dir))
            names.insert(entry->d_name);
        closedir(dir);
    }
    return names;
}

// UTF-8 to UTF-16 little-endian with a byte-order mark.
std::string ToUTF16LE(const std::u32string& text)
{
    std::string out = "\xFF\xFE";
    // Writes one 16-bit unit, low byte first, to match the FF FE mark at the start.
    auto unit = [&out](char32_t u) {
        out.push_back((char)(u & 0xFF));
        out.push_back((char)(u >> 8));
    };
    for (char32_t c : text) {
        if (c >= 0x10000) {
            // Characters above U+FFFF become a surrogate pair. For U+1F600 the rest is 0xF600: its
            // upper bits are 0x3D, giving D83D, and its lower ten bits are 0x200, giving DE00.
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
    return out;
}

// Edits every row of the file: the rows whose first item is in replaced get the replacement
// "new", those in deleted go, the others stay.
void EditRows(const std::string& path, const std::set<std::string>& replaced, const std::set<std::string>& deleted)
{
    LCSVFileEditor editor(path.c_str(), 500);
    for (; editor.IsRowValid(); editor.Next()) {
        // at(0) throws for a row without items, so a caller must not feed rows that hold nothing
        // but blanks. The name is copied here, before the row is decided.
        std::string first = Items(editor.GetRow()).at(0);
        // Replacement is tested first: a name in both sets is replaced, not deleted. One decision
        // is made per row before Next moves on.
        if (replaced.count(first)) {
            LCSVWriterRow row;
            row.AddCol("new");
            editor.RowReplace(row);
        } else if (deleted.count(first)) {
            editor.RowDelete();
        } else {
            editor.RowAccept();
        }
    }
}

} // namespace

TEST(CSV, SelfTestPasses)
{
    EXPECT_THAT(RunRegisteredSelfTest("LUnitTestCSV"), ::testing::IsEmpty());
}

TEST(CSV, IteratorItems)
{
    // Commas outside quotes decide the count: n of them give n + 1 items, so a single comma gives
    // two empty items, while a blank text gives none. Bytes up to 0x1F count as blanks around an
    // unquoted item, but 0x7F stays. The literal in that row is split because the a would
    // otherwise be read as part of the hex escape.
    struct Case {
        const char* text;
        std::vector<std::string> items;
    } cases[] = {
        {"1,\"String\",\"String with,\"", {"1", "String", "String with,"}},
        {"", {}},
        {"   \t", {}},
        // Every comma separates two items: one at the end leaves an empty last item.
        {",,", {"", "", ""}},
        {"a,", {"a", ""}},
        {"a,mid,", {"a", "mid", ""}},
        {"\"x\",", {"x", ""}},
        {"a, \t", {"a", ""}},
        {",", {"", ""}},
        {"\"a\"\"b\"", {"a\"b"}},
        {"\"a\"\"\"\"b\",c", {"a\"\"b", "c"}},
        {"\"x\" trailing junk ,y", {"x", "y"}},
        {"  lead and trail \t , next", {"lead and trail", "next"}},
        {"\x01\x1F" "a\x7F", {"a\x7F"}},
        {"\"\xC4\x80\",\xF0\x9F\x98\x80", {"\xC4\x80", "\xF0\x9F\x98\x80"}},
        // A quoted item without its closing quote runs to the end of the text.
        {"\"open, never closed", {"open, never closed"}},
        {"\"\"", {""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Items(c.text), c.items) << "text \"" << c.text << "\"";
}

// Lines as python's csv module splits them (lines without blanks around their items, which we
// drop and it keeps).
TEST(CSV, IteratorSplitsLikePythonsCsvModule)
{
    // None of these lines is empty, as the row counts on both sides are compared further down.
    const std::vector<std::string> lines = {
        "a,mid,", ",,", ",", "a", "1,\"String\",\"String with,\"", "\"a\"\"b\",c", "\"\",x", "x,\"\"",
        "a,,b", "\"q,\",", "\xC3\xA9,\xF0\x9F\x98\x80,",
    };
    std::string in = ScratchPath("lines.csv");
    std::string out = ScratchPath("python.txt");
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    WriteWholeFile(in, text);
    // Each line's items, one per line, with a blank line after each row.
    ChildResult r = RunProgram({"python3", "-c",
                                "import csv, sys\n"
                                "with open(sys.argv[1], newline='', encoding='utf-8') as f, "
                                "open(sys.argv[2], 'w', encoding='utf-8') as o:\n"
                                "    for row in csv.reader(f):\n"
                                "        o.write(''.join('[' + item + ']' for item in row) + '\\n')\n",
                                in, out});
    // Stops here when python3 cannot be run or its script fails, since the output file would then
    // be missing or stale.
    ASSERT_EQ(r.ExitCode(), 0) << r.stderrText;
    std::vector<std::string> python;
    std::string all = ReadWholeFile(out);
    // Cuts the output at its line feeds. The script ends each row with one, so nothing is lost
    // after the last.
    for (size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos; at = end + 1)
        python.push_back(all.substr(at, end - at));
    // The loop below indexes python by our line number, so the sizes must agree first.
    ASSERT_EQ(python.size(), lines.size());
    for (size_t i = 0; i < lines.size(); i++) {
        // The brackets show empty items and where items end: \"a,mid,\" becomes [a][mid][], which
        // plain joining could not tell from two items.
        std::string ours;
        for (const std::string& item : Items(lines[i].c_str()))
            ours += "[" + item + "]";
        EXPECT_EQ(ours, python[i]) << lines[i];
    }
}

TEST(CSV, ListAppendAndRowQuoteTheSameWay)
{
    // Two control bytes, a two-byte UTF-8 character and plain text. Each control byte is written
    // as a blank, while the bytes above 0x7F must pass unchanged.
    const char* text = "\x01\x1F\xC4\x80 END";
    LStringLongTemplate<char> list;
    LCommaSeparatedListAppend(list, text);
    EXPECT_STREQ(list.c_str(), "\"  \xC4\x80 END\"");
    LCSVWriterRow row;
    row.AddCol(text);
    EXPECT_STREQ(row.GetRow(), list.c_str());

    // The second append supplies the comma itself and doubles the inner quotes.
    LCommaSeparatedListAppend(list, "say \"hi\"");
    EXPECT_STREQ(list.c_str(), "\"  \xC4\x80 END\",\"say \"\"hi\"\"\"");
    // Reading back restores the inner quotes and keeps the leading blanks, because they are inside
    // quotes. The control bytes stay blanks, so that part does not round-trip.
    EXPECT_EQ(Items(list.c_str()), (std::vector<std::string>{"  \xC4\x80 END", "say \"hi\""}));
}

TEST(CSV, RowWrittenAndReadBack)
{
    std::string path = ScratchPath("row.csv");
    // Starts without a file, so that a leftover from an earlier run cannot be part of the compared
    // content.
    unlink(path.c_str());
    LCSVWriterRow row;
    row.AddCol("Col1");
    row.AddCol("Col2 with comma,");
    // A number is written without quotes, unlike the two text columns.
    row.AddCol(1);
    ASSERT_TRUE(row.Write(path.c_str()));
    EXPECT_EQ(ReadWholeFile(path), "\"Col1\",\"Col2 with comma,\",1\r\n");
    std::vector<std::string> rows = ReadRows(path);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(Items(rows[0].c_str()), (std::vector<std::string>{"Col1", "Col2 with comma,", "1"}));

    // From here on the row has been written and is used up. Adding a column or writing again must
    // be reported, and the capture begins after the valid write so that it sees just these two
    // misuses.
    TraceCapture capture;
    row.AddCol("late");
    EXPECT_TRUE(capture.Contains("LCSVWriterRow::AddCol called after a write - not allowed"));
    row.Write(path.c_str());
    EXPECT_TRUE(capture.Contains("LCSVWriterRow::Write called twice - not allowed"));
}

TEST(CSV, NumbersUseThePointAndNoGroupingInAnyLocale)
{
    // A locale that is not installed fails the test here. Otherwise the checks below would run in
    // the old locale and prove nothing.
    ScopedLocale locale(KELVARO_TEST_COMMA_LOCALE);
    ASSERT_TRUE(locale.IsSet());
    LCSVWriterRow row;
    // Seven digits are enough for a grouping separator to show, and an added separator that is a
    // comma would also split the number into several items.
    row.AddCol(-1234567);
    row.AddCol(2147483647);
    EXPECT_STREQ(row.GetRow(), "-1234567,2147483647");
    EXPECT_EQ(strtol(Items(row.GetRow())[0].c_str(), nullptr, 10), -1234567);
}

TEST(CSV, UTF16FileWithByteOrderMarkReadsLikeItsUTF8Twin)
{
    // The last row puts a character above U+FFFF across the converter's 2048-byte blocks.
    std::u32string text = U"\"Name\",\"Größe\"\r\n\r\n\"€uro\",12\r\n\"x\",\"😀\"\r\n";
    const size_t fill = 1022 - text.size();
    std::u32string padded = text + U"\"" + std::u32string(fill, U'p') + U"😀\",1\r\n";
    // Units 0 to 1023 make the first block: the pair's first half is its last unit.
    ASSERT_EQ(padded.find(U'😀', text.size()), (size_t)1023);

    std::string utf8 = "\"Name\",\"Größe\"\r\n\r\n\"€uro\",12\r\n\"x\",\"😀\"\r\n\"" +
                       std::string(fill, 'p') + "😀\",1\r\n";
    std::string utf8Path = ScratchPath("twin-utf8.csv");
    std::string bomPath = ScratchPath("twin-utf8bom.csv");
    std::string utf16Path = ScratchPath("twin-utf16.csv");
    WriteWholeFile(utf8Path, utf8);
    WriteWholeFile(bomPath, "\xEF\xBB\xBF" + utf8);
    WriteWholeFile(utf16Path, ToUTF16LE(padded));

    char tempFolder[LSTR];
    LFile::GetTempFolder(tempFolder);
    // Listed after the input files are written and before the first reader opens, so a copy left
    // behind by a reader is the difference the last check would find.
    std::set<std::string> before = FolderEntries(tempFolder);
    std::vector<std::string> expected = ReadRows(utf8Path);
    // The empty line between the first two rows is not a row, so five lines give four rows and
    // index 2 is the one with the emoji.
    ASSERT_EQ(expected.size(), 4u);
    EXPECT_EQ(expected[2], "\"x\",\"😀\"");
    EXPECT_EQ(ReadRows(bomPath), expected);
    EXPECT_EQ(ReadRows(utf16Path), expected);
    // The converted copy goes with its reader.
    EXPECT_EQ(FolderEntries(tempFolder), before);
}

// Whatever rows go, the reader takes the edited file in the encoding it took the file in: rows
// that begin with bytes it would take for a byte-order mark stay rows, and a file's mark stays.
TEST(CSV, NoEditChangesTheEncodingTheReaderSees)
{
    const std::string utf8Mark = "\xEF\xBB\xBF";
    // Mind the order: deleted comes before replaced here, while EditRows takes replaced first. In
    // the first case, deleting \"a\" moves a row starting with FF FE to the front of the file,
    // where those bytes could pass for a UTF-16 mark; the row must still come back as written.
    struct Case {
        const char* name;
        std::string file;
        std::set<std::string> deleted;
        std::set<std::string> replaced;
        std::vector<std::string> rows; // as the reader gives them afterwards
    } cases[] = {
        {"a row that begins with FF FE comes first", "\"a\"\r\n\xFF\xFE,x\r\n\"c\"\r\n", {"a"}, {},
         {"\xFF\xFE,x", "\"c\""}},
        {"a row that begins with a UTF-8 mark comes first", "\"a\"\r\n" + utf8Mark + "b,x\r\n", {"a"}, {},
         {utf8Mark + "b,x"}},
        {"the file's UTF-8 mark stays when its first row goes", utf8Mark + "\"a\"\r\n\"b\"\r\n", {"a"}, {},
         {"\"b\""}},
        {"the file's UTF-8 mark stays when its first row is replaced", utf8Mark + "\"a\"\r\n\"b\"\r\n", {}, {"a"},
         {"\"new\"", "\"b\""}},
        {"after a mark, a row that begins with FF FE", utf8Mark + "\"a\"\r\n\xFF\xFE\r\n", {"a"}, {}, {"\xFF\xFE"}},
        {"a short row that begins with FF", "\"a\"\r\n\xFF\r\n\"c\"\r\n", {"a"}, {}, {"\xFF", "\"c\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = ScratchPath("encoding.csv");
        // The cases share one path, so each starts by overwriting what the last edit left.
        WriteWholeFile(path, c.file);
        EditRows(path, c.replaced, c.deleted);
        EXPECT_EQ(ReadRows(path), c.rows);
    }
}

TEST(CSV, EditorLeavesAUTF16FileAsItIs)
{
    std::string path = ScratchPath("utf16-edit.csv");
    std::string file = ToUTF16LE(U"\"a\",1\r\n\"b\",2\r\n");
    WriteWholeFile(path, file);
    TraceCapture capture;
    {
        LCSVFileEditor editor(path.c_str(), 500);
        // Deleting is the harshest decision: if the editor did act on this file, its rows would be
        // gone and the comparison below would fail.
        for (; editor.IsRowValid(); editor.Next())
            editor.RowDelete();
    }
    EXPECT_TRUE(capture.Contains("LCSVFileEditor::LCSVFileEditor a UTF-16 file is not edited: " + path));
    EXPECT_EQ(ReadWholeFile(path), file);
    EXPECT_EQ(ReadRows(path), (std::vector<std::string>{"\"a\",1", "\"b\",2"}));
}

TEST(CSV, EditorLineEndings)
{
    std::string path = ScratchPath("endings.csv");
    // Traced through: \"a\" is kept and ends in LF, \"b\" becomes \"new\" with CR LF, the empty
    // line and \"c\" go, and \"d\", which had no line ending, gains an LF.
    WriteWholeFile(path, "\"a\",1\r\n\"b\",2\r\n\r\n\"c\",3\r\n\"d\",4");
    EditRows(path, {"b"}, {"c"});
    // Kept rows end in LF, replaced ones in CR LF; empty lines between decided rows go.
    EXPECT_EQ(ReadWholeFile(path), "\"a\",1\n\"new\"\r\n\"d\",4\n");
}

TEST(CSV, EditorKeepsTheFileModeAndReplacesOnlyOnceComplete)
{
    std::string path = ScratchPath("mode.csv");
    WriteWholeFile(path, "\"a\"\r\n\"b\"\r\n");
    // Set explicitly, so the expected mode does not depend on the umask the file was created
    // under.
    chmod(path.c_str(), 0640);
    EditRows(path, {}, {"a"});
    EXPECT_EQ(ReadWholeFile(path), "\"b\"\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries and keeps the permission, set-id
    // and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(CSV, EditorEndedEarlyKeepsTheRowsItDidNotReach)
{
    // Holds CR LF endings, an empty line and a last row without an ending. The editor would change
    // each of these if it rewrote the rows, so a plain byte copy is the one way to match.
    const std::string rest = "\"c\",3\r\n\r\n\"d\",4\r\n\"e\",5";
    struct Case {
        bool decideCurrent;
        std::string expected;
    } cases[] = {
        // Ended on c before deciding it: c and everything after stay byte for byte.
        {false, "\"a\",1\n\"new\"\r\n" + rest},
        // Ended after deleting c: only what follows it stays.
        {true, "\"a\",1\n\"new\"\r\n\r\n\"d\",4\r\n\"e\",5"},
    };
    for (const Case& c : cases) {
        std::string path = ScratchPath("early.csv");
        WriteWholeFile(path, "\"a\",1\r\n\"b\",2\r\n" + rest);
        TraceCapture capture;
        {
            // The editor is left before its last row on purpose. Its destructor has to carry over
            // the rest and report the early end, so the checks come after this block.
            LCSVFileEditor editor(path.c_str(), 500);
            editor.RowAccept();
            editor.Next();
            LCSVWriterRow row;
            row.AddCol("new");
            editor.RowReplace(row);
            editor.Next();
            // Makes sure the editor stands on \"c\", the row both cases are about, before one of
            // them decides it.
            ASSERT_STREQ(editor.GetRow(), "\"c\",3");
            if (c.decideCurrent)
                editor.RowDelete();
        }
        EXPECT_TRUE(capture.Contains("LCSVFileEditor::~LCSVFileEditor must always be run until the end of the csv "
                                     "file (ie. !IsRowValid)"));
        EXPECT_EQ(ReadWholeFile(path), c.expected) << "decided on the current row: " << c.decideCurrent;
    }
}

TEST(CSV, RowsLongerThanTheLineBufferAreReadAndWrittenWhole)
{
    std::string path = ScratchPath("long.csv");
    // 20000 letters, two quotes and \",7\" make a row of 20004 bytes.
    std::string longRow = "\"" + std::string(20000, 'x') + "\",7";
    // The long row comes once with a line ending and once at the end of the file without one, so
    // both ways of finishing a row are covered.
    WriteWholeFile(path, longRow + "\r\n\"short\"\r\n" + longRow);
    std::vector<std::string> rows = ReadRows(path);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], longRow);
    EXPECT_EQ(rows[2], longRow);
    EditRows(path, {}, {"short"});
    EXPECT_EQ(ReadWholeFile(path), longRow + "\n" + longRow + "\n");
}

TEST(CSV, EditorLeavesTheFileAsItWasWhenAWriteFails)
{
    std::string path = ScratchPath("full.csv");
    std::string original;
    // These rows add up to 7890 bytes, so the limit below is 7990. Replacing a row quotes it
    // whole, which doubles its four quotes and adds two, and appends a 12-byte column: 18 bytes
    // more per row, or 11490 in all, so writing fails part of the way through.
    for (int i = 0; i < 200; i++)
        original += "\"row " + std::to_string(i) + "\",\"some text to fill the file\"\r\n";
    WriteWholeFile(path, original);
    ASSERT_GT(original.size(), 4096u);
    // The replaced rows are longer, so the result passes the limit the original stays within.
    int result = RunWithFileSizeLimit(original.size() + 100, [&]() {
        TraceCapture capture;
        {
            LCSVFileEditor editor(path.c_str(), 500);
            for (; editor.IsRowValid(); editor.Next()) {
                LCSVWriterRow row;
                row.AddCol(editor.GetRow());
                row.AddCol("more text");
                editor.RowReplace(row);
            }
        }
        // The result tells which check failed: 1 for the missing message, 2 for a changed file, 0
        // for success.
        if (!capture.Contains("the file is left as it was"))
            return 1;
        return ReadWholeFile(path) == original ? 0 : 2;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadWholeFile(path), original);
}

TEST(CSV, EditorLeavesTheFileAsItWasWhenItsOutputCannotBeMade)
{
    std::string path = ScratchPath("nooutput.csv");
    const std::string original = "\"a\"\r\n\"b\"\r\n";
    WriteWholeFile(path, original);
    // Runs in a child because the lowered descriptor limit and the used-up descriptors would
    // otherwise hit the rest of the test program.
    int result = RunInForkedChild([&]() {
        TraceCapture capture;
        // One descriptor left: the edited file takes it and its successor finds none.
        struct rlimit limit;
        getrlimit(RLIMIT_NOFILE, &limit);
        // A low soft limit keeps the number of fillers small. If it cannot be set, the child ends
        // with 10, apart from the results of the edit itself.
        limit.rlim_cur = 256;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return 10;
        std::vector<int> fillers;
        // Opens until no descriptor is left. The loop ends on the first failure, so fillers holds
        // just the descriptors that were really opened.
        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) != -1;)
            fillers.push_back(fd);
        if (fillers.empty())
            return 11;
        // Gives back exactly one descriptor. With none the editor could not even open the file,
        // and with two its output could be made.
        close(fillers.back());
        fillers.pop_back();
        EditRows(path, {"a"}, {"b"});
        // The fillers must go before the checks, as ReadWholeFile needs a descriptor of its own.
        for (int fd : fillers)
            close(fd);
        if (!capture.Contains("the file is left as it was"))
            return 1;
        return ReadWholeFile(path) == original ? 0 : 2;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadWholeFile(path), original);
}

TEST(CSV, RowAppendedWhileAnEditorHoldsTheFileReachesItsSuccessor)
{
    std::string path = ScratchPath("shared.csv");
    WriteWholeFile(path, "\"a\"\r\n\"b\"\r\n");
    // Declared outside the block because it can be joined only after the editor is gone: the
    // writer waits for the editor's lock, so a join inside would wait forever.
    std::thread writer;
    {
        LCSVFileEditor editor(path.c_str(), 500);
        // The writer waits for the editor's lock on the file it then no longer names.
        writer = std::thread([&path]() { LCSVWriteRow(path.c_str(), "appended", nullptr); });
        // Gives the writer time to reach the lock. If it is slower, it finds the finished file and
        // the expected content is the same.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (; editor.IsRowValid(); editor.Next())
            editor.RowAccept();
    }
    writer.join();
    // The accepted rows end in LF and the appended one in CR LF. Had the writer added to the file
    // it first opened, its row would be missing here.
    EXPECT_EQ(ReadWholeFile(path), "\"a\"\n\"b\"\n\"appended\"\r\n");
}
