#include "kitbase/mac/lcocoatextviewdelegate.h"

#include <algorithm>

bool LCocoaTextViewDelegate::textViewShouldChangeText(const appkit::TextRange& range,
                                                      const std::string& replacement) const
{
    (void)range;
    if (!bAllowsPositiveIntegersOnly)
        return true;
    // Byte by byte: any character outside ASCII has bytes outside "0" to "9".
    return std::all_of(replacement.begin(), replacement.end(), [](char c) { return c >= '0' && c <= '9'; });
}
