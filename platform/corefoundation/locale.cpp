#include "platform/corefoundation/locale.h"

#include <cstdlib>

namespace cf {

bool LocaleCopyCurrentIdentifier(std::string& identifier)
{
    const char* name = getenv("LC_ALL");
    if (!name || !*name)
        name = getenv("LANG");
    if (!name || !*name)
        name = "C";
    identifier = name;
    identifier = identifier.substr(0, identifier.find_first_of(".@"));
    return !identifier.empty();
}

} // namespace cf
