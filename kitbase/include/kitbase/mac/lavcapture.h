#pragma once
// The user's permission to record from the microphone (or camera): the status query and the
// request with its alerts, its wait and its hints towards the system's privacy settings.

#include "kitbase/mac/lalert.h"

// The media types, as the system names them.
extern const char* const LAVMediaTypeAudio;
extern const char* const LAVMediaTypeVideo;

// 0 not determined, 1 restricted, 2 denied, 3 authorised. Main thread only.
long LAVCaptureGetAuthorizationStatus(const char* mediaType);
// Returns when access is settled or the user stops waiting. Main thread only; blocks it while
// waiting in 100 ms steps.
void LAVCaptureRequestPermission(const char* mediaType, LAlertParentView window);

// The pause between two looks at a status that is being waited for (nanosleep, continued after
// interruptions). Tests put a pause that moves their clock in its place.
using LWaitStepSleep = void (*)(unsigned ms);
extern LWaitStepSleep gpfnLWaitStepSleep;
