#pragma once
// Serves the process's audio hardware from a scriptable backend while the object lives, and puts
// the previous backend back afterwards.

#include <memory>

#include "platform/coreaudio/nullaudiohardware.h"
#include "platform/coreaudio/nullinputunit.h"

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

// Serves the process's input units from the scriptable component while the object lives.
class ScopedNullInputUnit {
public:
    ScopedNullInputUnit() : component(std::make_shared<ca::NullInputUnitComponent>())
    {
        previous = ca::SetInputUnitComponent(component);
    }
    ~ScopedNullInputUnit() { ca::SetInputUnitComponent(previous); }
    ScopedNullInputUnit(const ScopedNullInputUnit&) = delete;
    ScopedNullInputUnit& operator=(const ScopedNullInputUnit&) = delete;

    ca::NullInputUnitComponent* operator->() { return component.get(); }
    ca::NullInputUnitComponent& operator*() { return *component; }

private:
    std::shared_ptr<ca::NullInputUnitComponent> component;
    std::shared_ptr<ca::InputUnitComponent> previous;
};
