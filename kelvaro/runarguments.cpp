/*
 * Turns command-line words into calls on a RunArgumentsTarget, in the order they stand. Unknown
 * words are passed over, and start and stop ask the target for its state first, since recording
 * has just one toggle. A separate helper sleeps for a given time.
 */
#include "runarguments.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <strings.h>

#include "kitbase/gen/lcharsets.h"
#include "kitbase/gen/ldebug.h"

void RunArgumentsHandle(const char* const* argv, int argc, RunArgumentsTarget& target)
{
    if (argc < 1 || !argv)
        return;
    for (int i = 0; i < argc; i++) {
        const char* argument = argv[i] ? argv[i] : "";
        if (strcasecmp(argument, "-install") == 0) {
            target.InstallPause();
        } else if (strcasecmp(argument, "-shutdown") == 0) {
            target.Shutdown();
        } else if (strcasecmp(argument, "-start") == 0) {
            if (!target.IsRecording())
                target.RecordStopToggle();
        } else if (strcasecmp(argument, "-stop") == 0) {
            if (target.IsRecording())
                target.RecordStopToggle();
        } else if (strcasecmp(argument, "-restartdriver") == 0) {
            target.RestartDriver();
        } else if (strcasecmp(argument, "-launch") == 0) {
            if (argc < 3 || i + 1 >= argc)
                continue;
            const char* given = argv[++i] ? argv[i] : "";
            // A longer address is cut to the whole characters that fit: never a half character,
            // never past the buffer.
            char address[kRunArgumentSize];
            size_t copied = utf8strlcpy(address, given, sizeof(address));
            if (given[copied] != '\0')
                LTRACEF("RunArgumentsHandle -launch address of %zu bytes cut to %zu", strlen(given), copied);
            bool microphone = false;
            // The word after the address is consumed whatever it is: in "app -launch addr -stop"
            // argc is 4, so "-stop" is read as "no microphone" and is not handled as an option.
            if (argc >= 4 && i + 1 < argc) {
                const char* option = argv[++i];
                microphone = option && strcasecmp(option, "-m") == 0;
            }
            target.Launch(address, microphone);
        }
    }
}

void RunArgumentsSleepMs(unsigned ms)
{
    // 1500 ms becomes 1 s and 500,000,000 ns; the remainder keeps the nanoseconds below one full
    // second.
    struct timespec left = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    // nanosleep writes the unslept time back into left, so an interrupted sleep resumes with the
    // rest.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
