/*
 * Runs two registered self-tests by name and expects each to report no errors.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/selftest.h"

TEST(SelfTests, StringTools)
{
    EXPECT_THAT(RunRegisteredSelfTest("LUnitTestStringTools"), ::testing::IsEmpty());
}

TEST(SelfTests, KitBaseBase)
{
    EXPECT_THAT(RunRegisteredSelfTest("LUnitTestKitBaseBase"), ::testing::IsEmpty());
}
