#pragma once
// The user's Internet preferences (the mail and web settings programs share), read only: the
// mail defaults "SMTPHost" and "MailAccount" come from here.

#include "kitbase/gen/ltypes.h"

namespace cs {
class ICInstanceData;
}

class LInternetConfig {
public:
    LInternetConfig() = default;
    ~LInternetConfig() { Close(); }
    LInternetConfig(const LInternetConfig&) = delete;
    LInternetConfig& operator=(const LInternetConfig&) = delete;

    // Opens a read-only instance (an earlier one is closed first). Each failing step is traced
    // and leaves the instance unusable.
    void Open();
    void Close();
    bool IsOpen() const { return instance != nullptr; }

    // The text of the preference named by key (a length-prefixed name) into out (LSTR bytes,
    // emptied first). False, traced, when it is missing, cannot be read or is too long.
    bool GetPreference(const unsigned char* key, tchar* out);

    cs::ICInstanceData* instance = nullptr;
};
