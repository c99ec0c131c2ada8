#pragma once
// The HAL output unit over the sound server: made by the sound server's audio hardware, which
// tells it the sink behind a device id.

#include <functional>
#include <memory>
#include <string>

#include "platform/coreaudio/audiooutputunit.h"

namespace ca {

struct PulseSinkOfDevice {
    AudioDeviceID id = kAudioObjectUnknown;
    std::string serverName;
    uint32_t channels = 2;
    double rate = 44100;
};

// Finds the sink of a device id (kAudioObjectUnknown: the default output).
typedef std::function<OSStatus(AudioDeviceID device, PulseSinkOfDevice& sink)> PulseSinkResolver;

std::unique_ptr<AudioOutputUnit> MakePulseAudioOutputUnit(PulseSinkResolver resolver);

} // namespace ca
