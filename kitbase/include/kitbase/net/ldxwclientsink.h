#pragma once
// The sink that streams a recording to the call-recording server.

#include "kitbase/snd/lsoundsink.h"

// Opens the server stream for the server list, the access code and the recording's name; the
// capture engine feeds it 8000 Hz mono. Its error flag is set when it cannot work.
LSoundSink LOpenDXWClientRecordSink(const char* servers, const char* code, const char* recordingName);
