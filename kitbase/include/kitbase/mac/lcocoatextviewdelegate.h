#pragma once
// The field editor's delegate for a numeric combo box: while allowsPositiveIntegersOnly is set,
// only text made of the digits 0 to 9 may be typed or pasted; a deletion always may. Main thread
// only.

#include <string>

#include "platform/appkit/textview.h"

class LCocoaTextViewDelegate {
public:
    bool allowsPositiveIntegersOnly() const { return bAllowsPositiveIntegersOnly; }
    void setAllowsPositiveIntegersOnly(bool allows) { bAllowsPositiveIntegersOnly = allows; }

    // Whether the edit that puts replacement (UTF-8) over range may happen.
    bool textViewShouldChangeText(const appkit::TextRange& range, const std::string& replacement) const;

private:
    bool bAllowsPositiveIntegersOnly = false;
};
