#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "kitbase/gen/ldebugbugreport.h"
#include "kitbase/gen/lmemory.h"
#include "kitbase/mac/lmachineinfo.h"
#include "kitbase/mac/lusersettings.h"
#include "support/scopedoverride.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"
#include "support/waithelpers.h"

using testing::HasSubstr;

namespace {

void SetFault(const char* time, const char* id, const char* thread)
{
    LUserSettingSetString("RDF", "Time", time);
    LUserSettingSetString("RDF", "ID", id);
    LUserSettingSetString("RDF", "Thread", thread);
}

std::string Decode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += (char)std::stoi(text.substr(i + 1, 2), nullptr, 16);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Processes of the group that have not ended (zombies are ended).
int LiveProcessesInGroup(int group)
{
    int count = 0;
    DIR* dir = opendir("/proc");
    while (struct dirent* entry = dir ? readdir(dir) : nullptr) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        size_t close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(text.substr(close + 2));
        std::string state;
        int parent = 0, pgrp = 0;
        fields >> state >> parent >> pgrp;
        if (pgrp == group && state != "Z" && state != "X")
            count++;
    }
    if (dir)
        closedir(dir);
    return count;
}

// The relay for the life of a scope, stopped also when an assertion leaves the test early.
struct RunningRelay {
    RunningRelay() { LDebugPipeConsoleStart(); }
    ~RunningRelay() { LDebugPipeConsoleStop(); }
};

} // namespace

TEST(BugReport, NoFaultRecordGivesTheEmptyText)
{
    SetFault("", "", "");
    char out[LSTR] = "old";
    LRDFaultGetLatest(out);
    EXPECT_STREQ(out, "");
    SetFault("0", "x", "y");
    LRDFaultGetLatest(out);
    EXPECT_STREQ(out, "");
}

TEST(BugReport, TheFaultRecordIsOneEncodedParameterValue)
{
    SetFault(" 12", "A B", "7");
    char out[LSTR];
    LRDFaultGetLatest(out);
    EXPECT_STREQ(out, "id%3DA%2520B%26th%3D7%26cs%3D");
    SetFault("", "", "");
}

TEST(BugReport, TheMachineDescriptionHasThisMachinesFigures)
{
    char cpu[LSTR];
    LMachineGetCPUDescription(cpu);
    LStringListTemplate<char> gpus;
    LMachineGetGPUDescriptions(gpus);
    std::string expected = "&memphys=" + std::to_string(LMemoryGetPhysicalMemorySize() / (1024 * 1024)) +
                           "&cpu=" + cpu + " (" + std::to_string(sysconf(_SC_NPROCESSORS_CONF)) + " CPUs)&disp=";
    for (size_t i = 0; i < gpus.count; i++)
        expected += "GPU" + std::to_string(i) + ":" + gpus.list[i];

    char plain[LDEBUG_BUGREPORT_DATA_SIZE];
    {
        LFixedLengthStringWriterTemplate<char> writer(plain, sizeof(plain));
        LDebugGetMachineDataForBugReport(writer);
    }
    EXPECT_EQ(std::string(plain), expected);

    char encoded[LDEBUG_BUGREPORT_DATA_SIZE];
    LDebugGetMachineDataForBugReport(encoded);
    EXPECT_THAT(encoded, testing::StartsWith("%26memphys%3D"));
    EXPECT_EQ(strpbrk(encoded, "&= "), nullptr);
    EXPECT_EQ(Decode(encoded), expected);
}

TEST(BugReport, OwnTraceTimesAreRecognised)
{
    for (const char* yes : {"12:34:56.7", "12:34:56.78", "12:34:56.789 MAIN text"})
        EXPECT_TRUE(LDebugStringMatchTimeHHCMMCSSDMMM(yes)) << yes;
    for (const char* no : {"12:34:56", "1:34:56.7", "12:34:56.x", "12:34:56.7 text", ""})
        EXPECT_FALSE(LDebugStringMatchTimeHHCMMCSSDMMM(no)) << no;
}

TEST(SystemLogRelay, CopiesTheLinesAboutTheProgramAndLeavesNoProcessBehind)
{
    // The scripted system log: lines, then a pipeline that would run on if only its shell died.
    std::string script =
        "echo 'host kelvaro[42]: 07:41:32.123  MAIN  own trace line'; "
        "echo 'host pulseaudio[7]: Kelvaro stream error'; "
        "echo 'host other[9]: kelvaro connected'; "
        "echo 'host other[9]: unrelated line'; "
        "sleep 1000 | cat";
    ScopedOverride source(gLDebugPipeConsoleSource, std::vector<std::string>{"/bin/sh", "-c", script});
    TraceCapture trace;
    int group = -1;
    {
        RunningRelay relay;
        EXPECT_TRUE(Eventually([&] { return trace.Contains("Console /var/log/system.log: \"host other[9]"); }));
        group = LDebugPipeConsoleChildPid();
        ASSERT_GT(group, 0);
        EXPECT_TRUE(Eventually([&] { return LiveProcessesInGroup(group) >= 3; }));
    }
    EXPECT_TRUE(Eventually([&] { return LiveProcessesInGroup(group) == 0; }));

    std::vector<std::string> errors = trace.ErrorLines();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], HasSubstr("Console /var/log/system.log: \"host pulseaudio[7]: Kelvaro stream error\""));
    EXPECT_TRUE(trace.Contains("Console /var/log/system.log: \"host other[9]: kelvaro connected\""));
    EXPECT_FALSE(trace.Contains("Console /var/log/system.log: \"host kelvaro[42]"));
    EXPECT_FALSE(trace.Contains("Console /var/log/system.log: \"host other[9]: unrelated line"));
}

TEST(SystemLogRelay, ASourceThatCannotBeStartedEndsTheRelayQuietly)
{
    ScopedOverride source(gLDebugPipeConsoleSource, std::vector<std::string>{"/nonexistent/follow-the-log"});
    {
        RunningRelay relay;
    }
    EXPECT_EQ(LDebugPipeConsoleChildPid(), -1);
}
