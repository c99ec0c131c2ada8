#include "platform/coreaudio/inputunit.h"

#include <mutex>

namespace ca {

namespace {

std::mutex gComponentMutex;
std::shared_ptr<InputUnitComponent> gComponent;

} // namespace

InputUnitComponent* FindInputUnitComponent()
{
    std::lock_guard<std::mutex> hold(gComponentMutex);
    if (!gComponent)
        gComponent = MakePulseAudioInputUnitComponent();
    return gComponent->IsAvailable() ? gComponent.get() : nullptr;
}

std::shared_ptr<InputUnitComponent> SetInputUnitComponent(std::shared_ptr<InputUnitComponent> component)
{
    std::lock_guard<std::mutex> hold(gComponentMutex);
    std::shared_ptr<InputUnitComponent> previous = std::move(gComponent);
    gComponent = std::move(component);
    return previous;
}

} // namespace ca
