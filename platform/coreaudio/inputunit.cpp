/*
 * Gives access to the process's one input unit component, made on first use and replaceable.
 */
#include "platform/coreaudio/inputunit.h"

#include "../common/backendslot.h"

namespace ca {

namespace {

platform::BackendSlot<InputUnitComponent> gComponent(MakePulseAudioInputUnitComponent);

} // namespace

InputUnitComponent* FindInputUnitComponent()
{
    std::shared_ptr<InputUnitComponent> component = gComponent.Get();
    // The slot keeps its own reference, so the plain pointer stays valid until
    // SetInputUnitComponent replaces the component.
    return component->IsAvailable() ? component.get() : nullptr;
}

std::shared_ptr<InputUnitComponent> SetInputUnitComponent(std::shared_ptr<InputUnitComponent> component)
{
    return gComponent.Set(std::move(component));
}

} // namespace ca
