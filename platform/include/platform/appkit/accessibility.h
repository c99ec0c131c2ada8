#pragma once
// Whether this program may control other programs through the desktop's accessibility interface.
// macOS keeps a list of programs the user trusts for this, and may show its own request to add
// one. The Linux desktop has no such permission: every program of the user's session may drive
// other programs through the accessibility bus (AT-SPI) whenever the session runs that bus. So the
// answer here is yes when the accessibility bus is there (its address is in the environment, or
// its service runs on the session bus) and no otherwise, and no request is ever shown: a prompt
// asked for changes nothing. The answer is a function a test may put another in place of.

#include <functional>

namespace appkit {

// prompt: the system may show its request to the user when the answer is no.
using AccessibilityTrustQuery = std::function<bool(bool prompt)>;
extern AccessibilityTrustQuery gIsProcessTrustedForAccessibility;

// The answer of gIsProcessTrustedForAccessibility; no when it is empty. Main thread.
bool IsProcessTrustedForAccessibility(bool prompt);

// The desktop's answer: whether the accessibility bus is there.
bool AccessibilityBusIsThere();

// Whether the program may drive the desktop's mail program, the question macOS answers with the
// accessibility permission. Here the mail program is driven through its own command line
// (xdg-email), which no permission guards: the answer is yes, unless a test puts another answer
// in place. Main thread.
using MailProgramPermissionQuery = std::function<bool()>;
extern MailProgramPermissionQuery gMayDriveMailProgram;
bool MayDriveMailProgram();

} // namespace appkit
