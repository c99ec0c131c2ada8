#include "platform/coreaudio/audiohardware.h"

#include <mutex>

namespace ca {

namespace {

std::mutex gSystemMutex;
std::shared_ptr<AudioHardware> gSystem;

} // namespace

AudioHardware& System()
{
    std::lock_guard<std::mutex> hold(gSystemMutex);
    if (!gSystem)
        gSystem = MakePulseAudioHardware();
    // The backend lives for the rest of the process once made; an installed one lives until it
    // is replaced, which tests do only while no other thread uses it.
    return *gSystem;
}

std::shared_ptr<AudioHardware> SharedSystem()
{
    std::lock_guard<std::mutex> hold(gSystemMutex);
    if (!gSystem)
        gSystem = MakePulseAudioHardware();
    return gSystem;
}

std::shared_ptr<AudioHardware> SetSystem(std::shared_ptr<AudioHardware> hardware)
{
    std::lock_guard<std::mutex> hold(gSystemMutex);
    std::shared_ptr<AudioHardware> previous = std::move(gSystem);
    gSystem = std::move(hardware);
    return previous;
}

} // namespace ca
