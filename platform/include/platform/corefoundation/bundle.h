#pragma once
// Bundles. The main bundle is the running program's own file, whose folder is the install
// folder. Other bundles are folders laid out as "<name>.app/Contents/Info.plist" with the
// executable in "Contents/MacOS".

#include <string>

#include "platform/corefoundation/dictionary.h"
#include "platform/corefoundation/url.h"

namespace cf {

// The absolute path of the running program's executable file. False, with the system's error
// in error (may be null), when the system does not tell.
bool BundleCopyExecutablePath(std::string& path, int* error);

class Bundle final : public Object {
public:
    ~Bundle() override { Release(info); }
    std::string folder;
    DictionaryRef info = nullptr;
};
typedef const Bundle* BundleRef;

// The bundle in a folder; null when the folder does not exist. Its information dictionary is
// read from Contents/Info.plist (the string values of a property list; empty without one).
BundleRef BundleCreate(URLRef folder);
// A string value of the information dictionary, lent; null when the key has none.
StringRef BundleGetValueForInfoDictionaryKey(BundleRef bundle, const char* key);

} // namespace cf
