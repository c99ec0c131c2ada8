#pragma once
// Serves the process's audio hardware from a given or a scriptable backend while the object
// lives, and puts the previous backend back afterwards (also when an ASSERT leaves early).

#include <memory>

#include "platform/coreaudio/nullaudiohardware.h"
#include "platform/coreaudio/nullinputunit.h"

// Any backend, and its input units when given (a sound server the test started, say).
class ScopedAudioSystem {
public:
    explicit ScopedAudioSystem(std::shared_ptr<ca::AudioHardware> hardware,
                               std::shared_ptr<ca::InputUnitComponent> units = nullptr)
        : previous(ca::SetSystem(std::move(hardware))), replacesUnits(units != nullptr)
    {
        if (replacesUnits)
            previousUnits = ca::SetInputUnitComponent(std::move(units));
    }
    ~ScopedAudioSystem()
    {
        if (replacesUnits)
            ca::SetInputUnitComponent(previousUnits);
        ca::SetSystem(previous);
    }
    ScopedAudioSystem(const ScopedAudioSystem&) = delete;
    ScopedAudioSystem& operator=(const ScopedAudioSystem&) = delete;

private:
    std::shared_ptr<ca::AudioHardware> previous;
    std::shared_ptr<ca::InputUnitComponent> previousUnits;
    bool replacesUnits;
};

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
