/*
 * Runs registered unit tests as a program's command line asks. LUnitTestRun parses the arguments
 * into a CommandLine, picks the whole registry or the named tests, has missing components
 * installed, and only then hands the list to LUnitTestsRun with an interface that reports through
 * the debug log. Options act while parsing goes on, so a new output file already receives messages
 * about later arguments. The CommandLine object must outlive the test run, because its destructor
 * puts the alert variable back.
 */
#include "kitbase/gen/lunittestrun.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

#include "kitbase/gen/lclock.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/mac/lusersettings.h"

#include "ldebugfilepath.h"

// Milliseconds from seconds and microseconds: 2 s and 345678 us give 2345. The seconds are widened
// to 64 bits before the multiplication, so a 32-bit time value cannot overflow.
utimems_t LUnitTestTickCount()
{
    struct timeval now = LClockWallTime();
    return (utimems_t)((uint64_t)now.tv_sec * 1000u + (uint64_t)now.tv_usec / 1000u);
}

void LUnitTest::GetTestDirectorySubFolder(char* out, const char* a, const char* b, const char* c)
{
    char root[LSTR];
    char first[LSTR];
    char second[LSTR];
    LUserSettingGetString(LUNITTEST_DATA_SECTION, LUNITTEST_DATA_ITEM, LUNITTEST_DATA_DEFAULT, root);
    // A setting held as an empty string counts as not set.
    if (!root[0])
        tstrlcpy(root, LUNITTEST_DATA_DEFAULT, LSTR);
    LFile::_MakeFilePath(first, root, a, "");
    LFile::_MakeFilePath(second, first, b, "");
    LFile::_MakeFilePath(out, second, c, "");
}

void LUnitTestInterfaceCLI::SetError(const char* text)
{
    bErrors = true;
    // The text is passed as an argument, not as the format, so a percent sign in it is printed as
    // it stands.
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "%s", text ? text : "");
}

void LUnitTestInterfaceCLI::SetStatus(const char* text, int level)
{
    // An empty string padded to level * 3 columns makes the indent: level 2 gives six spaces, zero
    // or a negative level none.
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%*s%s", level > 0 ? level * 3 : 0, "",
                               text ? text : "");
}

lprresult_t LUnitTestComponentsInstall(LProcessInterface& p, const LUnitTestList& list)
{
    LTRACEPF("%s", "");
    if (p.IsToStop())
        return LPROCESS_STOPPED;
    if (!list.pHead) {
        LDEBUGPF("No components to install");
        return LPROCESS_COMPLETE;
    }
    p.SetStatus("Installing components", 0);
    // The tests are counted first because each gets an equal share of the progress: with four
    // tests, 1.0 / 4 = 0.25. The list is not empty here, so n is at least 1.
    size_t n = 0;
    for (const LUnitTestRef* ref = list.pHead; ref; ref = (const LUnitTestRef*)ref->pNext)
        n++;
    for (const LUnitTestRef* ref = list.pHead; ref; ref = (const LUnitTestRef*)ref->pNext) {
        if (p.IsToStop())
            return LPROCESS_STOPPED;
        LTRACEPF("Installing component(s) for unit test: %s", ref->pTest->GetDisplayName());
        // Every test fills the bar from the start; nothing is reported between tests.
        LProcessInterfaceSubProcess sub(p, 0, 1.0 / (double)n);
        lprresult_t result = ref->pTest->ComponentsInstall(sub);
        if (result != LPROCESS_COMPLETE) {
            if (result == LPROCESS_FAILED)
                LDEBUGPF("ComponentsInstall() failed for: %s", ref->pTest->GetDisplayName());
            return result;
        }
    }
    return LPROCESS_COMPLETE;
}

lprresult_t LUnitTestComponentsInstallIfRequired(LProcessInterface& p, const LUnitTestList& list)
{
    LTRACEPF("%s", "");
    LUnitTestList missing;
    LListAddIterator<LUnitTestRef> add(missing);
    // A reference is linked through its own pNext, so one from the caller's list cannot join a
    // second list; new ones are made for the same test objects.
    for (const LUnitTestRef* ref = list.pHead; ref; ref = (const LUnitTestRef*)ref->pNext)
        if (!ref->pTest->AreComponentsInstalled())
            add.Add(new LUnitTestRef(ref->pTest));
    lprresult_t result = LPROCESS_COMPLETE;
    if (!missing.pHead)
        LTRACEPF("No components to install");
    else if (p.IsToStop())
        result = LPROCESS_STOPPED;
    else
        result = LUnitTestComponentsInstall(p, missing);
    return result;
}

void LDebugSetFilePath(const char* path)
{
    // This note goes out while the old path is still current, and the application info below after
    // the switch. The pointer changes only once its buffer is filled.
    if (szDebugFilePath)
        LTRACEF("LDebugSetFilePath: further debug output will be placed to file: [%s]", path ? path : "");
    char* copy = LDebugNewFilePathBuffer();
    tstrlcpy(copy, path ? path : "", LSTR);
    szDebugFilePath = copy;
    LDebugLogAppInfo();
}

namespace {

const char kAlertsVariable[] = "LDEBUGALERTDISABLED";

// Creates or empties the file under an exclusive lock taken without waiting; false when either
// fails.
bool CreateOutputFile(const char* path)
{
    int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0)
        return false;
    // LOCK_NB makes flock fail at once if the file is locked elsewhere. Closing the descriptor
    // gives the lock up, so this is a test of the moment, not a reservation.
    bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return locked;
}

// The command line's choices, and the alert setting to put back when the call ends.
struct CommandLine {
    bool handled = false;
    bool failed = false;
    bool all = false;
    bool noAlerts = false;
    utimems_t timeLimitMs = 0;
    LUnitTestList named;
    bool hadAlertsVariable = false;
    std::string alertsVariable;

    ~CommandLine()
    {
        // The program's own environment comes back as it was (a variable from outside stays).
        if (!noAlerts)
            return;
        if (hadAlertsVariable)
            setenv(kAlertsVariable, alertsVariable.c_str(), 1);
        else
            unsetenv(kAlertsVariable);
    }
};

LUnitTest* FindTest(const char* name)
{
    for (LUnitTestRef* ref = LUnitTestList::Singleton().pHead; ref; ref = (LUnitTestRef*)ref->pNext)
        if (tstricmp(ref->pTest->GetDisplayName(), name) == 0)
            return ref->pTest;
    return nullptr;
}

// False when the line is wrong in a way that ends the call at once.
bool ParseCommandLine(CommandLine& line, int argc, const char* const* argv)
{
    LListAddIterator<LUnitTestRef> add(line.named);
    for (int i = 1; i < argc; i++) {
        const char* option = argv[i] ? argv[i] : "";
        // The next argument is the value whatever it looks like: "-unittest -unittests" asks for a
        // test called "-unittests".
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (tstricmp(option, "-unittest") == 0) {
            line.handled = true;
            if (!value) {
                LDebug::Log("LUnitTestRun: -unittest: test name must be specified", true);
                return false;
            }
            i++;
            if (LUnitTest* test = FindTest(value)) {
                add.Add(new LUnitTestRef(test));
            } else {
                // An unknown name does not end the parsing: the other tests still run, and failed
                // turns the exit status to 1 afterwards.
                LDebug::Log("Test not found: ", value, true);
                line.failed = true;
            }
        } else if (tstricmp(option, "-unittests") == 0) {
            line.handled = true;
            line.all = true;
        } else if (tstricmp(option, "-unittestoutput") == 0) {
            line.handled = true;
            if (!value) {
                LDebug::Log("LUnitTestRun: -unittestoutput: output file path must be specified", true);
                return false;
            }
            i++;
            if (!CreateOutputFile(value)) {
                LDEBUGF("LUnitTestRun: -unittestoutput: cannot create file [%s]", value);
                return false;
            }
            LDebugSetFilePath(value);
        } else if (tstricmp(option, "-unittestnoalerts") == 0) {
            // Only the first occurrence saves the setting; a repeat would save the "true" written
            // below as if it were the original. The value is copied because setenv may invalidate
            // the pointer from getenv.
            if (!line.noAlerts) {
                const char* held = getenv(kAlertsVariable);
                line.hadAlertsVariable = held != nullptr;
                line.alertsVariable = held ? held : "";
            }
            line.noAlerts = true;
            gAppIsRunningAsProcess = true;
            setenv(kAlertsVariable, "true", 1);
        } else if (tstricmp(option, "-unittesttimelimit") == 0) {
            line.handled = true;
            if (!value) {
                LDebug::Log("-unittesttimelimit: time in seconds must be specified", true);
                return false;
            }
            i++;
            // Seconds to milliseconds: "30" becomes 30000, and text without a leading number
            // becomes 0.
            line.timeLimitMs = (utimems_t)((unsigned long)strtol(value, nullptr, 10) * 1000u);
        }
    }
    return true;
}

} // namespace

// The return value tells whether the arguments asked for test work, the exit status whether it
// went well; exitStatus may be null. With -unittestnoalerts alone the result is false, since that
// option does not mark the line as handled.
bool LUnitTestRun(int argc, const char* const* argv, int* exitStatus)
{
    LUnitTestList& registry = LUnitTestList::Singleton();
    if (exitStatus)
        *exitStatus = 0;
    if (argc <= 1 || !argv)
        return false;
    CommandLine line;
    if (!ParseCommandLine(line, argc, argv)) {
        if (exitStatus)
            *exitStatus = 1;
        return true;
    }
    // With -unittests the named list is ignored, so a test asked for both ways is not run twice.
    const LUnitTestList& tests = line.all ? registry : line.named;
    lprresult_t result = LPROCESS_COMPLETE;
    if (tests.pHead) {
        bOpenDebugFileEnabled = false;
        LProcessInterfaceVoid installer;
        result = LUnitTestComponentsInstallIfRequired(installer, tests);
        if (result == LPROCESS_FAILED) {
            LDebug::Log("An LUnitTest::ComponentsInstall() call failed", true);
        } else if (result != LPROCESS_COMPLETE) {
            LDebug::Log("Won't run any unit tests because component installation was stopped", false);
        } else {
            LUnitTestInterfaceCLI p;
            p.dwTimeLimitMs = line.timeLimitMs;
            // The start time is taken after installation, so the time spent installing components
            // is not counted.
            p.dwStartMs = LUnitTestTickCount();
            result = LUnitTestsRun(p, tests);
        }
    }
    if (exitStatus && (line.failed || result != LPROCESS_COMPLETE))
        *exitStatus = 1;
    return line.handled;
}
