// The program's entry. The library's static objects (the trace among them) exist already; the
// common start-up prepares the process and runs the self tests the command line asks for. The
// application itself is not assembled yet: without self-test options the program says so and
// ends.
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/halvex/lprocessasexe.h"
#include "kitbase/unix/lnamedpipe.h"
#include "kitbase/unix/lunixapp.h"
#include "platform/corefoundation/runloop.h"

namespace {

// The application's service socket: its file lives in the application's shared folder.
const char* const kServicePipeName = "kelvarod";

} // namespace

int main(int argc, char** argv)
{
    LNamedPipeRef::SetSharedName(kServicePipeName);
    // Workers post to the main thread's run loop from the start, self tests included.
    cf::RunLoop::Prepare();
    int exitStatus = 0;
    if (!LUnixAppInitCommon(argc, argv, &exitStatus))
        return exitStatus;
    // A worker process: one entry on its parent's data, then the process ends.
    if (gargc >= 3 && strcmp(gargv[1], "-exe") == 0)
        return LProcessAsExeRun(gargv[2]);
    LDebug::Log("Kelvaro: the application is not yet assembled; run the self tests with -unittests.", false);
    return 0;
}
