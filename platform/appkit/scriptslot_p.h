#pragma once
// The answer a test scripts in place of the user for one kind of modal panel: set from the test,
// taken by the panel's run. A copy is taken under the lock so that the run never holds it.

#include <mutex>
#include <utility>

namespace appkit {

template <class Script>
class ScriptSlot {
public:
    void Set(Script script)
    {
        std::lock_guard<std::mutex> hold(mutex);
        current = std::move(script);
    }
    Script Get()
    {
        std::lock_guard<std::mutex> hold(mutex);
        return current;
    }

private:
    std::mutex mutex;
    Script current;
};

} // namespace appkit
