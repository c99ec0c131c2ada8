#pragma once
// The system's release as the program's choices by release read it: asked once, kept for the run.

// major and minor ("10", "14").
void LGetSystemVersion(unsigned& major, unsigned& minor);
// Where the release comes from (the system's stand-in); tests make the program see another one.
typedef void (*LSystemReleaseFunction)(unsigned& major, unsigned& minor);
extern LSystemReleaseFunction gpfnLSystemRelease;
// 10.14 or later: recording from a capture device needs the user's permission.
bool LIsSystemVersion1014OrLater();
// Above 10.N: a later major release, or 10 with a minor above N.
bool LIsSystemVersionAbove10(unsigned minor);
// Newer than the last release this build knows (10.14): a later major release or 10.15 on. From
// 1 July 2019 on, when the next release was announced, it also says in the trace that the known
// release may need updating.
bool IsOSLaterThanSupported();
// The same for the release major.minor.
bool IsOSLaterThanSupported(unsigned major, unsigned minor);
