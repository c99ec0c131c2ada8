// The recorder's command-line options, as a launch or a later instance hands them over.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runarguments.h"

namespace {

// Records what the options asked for; recording toggles as the window's would.
class Recorder : public RunArgumentsTarget {
public:
    bool IsRecording() override { return recording; }
    void RecordStopToggle() override
    {
        recording = !recording;
        actions.push_back(recording ? "record" : "stop");
    }
    void InstallPause() override { actions.push_back("pause"); }
    void Shutdown() override { actions.push_back("shutdown"); }
    void RestartDriver() override { actions.push_back("restartdriver"); }
    void Launch(const char* address, bool microphone) override
    {
        actions.push_back(std::string("launch ") + address + (microphone ? " mic" : " nomic"));
        RecordStopToggle();
    }

    bool recording = false;
    std::vector<std::string> actions;
};

std::vector<std::string> Handle(const std::vector<std::string>& arguments, bool recording = false)
{
    std::vector<const char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    Recorder recorder;
    recorder.recording = recording;
    RunArgumentsHandle(argv.data(), (int)argv.size(), recorder);
    return recorder.actions;
}

using Actions = std::vector<std::string>;

} // namespace

TEST(RunArguments, EachOptionDoesItsWorkInAnyLetterCase)
{
    struct Case {
        std::vector<std::string> arguments;
        bool recording;
        Actions actions;
    } cases[] = {
        {{}, false, {}},
        {{"kelvaro"}, false, {}},
        {{"kelvaro", "-start"}, false, {"record"}},
        {{"kelvaro", "-START"}, false, {"record"}},
        {{"kelvaro", "-start"}, true, {}},
        {{"kelvaro", "-stop"}, true, {"stop"}},
        {{"kelvaro", "-Stop"}, false, {}},
        {{"kelvaro", "-start", "-stop", "-start"}, false, {"record", "stop", "record"}},
        {{"kelvaro", "-shutdown"}, false, {"shutdown"}},
        {{"kelvaro", "-install", "-restartdriver"}, false, {"pause", "restartdriver"}},
        // Not options: neither a prefix nor a longer word counts.
        {{"kelvaro", "-sta", "-started", "start", "--start", ""}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        EXPECT_EQ(Handle(c.arguments, c.recording), c.actions);
    }
}

TEST(RunArguments, LaunchTakesItsAddressAndTheMicrophoneArgument)
{
    struct Case {
        std::vector<std::string> arguments;
        Actions actions;
    } cases[] = {
        // Only an address after it, argc 2: nothing; the address is then no option either.
        {{"-launch", "http://a.example/"}, {}},
        {{"kelvaro", "-launch"}, {}},
        {{"-launch", "-start"}, {"record"}},
        // The third argument is handled as an option and changes nothing: recording is on.
        {{"-launch", "http://a.example/", "-start"}, {"launch http://a.example/ nomic", "record"}},
        // With four arguments the third is the microphone's: "-stop" then ends the recording.
        {{"-launch", "http://a.example/", "-start", "-stop"}, {"launch http://a.example/ nomic", "record", "stop"}},
        {{"-launch", "http://a.example/", "-M", "-stop"}, {"launch http://a.example/ mic", "record", "stop"}},
        {{"kelvaro", "-launch", "x", "-m"}, {"launch x mic", "record"}},
        {{"kelvaro", "-LAUNCH", "x"}, {"launch x nomic", "record"}},
        // "-launch" toggles whatever the mode: twice is on and off.
        {{"kelvaro", "-launch", "x", "-m", "-launch", "y"}, {"launch x mic", "record", "launch y nomic", "stop"}},
        {{"kelvaro", "-launch", "x", "-mic"}, {"launch x nomic", "record"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        EXPECT_EQ(Handle(c.arguments), c.actions);
    }
}

TEST(RunArguments, ALongAddressIsCutToWholeCharactersThatFit)
{
    const std::string fits(kRunArgumentSize - 1, 'a');
    EXPECT_EQ(Handle({"kelvaro", "-launch", fits}), (Actions{"launch " + fits + " nomic", "record"}));
    EXPECT_EQ(Handle({"kelvaro", "-launch", fits + "bcd"}), (Actions{"launch " + fits + " nomic", "record"}));
    // A two-byte character across the limit is left out whole.
    const std::string before(kRunArgumentSize - 2, 'a');
    EXPECT_EQ(Handle({"kelvaro", "-launch", before + "\xc3\xb1" + "z"}), (Actions{"launch " + before + " nomic", "record"}));
}
