// Every test process runs in a scratch world without a desktop: as with the self-test option
// that turns alerts off, the trace file is never handed to the user's default application.

#include "kitbase/gen/ldebug.h"

namespace {

struct TestWorld {
    TestWorld() { bOpenDebugFileEnabled = false; }
};
TestWorld gTestWorld;

} // namespace
