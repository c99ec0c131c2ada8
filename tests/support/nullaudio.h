#pragma once
// Serves the process's audio hardware from a scriptable backend while the object lives, and puts
// the previous backend back afterwards.

#include <memory>

#include "platform/coreaudio/nullaudiohardware.h"

class ScopedNullAudioHardware {
public:
    ScopedNullAudioHardware() : hardware(std::make_shared<ca::NullAudioHardware>())
    {
        previous = ca::SetSystem(hardware);
    }
    ~ScopedNullAudioHardware() { ca::SetSystem(previous); }
    ScopedNullAudioHardware(const ScopedNullAudioHardware&) = delete;
    ScopedNullAudioHardware& operator=(const ScopedNullAudioHardware&) = delete;

    ca::NullAudioHardware* operator->() { return hardware.get(); }
    ca::NullAudioHardware& operator*() { return *hardware; }

private:
    std::shared_ptr<ca::NullAudioHardware> hardware;
    std::shared_ptr<ca::AudioHardware> previous;
};
