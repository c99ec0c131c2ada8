#pragma once
// The answer a test scripts in place of the user for one kind of modal panel: set from the test,
// taken by the panel's run. A copy is taken under the lock so that the run never holds it.

#include <utility>

#include "kitbase/gen/lmutex.h"

namespace appkit {

template <class Script>
class ScriptSlot {
public:
    void Set(Script script)
    {
        LMutexLocker hold(mutex);
        current = std::move(script);
    }
    Script Get()
    {
        LMutexLocker hold(mutex);
        return current;
    }

private:
    // Guards the script; taken alone.
    LMutex mutex;
    Script current GUARDED_BY(mutex);
};

} // namespace appkit
