// Help pages: the shipped copy opens as a file with nothing added, a missing one falls back to
// the online beta page, and the online page's usage query reaches the maker's service with each
// value whole; the maker's web pages land on the site their name says.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kitbase/halvex/lhalvexwebpage.h"
#include "kitbase/halvex/lhelppage.h"
#include "kitbase/halvex/lmakerhosts.h"
#include "kitbase/halvex/ltrackingparameters.h"
#include "kitbase/net/lhttp.h"
#include "platform/appkit/workspace.h"
#include "support/childprocess.h"
#include "support/makerpeer.h"
#include "support/scopedenv.h"
#include "support/scopedoverride.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"
#include "usagetestsupport.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// The addresses the program hands to the desktop.
class OpenedAddresses {
public:
    OpenedAddresses()
    {
        // The handler keeps a pointer to this object and writes into its vector, so the object
        // must stay where it is for as long as the handler is set.
        appkit::SetOpenHandler([this](const std::string& target) {
            opened.push_back(target);
            return appkit::kOpenAccepted;
        });
    }
    // The handler goes back to null, not to the one set before. Two of these alive at once would
    // therefore leave the longer-lived one recording nothing.
    ~OpenedAddresses() { appkit::SetOpenHandler(nullptr); }
    std::vector<std::string> opened;
};

// A program folder whose resources hold the help page "index".
class HelpPages : public UsageTest {
protected:
    void SetUp() override
    {
        UsageTest::SetUp();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a peer
        // that is not listening.
        ASSERT_TRUE(peer.Listening()) << peer.Why();
        bundle = MakeScratchFolder("bundle");
        // mkdir makes one level at a time, so the outer folder has to come first.
        mkdir((bundle + "/resources").c_str(), 0700);
        mkdir((bundle + "/resources/help").c_str(), 0700);
        WriteWholeFile(bundle + "/resources/help/index.html", "<html>index</html>");
    }

    std::string HelpPath(const char* page) { return bundle + "/resources/help/" + page + ".html"; }

    MakerPeer peer;
    std::string bundle;
};

} // namespace

TEST_F(HelpPages, AShippedPageOpensAsItsFileWithNothingAddedAndIsCounted)
{
    ScopedEnv program("KELVARO_BUNDLE_PATH", bundle);
    char address[LHELP_URL_SIZE];
    // The call is given no size, so the buffer is declared with LHELP_URL_SIZE.
    LHelpGetHelpPageFilePath(address, "index");
    EXPECT_EQ(std::string(address), "file://" + HelpPath("index"));

    OpenedAddresses pages;
    TraceCapture trace;
    LOpenHelpPage(nullptr, "index");
    EXPECT_EQ(Setting("Software", "HelpOpens"), "1");
    // The first open found no count and wrote 1. Seeding 7 and expecting 8 shows that the next
    // open adds to the stored setting and not to a number kept in memory.
    LUserSettingSetString("Software", "HelpOpens", "7");
    LOpenHelpPage(nullptr, "index");
    EXPECT_EQ(Setting("Software", "HelpOpens"), "8");

    EXPECT_THAT(pages.opened, ElementsAre(HelpPath("index"), HelpPath("index")));
    EXPECT_EQ(trace.Count("LOpenHelpPage \"index\""), 2);
    // Nothing went to the maker's service.
    EXPECT_THAT(peer.Requests(), IsEmpty());
}

TEST_F(HelpPages, AMissingPageOpensTheOnlineBetaPage)
{
    ScopedEnv program("KELVARO_BUNDLE_PATH", bundle);
    OpenedAddresses pages;
    TraceCapture trace;
    LOpenHelpPage(nullptr, "general");
    EXPECT_THAT(pages.opened, ElementsAre("http://" + peer.helpHost + "/help/es/kelvaro/mac/beta/general.html"));
    EXPECT_TRUE(trace.Contains("File \"" + HelpPath("general") +
                               "\" not found for page \"general\", trying the online version instead"));
}

TEST_F(HelpPages, BadPageNamesAreReportedToTheTrace)
{
    ScopedEnv program("KELVARO_BUNDLE_PATH", bundle);
    OpenedAddresses pages;
    TraceCapture trace;
    // Each name breaks one rule only: "Index" has a capital but no extension, "index.html" is
    // lower case but has one. The last check shows that the second name does not set off the first
    // message as well.
    LOpenHelpPage(nullptr, "Index");
    LOpenHelpPage(nullptr, "index.html");
    EXPECT_TRUE(trace.Contains("LOpenHelpPage  Help page name \"Index\" must be lower case"));
    EXPECT_TRUE(trace.Contains("LOpenHelpPage  Help page name \"index.html\" must not contain \".html\""));
    EXPECT_FALSE(trace.Contains("\"index.html\" must be lower case"));
}

TEST_F(HelpPages, TheOnlinePagesQueryArrivesWithEachValueWhole)
{
    // These values hold characters that mean something in a URL. Unescaped, "a&b" would end ref at
    // "a", "c#d e" would be cut at the fragment sign, and "x=1" holds the sign that parts a name
    // from its value.
    LUserSettingSetString("Software", "Ref", "a&b");
    LUserSettingSetString("Software", "SVar", "c#d e");
    LUserSettingSetString("Software", "IID", "x=1");
    LUserSettingSetString("Software", "HelpOpens", "3");
    LUserSettingSetString("Settings", "Runs", "5");
    // This is 36 hours and a minute ago, just over one and a half days, and the query must say 2.
    // Counting only whole days would give 1.
    LUserSettingSetString("Settings", "InstallDateFirst", std::to_string(time(nullptr) - 36 * 3600 - 60).c_str());
    // The usage value is hexadecimal: command 0x1F4 as four digits, "01F4", then the count 12 as
    // two, "0C", which makes "01F40C".
    SetCommandCounts({{0x1F4, 12}});
    // A fixed pick makes the outcome the same on every run.
    ScopedOverride pick(gpfnLOptionsCountPick, [](unsigned) { return 0u; });

    char beta[LHELP_URL_SIZE];
    // The beta address is expected with no query at all; the usage values belong to the normal
    // address asked for below.
    LHelpGetOnlineHelpPageURL(beta, "index", true);
    EXPECT_EQ(std::string(beta), "http://" + peer.helpHost + "/help/es/kelvaro/mac/beta/index.html");

    char normal[LHELP_URL_SIZE];
    LHelpGetOnlineHelpPageURL(normal, "index", false);
    // The browser's request, made here.
    LProcessInterfaceVoid p;
    char response[1024];
    ASSERT_EQ(ProcessHTTPGet(p, normal, response, sizeof(response), 20000), LPROCESS_COMPLETE) << normal;
    // This must be fatal, because element 0 is read below.
    ASSERT_EQ(peer.HelpQueries().size(), 1u) << peer.Why();
    // Each name maps to the list of its values, so a name sent twice, a missing one or an extra
    // one fails the comparison, as does a wrong value.
    std::map<std::string, std::vector<std::string>> expected = {
        {"software", {"Kelvaro"}}, {"appname", {"Kelvaro"}}, {"version", {"6.19MAC"}}, {"base", {"kelvaro"}},
        {"domain", {"halvex"}},    {"ref", {"a&b"}},         {"svar", {"c#d e"}},      {"instby", {"dl"}},
        {"iid", {"x=1"}},          {"help", {"3"}},          {"usage", {"01F40C"}},    {"days", {"2"}},
        {"runs", {"5"}},
    };
    EXPECT_EQ(peer.HelpQueries()[0], expected);
    EXPECT_THAT(peer.Requests(), ElementsAre(testing::StartsWith("http GET /help/es/kelvaro/mac/index.html?software=")));
}

TEST(HalvexWebPage, EachNameOpensOnItsSiteOverHTTPS)
{
    ScopedHostSetting mainSite(LMAKER_HOST_SECTION, LMAKER_MAIN_SITE_ITEM, "www.main.test");
    ScopedHostSetting secondSite(LMAKER_HOST_SECTION, LMAKER_SECOND_SITE_ITEM, "www.second.test");
    struct Case {
        const char* page;
        const char* opened;
    };
    // A leading "+" is dropped and picks the main site, as does a name starting with "es/".
    // "kelvaro/es/index" has "es/" only further in, so it goes to the second site.
    const Case cases[] = {
        {"+x", "https://www.main.test/x.html"},
        {"+es/index", "https://www.main.test/es/index.html"},
        {"es/index", "https://www.main.test/es/index.html"},
        {"kelvaro/es/index", "https://www.second.test/kelvaro/es/index.html"},
        {"other", "https://www.second.test/other.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        // A new recorder for each case keeps the addresses of earlier cases out of the comparison.
        OpenedAddresses pages;
        LOpenHalvexWebPage(c.page);
        EXPECT_THAT(pages.opened, ElementsAre(c.opened));
    }
}

namespace {

// The pages the program's help buttons and help commands open: every LOpenHelpPage(..., "<page>")
// of the program's source.
std::set<std::string> HelpPagesOpened()
{
    std::set<std::string> pages;
    // The first argument must be a single word such as nullptr, and the page a string literal,
    // which is captured. A call with a longer expression or a page held in a variable is not
    // found, so its page is not checked.
    const std::regex call(R"re(LOpenHelpPage\(\s*\w+\s*,\s*"([^"]*)"\s*\))re");
    for (const char* folder : {"kitbase", "kelvaro"})
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(std::string(KELVARO_SOURCE_DIR) + "/" + folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
                continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            // The iterators below point into this string, so it needs a name and must outlive the
            // loop. Holding the whole file also lets a call split over several lines match.
            const std::string source = text.str();
            for (std::sregex_iterator it(source.begin(), source.end(), call), end; it != end; ++it)
                pages.insert((*it)[1].str());
        }
    return pages;
}

// Each page opens as a shipped file of the program in that folder.
void ExpectEveryPageIsShippedIn(const std::string& programFolder)
{
    ScopedEnv program("KELVARO_BUNDLE_PATH", programFolder);
    const std::set<std::string> pages = HelpPagesOpened();
    // Without this, a scan that found nothing would leave the loop empty and the test would pass.
    // Asking for a superset lets new pages join without a change here.
    EXPECT_THAT(pages, testing::IsSupersetOf({"index", "general", "findandplay", "launch", "audiofilebackup",
                                              "lhalvexsuitedialoglxa"}));
    for (const std::string& page : pages) {
        SCOPED_TRACE(page);
        char address[LHELP_URL_SIZE];
        LHelpGetHelpPageFilePath(address, page.c_str());
        const std::string file = programFolder + "/resources/help/" + page + ".html";
        EXPECT_EQ(std::string(address), "file://" + file);
        // The address alone is only text; this shows that the file is really there.
        EXPECT_TRUE(PathExists(file));
    }
}

} // namespace

// Every help button finds its page among the files the build puts beside the program.
TEST(HelpPagesShipped, EveryHelpButtonsPageIsAFileOfTheBuiltProgram)
{
    ExpectEveryPageIsShippedIn(std::filesystem::path(KELVARO_PROGRAM).parent_path().string());
}

// Installed, the program (reached through bin/kelvaro) finds them beside itself too.
TEST(HelpPagesShipped, EveryHelpButtonsPageIsAFileOfTheInstalledProgram)
{
    const std::string staging = MakeScratchFolder("installed");
    ProgramOptions options;
    // CMake puts DESTDIR in front of the prefix, so the files land in the scratch folder's usr and
    // the machine's own /usr is not touched.
    options.env["DESTDIR"] = staging;
    ChildResult installed = RunProgram({KELVARO_CMAKE, "--install", KELVARO_BINARY_DIR, "--prefix", "/usr"}, options);
    ASSERT_EQ(installed.ExitCode(), 0) << installed.stderrText;
    // The program folder as the running program finds it: its executable with the links resolved.
    std::error_code error;
    // With the error code, a missing or dangling link is reported by the assertion below and does
    // not throw.
    const std::filesystem::path program = std::filesystem::canonical(staging + "/usr/bin/kelvaro", error);
    ASSERT_FALSE(error) << error.message();
    // Both sides are resolved, so links in the scratch path itself do not matter. A link leading
    // out of the staging folder, such as an absolute one into /usr/lib, would fail here.
    EXPECT_EQ(program.string(), std::filesystem::canonical(staging + "/usr/lib/kelvaro/kelvaro").string());
    ExpectEveryPageIsShippedIn(program.parent_path().string());
}
