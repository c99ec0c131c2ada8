/*
 * Checks which replacement strings the text view delegate lets through, first without restriction
 * and then with positive integers only, using one table for both passes.
 */
#include <gtest/gtest.h>

#include <string>

#include "kitbase/mac/lcocoatextviewdelegate.h"

TEST(TextViewDelegate, PositiveIntegersOnlyLetsDigitsAndDeletionsIn)
{
    struct Case {
        const char* replacement;
        bool allowed;
    } cases[] = {
        {"0123456789", true},
        {"", true},
        {"-1", false},
        {"+2", false},
        {"1.5", false},
        {"12 ", false},
        {"abc", false},
        // Digits of other scripts are not the ASCII digits.
        {"\u0663", false},
        {"\uff11", false},
    };
    LCocoaTextViewDelegate delegate;
    EXPECT_FALSE(delegate.allowsPositiveIntegersOnly());
    // Unrestricted, even the rows marked false must pass; the allowed column counts only in the
    // second loop.
    for (const Case& c : cases)
        EXPECT_TRUE(delegate.textViewShouldChangeText(appkit::TextRange{0, 1}, c.replacement)) << c.replacement;
    delegate.setAllowsPositiveIntegersOnly(true);
    for (const Case& c : cases)
        EXPECT_EQ(delegate.textViewShouldChangeText(appkit::TextRange{2, 0}, c.replacement), c.allowed)
            << c.replacement;
}
