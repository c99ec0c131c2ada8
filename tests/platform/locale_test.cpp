// The user's language as the desktop's programs choose it from the environment.
#include <gtest/gtest.h>

#include "platform/corefoundation/locale.h"
#include "support/scopedenv.h"

namespace {

TEST(PreferredLanguage, FollowsTheMessagesLocaleAndLanguageList)
{
    struct Case {
        const char* all;
        const char* messages;
        const char* lang;
        const char* language;
        const char* expected;
    } cases[] = {
        {nullptr, nullptr, "es_ES.UTF-8", nullptr, "es"},
        {nullptr, nullptr, "fr_FR", nullptr, "fr"},
        // LC_MESSAGES is the messages' own locale; LC_ALL overrides it.
        {nullptr, "de_DE.UTF-8", "es_ES.UTF-8", nullptr, "de"},
        {"ja_JP.UTF-8", "de_DE.UTF-8", "es_ES.UTF-8", nullptr, "ja"},
        // LANGUAGE lists the preferred languages, the first usable one counts.
        {nullptr, nullptr, "es_ES.UTF-8", "pt_BR:en", "pt"},
        {nullptr, nullptr, "es_ES.UTF-8", ":C:en_GB", "en"},
        // A C or POSIX locale (or none) names no language, and LANGUAGE is not read then.
        {nullptr, nullptr, "C.UTF-8", "de", ""},
        {nullptr, nullptr, "C", nullptr, ""},
        {nullptr, nullptr, "POSIX", nullptr, ""},
        {nullptr, nullptr, nullptr, "de", ""},
        {nullptr, "C", "es_ES.UTF-8", nullptr, ""},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.all ? c.all : "-") + " " + (c.messages ? c.messages : "-") + " " +
                     (c.lang ? c.lang : "-") + " " + (c.language ? c.language : "-"));
        ScopedEnv all("LC_ALL", c.all);
        ScopedEnv messages("LC_MESSAGES", c.messages);
        ScopedEnv lang("LANG", c.lang);
        ScopedEnv language("LANGUAGE", c.language);
        EXPECT_EQ(cf::LocaleCopyPreferredLanguage(), c.expected);
    }
}

} // namespace
