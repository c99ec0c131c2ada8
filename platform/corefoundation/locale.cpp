/*
 * Derives the locale identifier and the preferred message language from environment variables,
 * where an empty variable counts as unset.
 */
#include "platform/corefoundation/locale.h"

#include <cctype>
#include <cstdlib>
#include <initializer_list>

namespace cf {

bool LocaleCopyCurrentIdentifier(std::string& identifier)
{
    const char* name = getenv("LC_ALL");
    if (!name || !*name)
        name = getenv("LANG");
    if (!name || !*name)
        name = "C";
    identifier = name;
    // "de_DE.UTF-8" gives "de_DE"; with neither mark present the whole name is kept.
    identifier = identifier.substr(0, identifier.find_first_of(".@"));
    return !identifier.empty();
}

namespace {

// The language of a locale name ("es_ES.UTF-8@euro" gives "es"), in small letters; empty for
// the C and POSIX locales.
std::string LanguageOf(const std::string& name)
{
    std::string language = name.substr(0, name.find_first_of("_.@-"));
    if (language == "C" || language == "POSIX")
        return std::string();
    // The cast matters because tolower is undefined for negative char values.
    for (char& c : language)
        c = (char)tolower((unsigned char)c);
    return language;
}

const char* FirstSet(std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        const char* value = getenv(name);
        if (value && *value)
            return value;
    }
    return nullptr;
}

} // namespace

std::string LocaleCopyPreferredLanguage()
{
    const char* messages = FirstSet({"LC_ALL", "LC_MESSAGES", "LANG"});
    // A C or POSIX messages locale switches translation off, so LANGUAGE is not even looked at.
    if (!messages || LanguageOf(messages).empty())
        return std::string();
    if (const char* list = FirstSet({"LANGUAGE"})) {
        std::string entries = list;
        // Takes the first entry that names a language: "C:pt_BR:en" skips "C" and gives "pt".
        // After the last entry, at becomes size + 1, which ends the loop.
        for (size_t at = 0; at <= entries.size();) {
            size_t end = entries.find(':', at);
            if (end == std::string::npos)
                end = entries.size();
            std::string language = LanguageOf(entries.substr(at, end - at));
            if (!language.empty())
                return language;
            at = end + 1;
        }
    }
    return LanguageOf(messages);
}

} // namespace cf
