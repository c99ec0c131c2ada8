#include "platform/avfoundation/capturedevice.h"

namespace av {

const char* const kMediaTypeAudio = "soun";
const char* const kMediaTypeVideo = "vide";

StatusQuery gAuthorizationStatusForMediaType = [](const std::string&) -> long {
    return kAuthorizationStatusAuthorized;
};

AccessRequest gRequestAccessForMediaType = [](const std::string&, const std::function<void(bool)>& completion) {
    completion(true);
};

// The desktops have no common address for their privacy settings.
SettingsOpener gOpenSecuritySettings = [](const std::string&) { return false; };

} // namespace av
