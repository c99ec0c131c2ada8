#pragma once
// The options a launch, or a later instance, hands the recorder's window: "-install",
// "-shutdown", "-start", "-stop", "-restartdriver" and "-launch <address> [-m]", any letter case.
// This walks the arguments; the window does the work through RunArgumentsTarget.

// Room for the address of "-launch": longer ones are cut to whole characters that fit.
constexpr int kRunArgumentSize = 260;

class RunArgumentsTarget {
public:
    virtual ~RunArgumentsTarget() = default;
    virtual bool IsRecording() = 0;
    virtual void RecordStopToggle() = 0;
    // "-install": a pause of two seconds.
    virtual void InstallPause() = 0;
    // "-shutdown": the window closes and the application quits.
    virtual void Shutdown() = 0;
    // "-restartdriver".
    virtual void RestartDriver() = 0;
    // "-launch": recording toggled with the microphone as asked, and the address opened; the
    // address holds at most kRunArgumentSize - 1 bytes.
    virtual void Launch(const char* address, bool microphone) = 0;
};

// Every argument is compared with the options in turn; "-launch" takes the address after it
// (only when argc is 3 or more) and, when argc is 4 or more, the argument after that, which turns
// the microphone on when it is "-m". Nothing happens for argc below 1.
void RunArgumentsHandle(const char* const* argv, int argc, RunArgumentsTarget& target);

// Sleeps the whole time, going on after a signal interrupts it.
void RunArgumentsSleepMs(unsigned ms);
