#include "kitbase/net/ldxwclientsink.h"

#include "kitbase/gen/ldebug.h"

LSoundSink LOpenDXWClientRecordSink(const char* servers, const char*, const char* recordingName)
{
    // This build has no client for the server: the recording fails as a sink that cannot be
    // opened does, and the caller reports it.
    LDebug::Log("LOpenDXWClientRecordSink no call-recording server client for ", servers ? servers : "", true);
    LDebug::Log("LOpenDXWClientRecordSink recording not streamed: ", recordingName ? recordingName : "", false);
    return LSoundSink::ErrorSink(8000, 1);
}
