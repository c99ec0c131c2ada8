// The program's entry. Start-up grows with the subsystems; for now it registers the main
// thread with the trace and reports that the foundation is in place.
#include "kitbase/gen/ldebug.h"

int main(int, char**)
{
    LDebugThreadDataStartThread("MAIN");
    LDebug::Log("Kelvaro: the foundation library is built; the application is not yet assembled.", false);
    LDebugThreadDataStopThread();
    return 0;
}
