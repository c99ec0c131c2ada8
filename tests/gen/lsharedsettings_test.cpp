#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lmemory.h"
#include "kitbase/gen/lprintf.h"
#include "kitbase/gen/lsharedsettings.h"
#include "support/damagedfiles.h"
#include "support/forkedchild.h"
#include "support/scopedlocale.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"

namespace {

class SharedSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        char file[LSTR];
        GetSharedFileWithinSharedFolder(file);
        path = file;
        unlink(path.c_str());
        rmdir(path.c_str());
    }
    void TearDown() override
    {
        unlink(path.c_str());
        rmdir(path.c_str());
    }

    std::string Get(const char* section, const char* item, const char* def = "default")
    {
        char out[LSTR];
        _LSharedSettingGetString(section, item, def, out);
        return out;
    }

    std::string path;
};

} // namespace

TEST_F(SharedSettings, FileLivesInTheSharedFolder)
{
    char folder[LSTR];
    LFile::GetUserDataFolderAppSubFolder("Shared", folder);
    EXPECT_EQ(path, std::string(folder) + "/SharedSettings.xml");
    EXPECT_TRUE(LFile::IsFolder(folder));
}

TEST_F(SharedSettings, FirstItemMakesTheThreeLineFile)
{
    EXPECT_EQ(Get("A", "B"), "default");
    LSharedSettingSetString("A", "B", "x");
    EXPECT_EQ(ReadWholeFile(path), "<A>\n\t<B value=\"x\"/>\n</A>\n");
    EXPECT_EQ(Get("A", "B"), "x");
}

TEST_F(SharedSettings, AppendAndReplaceInPlace)
{
    LSharedSettingSetString("A", "B", "x");
    LSharedSettingSetString("A", "C", "y");
    EXPECT_EQ(ReadWholeFile(path), "<A>\n\t<B value=\"x\"/>\n\t<C value=\"y\"/>\n</A>\n");
    LSharedSettingSetString("A", "B", "z");
    LSharedSettingSetString("D", "E", "w");
    EXPECT_EQ(ReadWholeFile(path),
              "<A>\n\t<B value=\"z\"/>\n\t<C value=\"y\"/>\n</A>\n<D>\n\t<E value=\"w\"/>\n</D>\n");
    EXPECT_EQ(Get("A", "B"), "z");
    EXPECT_EQ(Get("A", "C"), "y");
    EXPECT_EQ(Get("D", "E"), "w");
    EXPECT_EQ(Get("D", "B"), "default");
}

TEST_F(SharedSettings, EntitiesRoundTrip)
{
    const char* value = "a&b<c>d\"e 'f' \xF0\x9F\x98\x80";
    LSharedSettingSetString("Distributor", "Name", value);
    EXPECT_EQ(ReadWholeFile(path), "<Distributor>\n\t<Name value=\"a&amp;b&lt;c&gt;d&quot;e 'f' \xF0\x9F\x98\x80\"/>\n"
                                   "</Distributor>\n");
    EXPECT_EQ(Get("Distributor", "Name"), value);
}

TEST_F(SharedSettings, CaseOnlyMatchReadsTheDefault)
{
    LSharedSettingSetString("Software", "Ref", "r1");
    TraceCapture capture;
    EXPECT_EQ(Get("software", "Ref"), "default");
    EXPECT_EQ(Get("Software", "ref"), "default");
    EXPECT_TRUE(capture.Contains("same name, different case"));
}

TEST_F(SharedSettings, DeclarationIsKept)
{
    struct Case {
        const char* declaration;
        const char* written;
    } cases[] = {
        {"<?xml version=\"1.0\"?>\n", "<?xml version=\"1.0\"?>\n"},
        {"<?xml encoding=\"UTF-8\" version=\"1.0\"?>\n", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"},
    };
    for (const Case& c : cases) {
        WriteWholeFile(path, std::string(c.declaration) + "<A>\n\t<B value=\"x\"/>\n</A>\n");
        LSharedSettingSetString("A", "C", "y");
        EXPECT_EQ(ReadWholeFile(path), std::string(c.written) + "<A>\n\t<B value=\"x\"/>\n\t<C value=\"y\"/>\n</A>\n");
    }
}

TEST_F(SharedSettings, FileThatCannotBeLoadedIsNeverRewritten)
{
    const std::string cases[] = {
        // Not well formed: the rest of the file could not be read.
        "<A>\n\t<B value=\"x\"/>\n\t<C value=\"y\"/>\n",
        "<A>\n\t<B value=\"x\"/>\n</A>\n<D>\n\t<E value=\"a & b\"/>\n</D>\n",
        "<A>\n\t<B value=\"x\"/>\n</X>\n",
    };
    for (const std::string& original : cases) {
        WriteWholeFile(path, original);
        TraceCapture capture;
        LSharedSettingSetString("A", "New", "v");
        EXPECT_EQ(ReadWholeFile(path), original);
        // The file's fault: said, but not as the program's.
        EXPECT_THAT(capture.ErrorLines(), testing::ElementsAre()) << original;
        EXPECT_TRUE(capture.Contains("LSharedSettingSetString A/New not written")) << original;
    }

    // Unreadable: a folder where the file should be.
    unlink(path.c_str());
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    TraceCapture capture;
    LSharedSettingSetString("A", "New", "v");
    EXPECT_TRUE(capture.Contains("No se puede abrir archivo xml"));
    EXPECT_TRUE(LFile::IsFolder(path.c_str()));
}

// A section or item name that is not an XML name would be written into a file that never loads
// again: it is refused, and the file and the other settings stay.
TEST_F(SharedSettings, NamesTheFileCannotHoldAreRefused)
{
    LSharedSettingSetString("A", "B", "x");
    const std::string before = ReadWholeFile(path);
    const char* bad[] = {"?xml", "", "x\"y", "a b", "1a", "-a", "<a>", "a&b", "a/b", "!--", "a=b", "a'b", "a\tb"};
    for (const char* name : bad) {
        for (bool asSection : {true, false}) {
            SCOPED_TRACE(std::string(asSection ? "section " : "item ") + "\"" + name + "\"");
            TraceCapture capture;
            if (asSection)
                LSharedSettingSetString(name, "B", "y");
            else
                LSharedSettingSetString("A", name, "y");
            EXPECT_TRUE(capture.Contains("is not a section and item name the shared settings file can hold"));
            EXPECT_EQ(ReadWholeFile(path), before);
            EXPECT_EQ(asSection ? Get(name, "B") : Get("A", name), "default");
        }
    }
    EXPECT_EQ(Get("A", "B"), "x");
    // Names that are XML names, ASCII or not, are held.
    for (const char* name : {"_a", "a-1.b", "ns:item", "\xC3\xA9t\xC3\xA9", "A1"}) {
        LSharedSettingSetString(name, name, name);
        EXPECT_EQ(Get(name, name), name);
    }
    EXPECT_EQ(Get("A", "B"), "x");
}

// A file damaged so that it does not load cleanly is left as it is, and every setting that can be
// read from it still reads.
TEST_F(SharedSettings, DamagedFileIsLeftLoadableWithItsSettings)
{
    const std::string cases[] = {
        // Names the writer could not give back.
        "<A>\n\t<B value=\"x\"/>\n\t<&amp; value=\"y\"/>\n</A>\n",
        "<A>\n\t<B value=\"x\"/>\n</A>\n<?>\n",
        "<A>\n\t<B value=\"x\"/>\n\t<C \"d e\"=\"1\"/>\n</A>\n",
        // Cut short, and with junk after it.
        "<A>\n\t<B value=\"x\"/>\n</A>\n<D>\n\t<E val",
        "<A>\n\t<B value=\"x\"/>\n</A>\n\x01<<<\n",
    };
    for (const std::string& damaged : cases) {
        SCOPED_TRACE(damaged);
        WriteWholeFile(path, damaged);
        TraceCapture capture;
        LSharedSettingSetString("A", "New", "v");
        EXPECT_EQ(ReadWholeFile(path), damaged);
        EXPECT_EQ(Get("A", "B"), "x");
    }
}

// Before the file is replaced, the new text is loaded again and must give every item back.
TEST_F(SharedSettings, TextThatWouldNotLoadAgainNeverReplacesTheFile)
{
    LSharedSettingSetString("A", "B", "x");
    const std::string before = ReadWholeFile(path);
    LXMLDocument document;
    char error[LSTR];
    document.LoadFromBuffer(before.c_str(), error);
    ASSERT_STREQ(error, "");
    // An element made in code under a name the loader reads otherwise.
    LXMLElement* section = new LXMLElement("C D");
    document.listChildren.AddBottom(section);
    LXMLElement* item = new LXMLElement("E");
    item->htAttributes.SetString("value", "y");
    section->listChildren.AddBottom(item);
    TraceCapture capture;
    LSharedSettingsSave(document);
    EXPECT_TRUE(capture.Contains("LSharedSettingsSave the new text would not load again to the same settings"));
    EXPECT_EQ(ReadWholeFile(path), before);
}

TEST_F(SharedSettings, ValuesKeepEveryCharacter)
{
    const char* value = "line\r\nbreak\rcr\nlf\ttab  two blanks ";
    LSharedSettingSetString("A", "B", value);
    EXPECT_EQ(Get("A", "B"), value);
    LSharedSettingSetString("A", "C", "y");
    EXPECT_EQ(Get("A", "B"), value);
}

TEST_F(SharedSettings, FileTooLargeForTheMemoryCheckIsNeverRewritten)
{
    std::string original = "<A>\n";
    while (original.size() < (1 << 20))
        original += "\t<Item" + std::to_string(original.size()) + " value=\"x\"/>\n";
    original += "</A>\n";
    WriteWholeFile(path, original);
    int result = RunInForkedChild([&]() {
        struct rlimit limit;
        getrlimit(RLIMIT_DATA, &limit);
        limit.rlim_cur = (rlim_t)(LMemoryGetApplicationVirtualMemoryUsage() + 8 * 1024 * 1024);
        if (setrlimit(RLIMIT_DATA, &limit) != 0)
            return 10;
        TraceCapture capture;
        LSharedSettingSetString("A", "New", "v");
        return capture.Contains("No hay memoria suficiente disponible para cargar") ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadWholeFile(path), original);
}

TEST_F(SharedSettings, VersionsUseThePointInAnyLocale)
{
    ScopedLocale locale(KELVARO_TEST_COMMA_LOCALE);
    ASSERT_TRUE(locale.IsSet());
    char version[32];
    tplsnprintf(version, sizeof(version), "%.2f", 1.5);
    LSharedSettingSetString("ComponentVersions", "lame", version);
    EXPECT_EQ(ReadWholeFile(path), "<ComponentVersions>\n\t<lame value=\"1.50\"/>\n</ComponentVersions>\n");
}

TEST_F(SharedSettings, LongValueIsCutToAWholeCharacterOnRead)
{
    std::string value(258, 'v');
    value += "\xC3\xA9";
    LSharedSettingSetString("A", "Long", value.c_str());
    EXPECT_EQ(Get("A", "Long"), std::string(258, 'v'));
}

// A shared settings file left by another program or a damaged disk, with a byte that is not UTF-8
// where a name or a value should be: a read gives the default, a write leaves a file that cannot
// be loaded as it is, a value that is not text is never given out, and what is wrong is said in
// plain lines; never an error line or an assertion (the file is read at every start, before the
// virtual device is made). A file that loads is written with the new setting and keeps what it
// held, also a later section of a name met before (found by the fuzz target: the check of the new
// text took it for the first one and refused every write with an error line).
TEST_F(SharedSettings, DamagedFilesReadAsDefaultsWithPlainLinesOnly)
{
    struct Case {
        const char* name;
        // The file is left as it is by a write.
        bool kept;
        const char* line;
        // What the rewritten file still holds.
        const char* held;
    } cases[] = {
        {"SharedSettings-damaged.xml", true, "cannot be read whole: Ln 2, Col 3: Etiqueta <\\xDA> no tiene un cierre '>'",
         nullptr},
        {"SharedSettings-section-named-twice.xml", false, "invalid amp character: ", "<dr t=\"\"/>"},
        {"SharedSettings-value-not-utf8.xml", false,
         "_LSharedSettingGetString Distributor/Name in the shared settings file is not UTF-8 text "
         "(\"\\xE9diteur\"); the default is used",
         "\xE9" "diteur"},
        {"xml-2-bytes.bin", true, "cannot be read whole: Ln 1, Col 3: Etiqueta <\\xDA> no tiene un cierre '>'", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string damaged = DamagedFileBytes("xml", c.name);
        WriteWholeFile(path, damaged);
        TraceCapture capture;
        EXPECT_EQ(Get("Distributor", "Name", "Halvex Software"), "Halvex Software");
        LSharedSettingSetString("Software", "Ref", "r1");
        if (c.kept) {
            EXPECT_EQ(ReadWholeFile(path), damaged);
            EXPECT_TRUE(capture.Contains("LSharedSettingSetString Software/Ref not written"));
        } else {
            EXPECT_EQ(Get("Software", "Ref"), "r1");
            EXPECT_NE(ReadWholeFile(path).find(c.held), std::string::npos) << ReadWholeFile(path);
        }
        EXPECT_EQ(Get("Distributor", "Name", "Halvex Software"), "Halvex Software");
        EXPECT_TRUE(capture.Contains(c.line)) << capture.Text();
        EXPECT_THAT(capture.ErrorLines(), testing::ElementsAre()) << capture.Text();
    }
}
