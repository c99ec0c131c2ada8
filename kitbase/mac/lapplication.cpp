/*
 * Reads the first line of a bundle's ref.txt and returns it without the blanks around it. A given
 * .app path is searched directly, while any other path, or null, falls back to the resources
 * folder of the installed application.
 */
#include "kitbase/mac/lapplication.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "kitbase/gen/lcharsets.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/ltypes.h"
#include "kitbase/mac/lcfstring.h"
#include "kitbase/mac/lworkspace.h"

// The buffer must hold LSTR bytes, since no size is passed. It is emptied first, so every early
// return leaves an empty string.
void LApplication::GetRefFromBundleRefTxt(char* out, const char* bundlePath)
{
    out[0] = 0;
    char resources[LSTR] = "";
    if (bundlePath && LIsDotAppFile(bundlePath)) {
        // A path that was cut short is dropped, as it could name some other folder.
        if (snprintf(resources, sizeof(resources), "%s/Contents/Resources", bundlePath) >= (int)sizeof(resources))
            resources[0] = 0;
    } else {
        LGetInstalledApplicationResourcesFolder(resources, sizeof(resources));
    }
    if (!resources[0])
        return;
    std::string path = std::string(resources) + "/resources/ref.txt";
    // Only a plain file is read (a pipe or a device of that name would never end).
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        LTRACEF("LApplication::GetRefFromBundleRefTxt no referral file \"%s\"", path.c_str());
        return;
    }
    FILE* file = fopen(path.c_str(), "r");
    if (!file) {
        LTRACEF("LApplication::GetRefFromBundleRefTxt \"%s\" could not be read", path.c_str());
        return;
    }
    std::string line;
    int c;
    // Reading stops at the line end or after 4096 bytes, so a file without line breaks cannot fill
    // memory.
    while ((c = fgetc(file)) != EOF && c != '\n' && line.size() < 4096)
        line += (char)c;
    fclose(file);
    const char* space = " \t\r\v\f";
    size_t first = line.find_first_not_of(space);
    if (first == std::string::npos)
        return;
    // For " ab \r" first is 1 and the last kept index is 2, which gives a length of 2 and "ab".
    line = line.substr(first, line.find_last_not_of(space) - first + 1);
    utf8strlcpy(out, line.c_str(), LSTR);
}
