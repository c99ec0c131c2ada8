// A file-free, in-memory stand-in for the per-user settings store, for the tests only. The linker
// takes it from the support library only while the class library has no settings store of its
// own; the store's module replaces it.
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "kitbase/gen/ltypes.h"
#include "kitbase/mac/lusersettings.h"

namespace {

std::mutex gMutex;
std::map<std::string, std::string>& Store()
{
    static std::map<std::string, std::string> store;
    return store;
}

std::string Name(const char* section, const char* item)
{
    return std::string(section ? section : "") + "/" + (item ? item : "");
}

} // namespace

bool LUserSettingGetString(const char* section, const char* item, const char* def, char* out)
{
    std::lock_guard<std::mutex> lock(gMutex);
    auto found = Store().find(Name(section, item));
    const char* value = found != Store().end() ? found->second.c_str() : (def ? def : "");
    snprintf(out, LSTR, "%s", value);
    return found != Store().end();
}

bool LUserSettingGetString(const char* section, const char* item, const char* def, LStringLongTemplate<char>& out)
{
    std::lock_guard<std::mutex> lock(gMutex);
    auto found = Store().find(Name(section, item));
    out = found != Store().end() ? found->second.c_str() : (def ? def : "");
    return found != Store().end();
}

bool LUserSettingSetString(const char* section, const char* item, const char* value)
{
    std::lock_guard<std::mutex> lock(gMutex);
    Store()[Name(section, item)] = value ? value : "";
    return true;
}

void LUserSettingDeleteItem(const char* section, const char* item)
{
    std::lock_guard<std::mutex> lock(gMutex);
    Store().erase(Name(section, item));
    Store().erase(Name(section, (std::string("__") + (item ? item : "")).c_str()));
}
