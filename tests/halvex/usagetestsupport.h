#pragma once
// What the usage query reads, set by the tests: the settings it names (cleared before and after
// each test) and the main window's command counters.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kitbase/mac/lmainwindowutilbase.h"
#include "kitbase/mac/lusersettings.h"
#include "support/usersetting.h"

inline const std::vector<std::pair<const char*, const char*>>& UsageSettings()
{
    static const std::vector<std::pair<const char*, const char*>> items = {
        {"Software", "Ref"},           {"Software", "SVar"},         {"Software", "InstalledBy"},
        {"Software", "IID"},           {"Software", "HelpOpens"},    {"Settings", "InstallDateFirst"},
        {"Settings", "Runs"},          {"Settings", "NewerVersion"}, {"Settings", "OSCheck"},
        {"Settings", "VersionCheckAfterCrash"},
    };
    return items;
}

inline void ClearUsageSettings()
{
    for (const auto& item : UsageSettings())
        LUserSettingDeleteItem(item.first, item.second);
}

// The counters in use, then free records up to 64.
inline void SetCommandCounts(const std::vector<CmdCount>& used)
{
    CmdCounts.SetArrayCapacityNoCopy(64);
    CmdCounts.SetSize(64);
    for (size_t i = 0; i < 64; i++)
        CmdCounts.p[i] = i < used.size() ? used[i] : CmdCount{};
}

class UsageTest : public testing::Test {
protected:
    void SetUp() override
    {
        ClearUsageSettings();
        SetCommandCounts({});
    }
    void TearDown() override
    {
        ClearUsageSettings();
        SetCommandCounts({});
    }
};
