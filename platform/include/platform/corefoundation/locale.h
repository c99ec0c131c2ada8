#pragma once
// The user's current locale, as the system names it ("es_ES"): here the environment's locale
// (LC_ALL, else LANG) without its codeset and modifier; "C" when neither is set.

#include <string>

namespace cf {

// False only when the environment names no locale at all in a usable form.
bool LocaleCopyCurrentIdentifier(std::string& identifier);

// The language the user reads messages in ("es"), as the desktop's programs choose it: the
// locale of messages is LC_ALL, else LC_MESSAGES, else LANG; when that is a C or POSIX locale
// (or none is set) there is no language and the result is empty (LANGUAGE is then ignored, as
// gettext does); otherwise the first entry of LANGUAGE when it is set, else that locale's
// language.
std::string LocaleCopyPreferredLanguage();

} // namespace cf
