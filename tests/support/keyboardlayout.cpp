/*
 * Puts a layout of the test's choice behind appkit's layout source and has LKey read it anew when
 * the scope opens and when it closes.
 */
#include "support/keyboardlayout.h"

#include <utility>

#include "kitbase/mac/lkey.h"

namespace {

void RereadLayout()
{
    LKey::EvKeyboardLayoutChanged(appkit::kSelectedKeyboardInputSourceChangedNotification);
}

} // namespace

ScopedKeyboardLayout::ScopedKeyboardLayout(std::shared_ptr<const appkit::UCKeyboardLayout> layout)
    : current(std::make_shared<std::shared_ptr<const appkit::UCKeyboardLayout>>(std::move(layout)))
{
    // The lambda holds the shared slot and not this object, so the next read answers whatever Set
    // stored there.
    auto answer = current;
    source.emplace(appkit::gKeyboardLayoutSource, [answer] { return *answer; });
    RereadLayout();
}

ScopedKeyboardLayout::~ScopedKeyboardLayout()
{
    // Must come before the reread, or the keys would take the scope's layout again.
    source.reset();
    RereadLayout();
}

std::shared_ptr<const appkit::UCKeyboardLayout> SwappedLayoutWithUSCommandPlane()
{
    auto layout = std::make_shared<appkit::UCKeyboardLayout>(*appkit::USKeyboardLayout());
    appkit::UCKeyboardTypeHeader& header = layout->keyboardTypeList.at(0);
    // The swapped tables first, as the layout's own planes; the US ones after them for Command.
    std::vector<std::vector<uint16_t>> us = header.keyToCharTables;
    header.keyToCharTables.clear();
    for (std::vector<uint16_t> table : us) {
        // The indexes are Mac virtual key codes: 0 is A, 12 is Q.
        std::swap(table[0], table[12]);
        header.keyToCharTables.push_back(table);
    }
    for (const std::vector<uint16_t>& table : us)
        header.keyToCharTables.push_back(table);
    // With 4 US tables, a Command combination on table 1 moves to table 5, its unswapped twin.
    for (size_t modifiers = 0; modifiers < header.modifierToTableNum.size(); modifiers++)
        if (modifiers & appkit::kUCModifierCommand)
            header.modifierToTableNum[modifiers] = (uint8_t)(header.modifierToTableNum[modifiers] + us.size());
    return layout;
}
