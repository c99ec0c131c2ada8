#pragma once
// The user's current locale, as the system names it ("es_ES"): here the environment's locale
// (LC_ALL, else LANG) without its codeset and modifier; "C" when neither is set.

#include <string>

namespace cf {

// False only when the environment names no locale at all in a usable form.
bool LocaleCopyCurrentIdentifier(std::string& identifier);

} // namespace cf
