#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lmemory.h"
#include "kitbase/gen/lprintf.h"
#include "kitbase/gen/lsharedsettings.h"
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
        EXPECT_EQ(capture.ErrorLines().size(), 1u) << original;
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
