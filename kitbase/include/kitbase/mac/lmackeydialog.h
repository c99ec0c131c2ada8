#pragma once
// A dialog with a key handler: key events of its content view reach EvKeyDown, which by default
// knows only the built-in shortcuts (Command-W closes, Escape cancels a modal panel...). The
// handler is attached once the dialog's window exists (InitKeyHandler) and detached when the
// dialog goes, which should be after its window was closed.

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lkeyhandler.h"

template <class T>
class LMacKeyDialog : public T, public LKeyHandler {
public:
    using LKeyHandler::EvKeyDown;

    virtual ~LMacKeyDialog()
    {
        if (T::IsWindowValid())
            LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "!T::IsWindowValid()", __FILE__, __LINE__);
        DestroyKeyHandler();
    }

    bool EvKeyDown(LKey key) override { return LKeyHandler::MapKeyToCommand(*this, key, nullptr, 0); }
};
