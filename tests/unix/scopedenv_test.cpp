// The tests' scoped environment variable: what was there comes back, an empty value and no
// variable at all kept apart.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/scopedenv.h"

namespace {

constexpr const char* kName = "KELVARO_SCOPEDENV_TEST";

std::optional<std::string> Value()
{
    // getenv gives null for a variable that is not set and a pointer to "" for an empty one, so
    // testing the pointer, not the text, keeps the two apart.
    const char* value = getenv(kName);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

} // namespace

TEST(ScopedEnv, PutsBackWhatWasThereWhateverTheScopeDid)
{
    // In each column null means unset and "" means set but empty.
    const struct {
        const char* before;
        const char* during;
        const char* later;
    } cases[] = {
        {nullptr, "set", nullptr}, {nullptr, nullptr, "set"}, {"", nullptr, "other"},
        {"old", "new", nullptr},   {"old", nullptr, ""},      {"", "", "set"},
    };
    for (const auto& c : cases) {
        const std::string label =
            std::string(c.before ? c.before : "(unset)") + " / " + (c.during ? c.during : "(unset)");
        {
            ScopedEnv outer(kName, c.before);
            {
                // Nested so that ending the inner scope has c.before to bring back, which may
                // itself be unset or empty.
                ScopedEnv inner(kName, c.during);
                EXPECT_EQ(Value(), c.during ? std::optional<std::string>(c.during) : std::nullopt) << label;
                // A second change in the same scope: its end must still bring back c.before, not
                // c.during.
                inner.Set(c.later);
                EXPECT_EQ(Value(), c.later ? std::optional<std::string>(c.later) : std::nullopt) << label;
            }
            EXPECT_EQ(Value(), c.before ? std::optional<std::string>(c.before) : std::nullopt) << label;
        }
        // Holds only if the variable was unset when the test began.
        EXPECT_EQ(Value(), std::nullopt) << label;
    }
}
