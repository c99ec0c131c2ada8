#pragma once
// The user's Internet preferences (the mail and web settings other programs share): here a small
// text file "internet-preferences.conf" in the user's configuration folder ($XDG_CONFIG_HOME, or
// ~/.config), one "Key=Value" a line; blank lines and lines starting with '#' are skipped, and
// the last line of a key counts. A missing file is an empty set of preferences. Read only.

#include <cstdint>
#include <string>

namespace cs {

constexpr int kICNoErr = 0;
// No preference of that name.
constexpr int kICPrefNotFoundErr = -666;
// The value does not fit the caller's buffer (size tells how much it needs).
constexpr int kICTruncatedErr = -669;
// The instance is not usable for the call (not started, or not begun).
constexpr int kICParamErr = -50;

// Read-only access.
constexpr int kICReadOnlyPerm = 1;

class ICInstanceData;
typedef ICInstanceData* ICInstance;

// Starts an instance for the program with the given signature.
int ICStart(ICInstance& instance, uint32_t signature);
int ICStop(ICInstance instance);
// A number that changes whenever the preferences change (the file's modification time).
int ICGetSeed(ICInstance instance, long& seed);
// Where the preferences come from: the file's path.
int ICGetConfigName(ICInstance instance, std::string& name);
// Reads the preferences as they stand now; only read-only access is offered.
int ICBegin(ICInstance instance, int permission);
int ICEnd(ICInstance instance);
// The value of key (a length-prefixed name) as a length-prefixed text: size holds the buffer's
// size and comes back as the value's (its length byte included). A value longer than 255
// characters or than the buffer gives kICTruncatedErr and nothing is copied.
int ICGetPref(ICInstance instance, const unsigned char* key, void* buffer, long& size);

// The preferences file.
std::string ICPreferencesPath();

} // namespace cs
