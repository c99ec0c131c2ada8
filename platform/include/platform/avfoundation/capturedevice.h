#pragma once
// Whether the user lets the program record from a capture device. Linux has no such prompt: the
// system answers "authorised" and a request is granted at once. The answers are functions a test
// may put others in place of, so that every answer the program handles can be reached.

#include <functional>
#include <string>

namespace av {

enum AuthorizationStatus : long {
    kAuthorizationStatusNotDetermined = 0,
    kAuthorizationStatusRestricted = 1,
    kAuthorizationStatusDenied = 2,
    kAuthorizationStatusAuthorized = 3,
};

// The media types the program asks about.
extern const char* const kMediaTypeAudio;
extern const char* const kMediaTypeVideo;

// The status for the media type. An empty function: the system cannot be asked.
using StatusQuery = std::function<long(const std::string& mediaType)>;
// Asks the user; returns at once. The completion is called once, on any thread, with the answer.
using AccessRequest =
    std::function<void(const std::string& mediaType, const std::function<void(bool granted)>& completion)>;
// Opens the system's privacy settings at the anchor ("Privacy_Microphone"; empty: the security
// page itself). False when the desktop has no such page.
using SettingsOpener = std::function<bool(const std::string& anchor)>;

extern StatusQuery gAuthorizationStatusForMediaType;
extern AccessRequest gRequestAccessForMediaType;
extern SettingsOpener gOpenSecuritySettings;

} // namespace av
