/*
 * Checks reading, writing, deleting and listing of user settings, both by section and item and
 * through record objects. Settings are flat text keys such as "Links/3/lc", where a key ending in
 * a slash marks a node. The fixture's helpers go straight to the preferences store below the
 * functions under test, so a wrong key cannot be hidden by a reader that makes the same mistake.
 * Every test starts by deleting the preferences file, and loops over cases call SetUp again for
 * the same reason.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "kitbase/mac/lsettingsrecord.h"
#include "kitbase/mac/lusersettings.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"

using cf::kPreferencesCurrentUser;
using cf::Preferences;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class SettingsTest : public testing::Test {
protected:
    void SetUp() override { unlink(Preferences::PathForDomain(LSETTINGS_DOMAIN).c_str()); }

    // The stored value of a full key, or "<missing>".
    static std::string Stored(const std::string& key, const char* domain = LSETTINGS_DOMAIN)
    {
        // A stored empty value gives an empty string, so a key that is not there needs a text of
        // its own.
        std::string value;
        return Preferences::CopyValue(domain, kPreferencesCurrentUser, key, value) ? value : "<missing>";
    }
    static void Store(const std::string& key, const std::string& value)
    {
        ASSERT_EQ(Preferences::SetValue(LSETTINGS_DOMAIN, kPreferencesCurrentUser, key, value), Preferences::kOk);
    }
    static std::vector<std::string> Keys()
    {
        // Keys come back in text order and not in the order of storing; the tests compare the list
        // as it stands.
        std::vector<std::string> keys;
        Preferences::CopyKeyList(LSETTINGS_DOMAIN, kPreferencesCurrentUser, keys);
        return keys;
    }
};

} // namespace

TEST_F(SettingsTest, WrittenValuesReadBackInBothForms)
{
    EXPECT_TRUE(LUserSettingSetString("Settings", "Width", "640"));
    EXPECT_EQ(Stored("Settings/Width"), "640");
    char szValue[LSTR];
    EXPECT_TRUE(LUserSettingGetString("Settings", "Width", "1", szValue));
    EXPECT_STREQ(szValue, "640");
    LStringLongTemplate<char> slValue;
    EXPECT_TRUE(_LUserSettingGetString("Settings", "Width", "1", slValue));
    EXPECT_STREQ(slValue.c_str(), "640");
}

TEST_F(SettingsTest, AMissingItemGivesTheDefault)
{
    // Both buffers start with old text, so the check shows that a miss overwrites them with the
    // default. A miss is normal and must not trace an error.
    char szValue[LSTR] = "stale";
    TraceCapture trace;
    EXPECT_FALSE(LUserSettingGetString("Settings", "Never", "fallback", szValue));
    EXPECT_STREQ(szValue, "fallback");
    LStringLongTemplate<char> slValue("stale");
    EXPECT_FALSE(LUserSettingGetString("Settings", "Never", "fallback", slValue));
    EXPECT_STREQ(slValue.c_str(), "fallback");
    EXPECT_THAT(trace.ErrorLines(), IsEmpty());
}

TEST_F(SettingsTest, AKeyInAnotherLetterCaseIsReportedButNotUsed)
{
    // Differs from the requested key in one letter's case. The read gives the default and traces
    // exactly one error naming both keys.
    Store("Section/item", "lower");
    char szValue[LSTR];
    TraceCapture trace;
    EXPECT_FALSE(_LUserSettingGetString("Section", "Item", "default", szValue));
    EXPECT_STREQ(szValue, "default");
    EXPECT_TRUE(trace.Contains("_LSettingCheckWrongCapitalisation found a key with the wrong capitalisation. "
                               "Expected 'Section/Item', but got 'Section/item'."));
    EXPECT_EQ(trace.ErrorLines().size(), 1u);
}

TEST_F(SettingsTest, FullKeyNames)
{
    struct Case {
        const char* section;
        const char* item;
        const char* key;
    };
    // A slash is put in only if the section does not end in one. An empty item leaves the section
    // itself as the key.
    const Case cases[] = {
        {"Settings", "Width", "Settings/Width"},
        {"Settings/", "Width", "Settings/Width"},
        {"Links/3/", "lc", "Links/3/lc"},
        {"A/B/", "", "A/B/"},
    };
    for (const Case& c : cases) {
        SetUp();
        LUserSettingSetString(c.section, c.item, "v");
        // The full key must be the only one: writing by section and item makes no node keys,
        // unlike writing through a record.
        EXPECT_THAT(Keys(), ElementsAre(c.key)) << c.section << " " << c.item;
    }
}

TEST_F(SettingsTest, AnItemWithASlashIsReportedAndUsed)
{
    TraceCapture trace;
    // The slash is reported but not refused, so the value ends up one level deeper in the key.
    LUserSettingSetString("Section", "a/b", "v");
    EXPECT_TRUE(trace.Contains("Forward slash is not allowed: a/b"));
    EXPECT_EQ(Stored("Section/a/b"), "v");
}

TEST_F(SettingsTest, LongValuesAreCutAtACharacterBoundaryInFixedBuffers)
{
    std::string ascii(300, 'a');
    // 258 ASCII bytes, then two-byte characters: the 259th byte would split one.
    std::string split = std::string(258, 'b') + "ñññ";
    LUserSettingSetString("Long", "Ascii", ascii.c_str());
    LUserSettingSetString("Long", "Split", split.c_str());
    char szValue[LSTR];
    LStringLongTemplate<char> slValue;

    LUserSettingGetString("Long", "Ascii", "", szValue);
    // The fixed buffer keeps 259 bytes and the terminator, so 300 letters lose 41. The long string
    // form below gives all of them back.
    EXPECT_EQ(std::string(szValue), ascii.substr(0, 259));
    LUserSettingGetString("Long", "Ascii", "", slValue);
    EXPECT_EQ(std::string(slValue.c_str()), ascii);

    LUserSettingGetString("Long", "Split", "", szValue);
    // A cut at 259 would keep the first half of a two-byte character, so the text ends one byte
    // earlier, at 258.
    EXPECT_EQ(std::string(szValue), split.substr(0, 258));
    LUserSettingGetString("Long", "Split", "", slValue);
    EXPECT_EQ(std::string(slValue.c_str()), split);

    // The default goes through the same cut as a stored value.
    LUserSettingGetString("Long", "Missing", ascii.c_str(), szValue);
    EXPECT_EQ(std::string(szValue), ascii.substr(0, 259));
}

TEST_F(SettingsTest, DeletingASectionTakesItsKeysInAnyCaseAndNoOthers)
{
    // The section has to match up to its slash and from the start of the key: "Tests/A" shares the
    // letters but not the slash, and "Other/Test/A" has the name in the middle.
    for (const char* key : {"Test/A", "test/B", "Test/C/D", "Tests/A", "Other/Test/A"})
        Store(key, "v");
    LUserSettingDeleteSection("Test");
    EXPECT_THAT(Keys(), ElementsAre("Other/Test/A", "Tests/A"));
}

TEST_F(SettingsTest, DeletingFromAnEmptyDomainDoesNothing)
{
    TraceCapture trace;
    LUserSettingDeleteSection("Test");
    EXPECT_THAT(trace.ErrorLines(), IsEmpty());
    // Deleting must not even create the preferences file.
    EXPECT_FALSE(PathExists(Preferences::PathForDomain(LSETTINGS_DOMAIN)));
}

TEST_F(SettingsTest, DeletingAUserItemTakesItsEncipheredTwin)
{
    // The twin has the same name with two underscores in front. Deleting the plain name must take
    // both and leave the section's other items.
    for (const char* key : {"Email/Password", "Email/__Password", "Email/Server"})
        Store(key, "v");
    LUserSettingDeleteItem("Email", "Password");
    EXPECT_THAT(Keys(), ElementsAre("Email/Server"));
}

TEST_F(SettingsTest, PrimaryKeysFromPaths)
{
    const std::pair<const char*, const char*> cases[] = {
        {"A", "A"}, {"A/B/", "B"}, {"A/B/C", "C"}, {"A/B/C/", "C"}, {"", ""},
    };
    // The primary key is the last part of the path, with a slash at the end ignored. An empty path
    // gives an empty key.
    for (const auto& [path, primary] : cases) {
        char szPrimary[LSTR];
        _LSettingMakePrimaryKeyFromPath(szPrimary, path);
        EXPECT_STREQ(szPrimary, primary) << path;
    }
}

TEST_F(SettingsTest, ParentNodeKeysAreMadeOnDemand)
{
    struct Case {
        const char* path;
        std::vector<std::string> keys;
    };
    // A last part without a slash is an item and gets no node, so "Leaf" makes none and still
    // succeeds. Leading slashes are dropped, while doubled ones inside stay part of the key.
    const Case cases[] = {
        {"A/B/C", {"A/", "A/B/"}},
        {"A/B/", {"A/", "A/B/"}},
        {"//A//B/", {"A//", "A//B/"}},
        {"Leaf", {}},
    };
    for (const Case& c : cases) {
        SetUp();
        EXPECT_TRUE(_LSettingMakeParentKeyPath(kPreferencesCurrentUser, c.path));
        EXPECT_EQ(Keys(), c.keys) << c.path;
    }
    SetUp();
    _LSettingMakeParentKeyPath(kPreferencesCurrentUser, "A/B/C");
    // A new node's value is the last part of its own path.
    EXPECT_EQ(Stored("A/"), "A");
    EXPECT_EQ(Stored("A/B/"), "B");
    // Existing node keys keep their values.
    Store("A/", "kept");
    _LSettingMakeParentKeyPath(kPreferencesCurrentUser, "A/B/C");
    EXPECT_EQ(Stored("A/"), "kept");
}

TEST_F(SettingsTest, WritingThroughARecordMakesItsNodes)
{
    LUserSettingsRecord links("Links");
    LSharedSettingsRecord third;
    // Opening a sub-record works although nothing is stored yet. The first SetString then writes
    // the two nodes above the item as well as the item.
    ASSERT_TRUE(links.OpenSubRecord("3", third));
    EXPECT_STREQ(third.szKeyPath, "Links/3/");
    EXPECT_STREQ(third.szPrimaryKey, "3");
    EXPECT_TRUE(third.SetString("lc", "value"));
    EXPECT_THAT(Keys(), ElementsAre("Links/", "Links/3/", "Links/3/lc"));
    EXPECT_EQ(Stored("Links/"), "Links");
    EXPECT_EQ(Stored("Links/3/"), "3");
    char szValue[LSTR];
    EXPECT_TRUE(third.GetString("lc", szValue));
    EXPECT_STREQ(szValue, "value");
}

TEST_F(SettingsTest, NumbersThroughARecord)
{
    LUserSettingsRecord record("Numbers");
    EXPECT_EQ(record.GetInt("Missing", 7), 7);
    record.SetInt("Count", -42);
    EXPECT_EQ(Stored("Numbers/Count"), "-42");
    EXPECT_EQ(record.GetInt("Count", 7), -42);
    // An empty value counts as no number and gives the default, while "12px" is read up to the
    // first character that is not a digit.
    Store("Numbers/Empty", "");
    EXPECT_EQ(record.GetInt("Empty", 7), 7);
    Store("Numbers/Trailing", "12px");
    EXPECT_EQ(record.GetInt("Trailing", 7), 12);
}

TEST_F(SettingsTest, SharedRecordsDropATrailingSlashAndReportOthers)
{
    LSharedSettingsRecord plain(kPreferencesCurrentUser, "Base/");
    EXPECT_STREQ(plain.szKeyPath, "Base");
    EXPECT_STREQ(plain.szPrimaryKey, "Base");
    // The capture starts after the first record, so the one error counted belongs to "A/B". That
    // record is still made, with B as its primary key.
    TraceCapture trace;
    LSharedSettingsRecord nested(kPreferencesCurrentUser, "A/B");
    EXPECT_EQ(trace.ErrorLines().size(), 1u);
    EXPECT_STREQ(nested.szPrimaryKey, "B");
}

TEST_F(SettingsTest, SubKeysAreListedInTextOrder)
{
    for (const char* key : {"Links/", "Links/2/", "Links/1/", "Links/10/", "Links/10/lc", "Links/Count", "Other/1/"})
        Store(key, "v");
    LSettingsListIteratorTemplate<LUserSettingsRecord> it(LUserSettingsRecord("Links"));
    std::vector<std::string> names, paths;
    for (it.InitCommon(); it.IsValid(); it.Next()) {
        names.push_back(it.CurrentRecord.szPrimaryKey);
        paths.push_back(it.CurrentRecord.szKeyPath);
    }
    // The order is that of text, so 10 comes before 2. "Links/10/" and "Links/10/lc" count as one
    // name, and a plain item such as Count is listed like a node.
    EXPECT_THAT(names, ElementsAre("1", "10", "2", "Count"));
    EXPECT_THAT(paths, ElementsAre("Links/1/", "Links/10/", "Links/2/", "Links/Count/"));
}

TEST_F(SettingsTest, NextKeyIgnoresCaseAndSkipsThePrevious)
{
    for (const char* key : {"P/b", "P/A", "p/C/x", "P/"})
        Store(key, "v");
    char szNext[LSTR];
    std::vector<std::string> names;
    std::string previous;
    // Each name found is passed back as the previous one, and the search goes on behind it. The
    // "P/" node has no name below the prefix and is left out, and "p/C/x" is found despite its
    // small p.
    while (_LSettingPlistGetNextKey(kPreferencesCurrentUser, "P/", previous.c_str(), szNext))
        names.push_back(previous = szNext);
    EXPECT_THAT(names, ElementsAre("A", "b", "C"));
    // Without a match the buffer is left as an empty string.
    EXPECT_FALSE(_LSettingPlistGetNextKey(kPreferencesCurrentUser, "Q/", "", szNext));
    EXPECT_STREQ(szNext, "");
}

TEST_F(SettingsTest, NewSubRecordsTakeTheFirstFreeNumber)
{
    for (const char* key : {"Links/", "Links/1/", "Links/2/"})
        Store(key, "v");
    LUserSettingsRecord links("Links");
    LSharedSettingsRecord created;
    TraceCapture trace;
    // Numbers are tried in turn and each one taken is traced: 1 and 2 exist, so 3 is given out.
    ASSERT_TRUE(links.CreateSubRecord(created));
    EXPECT_STREQ(created.szKeyPath, "Links/3/");
    EXPECT_TRUE(trace.Contains("LSharedSettingsRecord::CreateSubRecord szKeyPath=[Links/2/] already exists"));
    // Nothing is written until the first item.
    EXPECT_EQ(Stored("Links/3/"), "<missing>");
    created.SetString("lc", "x");
    EXPECT_EQ(Stored("Links/3/"), "3");
}

TEST_F(SettingsTest, InvalidRecordsAreReportedAndChangeNothing)
{
    // A record made without a path is invalid. Each call on it must fail, reads must still hand
    // out their default, and no preferences file may appear.
    LUserSettingsRecord invalid;
    LSharedSettingsRecord sub;
    char szValue[LSTR];
    TraceCapture trace;
    EXPECT_FALSE(invalid.SetString("Item", "v"));
    EXPECT_FALSE(invalid.GetString("Item", "dflt", szValue));
    EXPECT_STREQ(szValue, "dflt");
    EXPECT_EQ(invalid.GetInt("Item", 5), 5);
    EXPECT_FALSE(invalid.SetInt("Item", 1));
    EXPECT_FALSE(invalid.OpenSubRecord("Sub", sub));
    EXPECT_FALSE(invalid.CreateSubRecord(sub));
    EXPECT_TRUE(trace.Contains(
        "LSharedSettingsRecord::SetString Attempting to access an invalid LSharedSettingsRecord: Item"));
    EXPECT_TRUE(trace.Contains(
        "LSharedSettingsRecord::OpenSubRecord Attempting to access an invalid LSharedSettingsRecord: Sub"));
    EXPECT_TRUE(trace.Contains("Attempting to access an invalid LSharedSettingsRecord"));
    EXPECT_FALSE(PathExists(Preferences::PathForDomain(LSETTINGS_DOMAIN)));

    // Listing below an invalid record lists nothing (not the whole store).
    Store("Any/Key", "v");
    LSettingsListIteratorTemplate<LUserSettingsRecord> it(invalid);
    it.InitCommon();
    EXPECT_FALSE(it.IsValid());
}

TEST_F(SettingsTest, OtherApplicationsHaveTheirOwnDomain)
{
    const char* domain = "zar.urovizuvirired.myapp";
    // SetUp clears this program's own domain alone, so the other one has to be removed here.
    unlink(Preferences::PathForDomain(domain).c_str());
    EXPECT_TRUE(LSettingForApplicationSetBool("MyApp", "Settings", "Flag", true));
    EXPECT_EQ(Stored("Settings/Flag", domain), "1");
    EXPECT_EQ(Stored("Settings/Flag"), "<missing>");
    char szValue[LSTR];
    // The name is written in capitals here and still reaches the value stored under "MyApp", as
    // the domain takes it in lower case.
    EXPECT_TRUE(_LSettingForApplicationGetString(kPreferencesCurrentUser, "MYAPP", "Settings", "Flag", "x", szValue));
    EXPECT_STREQ(szValue, "1");
    EXPECT_FALSE(_LSettingForApplicationGetString(kPreferencesCurrentUser, "MyApp", "Settings", "None", "x", szValue));
    EXPECT_STREQ(szValue, "x");
}

TEST_F(SettingsTest, AnApplicationNameCannotLeaveThePreferencesFolder)
{
    TraceCapture trace;
    // A name with path parts must not be stored, and the failure is seen when the setting is read
    // again after the write.
    EXPECT_FALSE(LSettingForApplicationSetBool("../../escape", "Settings", "Flag", true));
    EXPECT_TRUE(trace.Contains("_LSettingForApplicationSetString Error getting the setting again"));
}

TEST_F(SettingsTest, AFailedWriteIsReportedWithoutTheValue)
{
    // The preferences file cannot be replaced: its path is a folder.
    std::string path = Preferences::PathForDomain(LSETTINGS_DOMAIN);
    // Works because SetUp has removed the file at this path, so the name is free for a folder.
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    TraceCapture trace;
    EXPECT_FALSE(LUserSettingSetString("Settings", "Token", "s3cr3t-value"));
    // SetUp's unlink does not remove a folder, so it has to go here, or the tests that follow
    // could not write.
    rmdir(path.c_str());
    EXPECT_TRUE(trace.Contains("_LSettingSetString could not store the setting Settings/Token"));
    // The trace names the key that failed, but the value may be a secret and must stay out of it.
    EXPECT_FALSE(trace.Contains("s3cr3t-value"));
}
