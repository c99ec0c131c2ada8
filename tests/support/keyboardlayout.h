#pragma once
// The keyboard layout the key words see, for the life of a scope: the layout source of the window
// layer answers the given layout and the keys read it at once. Set changes the answer only, so
// that a test can tell the change the way the window system does (ui::KeyboardLayoutChanged).
// A null layout is no layout at all.

#include <memory>
#include <optional>

#include "platform/appkit/keyboardlayout.h"
#include "support/scopedoverride.h"

class ScopedKeyboardLayout {
public:
    explicit ScopedKeyboardLayout(std::shared_ptr<const appkit::UCKeyboardLayout> layout);
    ~ScopedKeyboardLayout();
    ScopedKeyboardLayout(const ScopedKeyboardLayout&) = delete;
    ScopedKeyboardLayout& operator=(const ScopedKeyboardLayout&) = delete;

    void Set(std::shared_ptr<const appkit::UCKeyboardLayout> layout) { *current = std::move(layout); }

private:
    std::shared_ptr<std::shared_ptr<const appkit::UCKeyboardLayout>> current;
    std::optional<ScopedOverride<appkit::KeyboardLayoutSource>> source;
};

// The US layout with the A and Q keys swapped, except while Command is held: its Command plane
// is the US one, as in layouts that turn to QWERTY with Command.
std::shared_ptr<const appkit::UCKeyboardLayout> SwappedLayoutWithUSCommandPlane();
