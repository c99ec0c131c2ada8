#pragma once
// The one way the engine's tests look inside a CTEngine (its friend): its lock, held to keep the
// engine's thread at its look at the controls; the state and the connection, set for window tests
// that run without a driver; and the reader, the player and the microphone recorder, for what
// they count. Only the kelvaro tests include it (they link the application's classes).

#include "ctengine.h"

class CTEngineProbe {
public:
    static LLockObject& Lock(CTEngine& engine) RETURN_CAPABILITY(engine.lock) { return engine.lock; }
    // When the engine's thread saw its microphone stop delivering; 0 while it delivers (or the
    // thread has not looked since).
    static int64_t MicStalledSinceNs(const CTEngine& engine) { return engine.micStalledSinceNs.load(); }
    // Uses no more than samples of each buffer (at most kBufferSamples); before the thread starts.
    static void SetBufferSize(CTEngine& engine, int64_t samples) { engine.sBufferSize = samples; }
    // As the engine's Connect and Disconnect leave it.
    static void SetConnected(CTEngine& engine, bool connected) { engine.bConnected.store(connected); }
    // As the engine's thread leaves it when a recording ends (under the lock, as the thread does).
    static void SetState(CTEngine& engine, int32_t state)
    {
        LLockObjectScope hold(engine.lock);
        engine.state.store(state);
    }
    static const LFilterDriver& Reader(const CTEngine& engine) { return engine.filterDriver; }
    // For an output pump that stands for the play-through device.
    static LSoundPlayerLLCA& Player(CTEngine& engine) { return engine.player.player; }
    // Frames left out of the play-through to keep up.
    static uint64_t PlayThroughDropped(const CTEngine& engine) { return engine.uPlayThroughDropped.load(); }
    static int64_t MicBuffersHandled(const CTEngine& engine) { return engine.micRecorder.GetBuffersHandled(); }
    // Whether the engine thread's wait between passes was ended since the last look; clears it.
    static bool TakeWake(CTEngine& engine)
    {
        const bool woken = engine.soWake.IsSignaled();
        engine.bWakeSet.store(false);
        engine.soWake.Reset();
        return woken;
    }
    // The window the engine's messages go to, as Connect sets it; before the thread starts.
    static void SetWindow(CTEngine& engine, LWindowHandle window) { engine.window = window; }
};
