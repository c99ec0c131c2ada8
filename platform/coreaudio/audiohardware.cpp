#include "platform/coreaudio/audiohardware.h"

#include "../common/backendslot.h"

namespace ca {

namespace {

// The backend lives for the rest of the process once made; an installed one lives until it is
// replaced, which tests do only while no other thread uses it.
platform::BackendSlot<AudioHardware> gSystem(MakePulseAudioHardware);

} // namespace

AudioHardware& System()
{
    return *gSystem.Get();
}

std::shared_ptr<AudioHardware> SharedSystem()
{
    return gSystem.Get();
}

std::shared_ptr<AudioHardware> SetSystem(std::shared_ptr<AudioHardware> hardware)
{
    return gSystem.Set(std::move(hardware));
}

} // namespace ca
