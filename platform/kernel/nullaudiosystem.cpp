/*
 * Stands in for a sound server by holding one attached engine and its device and passing simulated
 * events straight to that engine. Attach and Detach set and clear the pair under the mutex. The
 * event methods fetch the engine through Engine(), which has released the mutex by the time the
 * engine is called, and do nothing when none is attached.
 */
#include "platform/kernel/nullaudiosystem.h"

namespace kern {

bool NullAudioSystem::Attach(IOAudioDevice* d, IOAudioEngine* e)
{
    LMutexLocker lock(mutex);
    if (refuse || engine)
        return false;
    engine = e;
    device = d;
    return true;
}

void NullAudioSystem::Detach(IOAudioEngine* e)
{
    LMutexLocker lock(mutex);
    // Another engine's detach leaves the attached pair alone, such as one whose Attach was turned
    // down.
    if (engine == e) {
        engine = nullptr;
        device = nullptr;
    }
}

bool NullAudioSystem::Published() const
{
    LMutexLocker lock(mutex);
    return engine != nullptr;
}

std::string NullAudioSystem::DeviceName() const
{
    LMutexLocker lock(mutex);
    // Read under the mutex, so Detach cannot clear the engine halfway.
    return engine ? engine->getDescription() : std::string();
}

IOAudioEngine* NullAudioSystem::Engine() const
{
    LMutexLocker lock(mutex);
    return engine;
}

IOAudioDevice* NullAudioSystem::Device() const
{
    LMutexLocker lock(mutex);
    return device;
}

void NullAudioSystem::Play(bool playing)
{
    if (IOAudioEngine* e = Engine())
        e->systemClientsChanged(playing);
}

void NullAudioSystem::Feed(const float* frames, uint32_t count)
{
    if (IOAudioEngine* e = Engine())
        e->systemFeed(frames, count);
}

void NullAudioSystem::FeedPlayedAt(uint64_t ns)
{
    if (IOAudioEngine* e = Engine())
        e->systemFeedPlayedAt(ns);
}

void NullAudioSystem::FeedsInPiecesOf(uint32_t frames)
{
    if (IOAudioEngine* e = Engine())
        e->systemFeedsInPiecesOf(frames);
}

void NullAudioSystem::SetVolume(uint32_t channelID, int32_t value)
{
    if (IOAudioEngine* e = Engine())
        e->systemControlChanged(kAudioControlTypeLevel, channelID, value);
}

void NullAudioSystem::SetMute(bool muted)
{
    if (IOAudioEngine* e = Engine())
        e->systemControlChanged(kAudioControlTypeToggle, kAudioChannelIDAll, muted ? 1 : 0);
}

} // namespace kern
