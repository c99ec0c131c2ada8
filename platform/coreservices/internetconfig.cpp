/*
 * Reads internet preferences from a key=value text file into a table held by the instance, and
 * hands single values out as length-prefixed strings. ICStart allocates the instance and ICStop
 * frees it; between them ICBegin loads a fresh table, ICGetPref reads from it, and ICEnd empties
 * it. Lookups therefore see the file as it was at ICBegin, while the seed comes from the file
 * itself.
 */
#include "platform/coreservices/internetconfig.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/coreservices/folders.h"

namespace cs {

class ICInstanceData {
public:
    bool begun = false;
    std::map<std::string, std::string> values;
};

namespace {

std::string Trimmed(const std::string& text)
{
    size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos)
        return "";
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(start, end - start + 1);
}

} // namespace

std::string ICPreferencesPath()
{
    const char* config = getenv("XDG_CONFIG_HOME");
    // A relative or empty XDG_CONFIG_HOME is ignored in favour of .config in the home folder.
    std::string folder = config && config[0] == '/' ? config : HomeFolder() + "/.config";
    return folder + "/internet-preferences.conf";
}

int ICStart(ICInstance& instance, uint32_t)
{
    instance = new ICInstanceData;
    return kICNoErr;
}

int ICStop(ICInstance instance)
{
    delete instance;
    return kICNoErr;
}

int ICGetSeed(ICInstance instance, long& seed)
{
    seed = 0;
    if (!instance)
        return kICParamErr;
    struct stat st;
    // The seed is the modification time in milliseconds: 12 s and 345678901 ns give 12345. It
    // stays 0 when the file cannot be examined, which is still no error.
    if (stat(ICPreferencesPath().c_str(), &st) == 0)
        seed = (long)st.st_mtim.tv_sec * 1000 + st.st_mtim.tv_nsec / 1000000;
    return kICNoErr;
}

int ICGetConfigName(ICInstance instance, std::string& name)
{
    name.clear();
    if (!instance)
        return kICParamErr;
    name = ICPreferencesPath();
    return kICNoErr;
}

int ICBegin(ICInstance instance, int permission)
{
    if (!instance || permission != kICReadOnlyPerm)
        return kICParamErr;
    instance->values.clear();
    instance->begun = true;
    // The desktop's own word for the user's address, unless the preferences file names one.
    const char* email = getenv("EMAIL");
    if (email && Trimmed(email).size())
        instance->values["MailAccount"] = Trimmed(email);
    FILE* file = fopen(ICPreferencesPath().c_str(), "re");
    // A preferences file that cannot be opened is no error: the table then holds at most the
    // address from EMAIL.
    if (!file)
        return kICNoErr;
    char line[1024];
    while (fgets(line, sizeof line, file)) {
        std::string text = Trimmed(line);
        if (text.empty() || text[0] == '#')
            continue;
        // Only the first equals sign splits the line, so a=b=c stores b=c under a. A repeated key
        // keeps its last value.
        size_t equals = text.find('=');
        if (equals == std::string::npos)
            continue;
        std::string key = Trimmed(text.substr(0, equals));
        if (!key.empty())
            instance->values[key] = Trimmed(text.substr(equals + 1));
    }
    fclose(file);
    return kICNoErr;
}

int ICEnd(ICInstance instance)
{
    if (!instance || !instance->begun)
        return kICParamErr;
    instance->begun = false;
    instance->values.clear();
    return kICNoErr;
}

int ICGetPref(ICInstance instance, const unsigned char* key, void* buffer, long& size)
{
    if (!instance || !instance->begun || !key || !buffer || size < 0) {
        size = 0;
        return kICParamErr;
    }
    // The key's first byte is its length, and the characters follow without a terminator.
    auto found = instance->values.find(std::string(reinterpret_cast<const char*>(key + 1), key[0]));
    if (found == instance->values.end()) {
        size = 0;
        return kICPrefNotFoundErr;
    }
    const std::string& value = found->second;
    const long needed = (long)value.size() + 1;
    // The length byte counts to 255, so a longer value is refused whatever the buffer. Otherwise
    // abc needs 4 bytes: with size 3 nothing is copied and size becomes 4.
    if (value.size() > 255 || needed > size) {
        size = needed;
        return kICTruncatedErr;
    }
    unsigned char* out = static_cast<unsigned char*>(buffer);
    out[0] = (unsigned char)value.size();
    memcpy(out + 1, value.data(), value.size());
    size = needed;
    return kICNoErr;
}

} // namespace cs
