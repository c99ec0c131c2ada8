/*
 * Sets up the virtual output device and passes its controls' changes to the engine. initHardware
 * names the device, then createAudioEngine builds the engine, gives it left volume, right volume
 * and mute, and activates it. A change reaches a static handler, which finds the device from the
 * target pointer and calls volumeChanged or muteChanged; these hand the new value to the engine.
 * The device holds its own reference to the engine from creation until free.
 */
#include "virtualaudiodevice.h"

#include "ke/ldebug.h"
#include "virtualaudioengine.h"

namespace kvad {

namespace {

// -21.5 dB and 0 dB in 16.16 fixed point.
constexpr int32_t kMinVolumeDB = int32_t(0xFFEA8000);
constexpr int32_t kMaxVolumeDB = 0;

} // namespace

LKelvaroVirtualAudioDevice::~LKelvaroVirtualAudioDevice() = default;

bool LKelvaroVirtualAudioDevice::initHardware(kern::IOService* provider)
{
    LTRACEF("LVirtualAudioDevice::initHardware");
    if (!IOAudioDevice::initHardware(provider))
        return false;
    setDeviceName("Kelvaro Virtual Audio Device");
    setDeviceShortName("KelvaroVAD");
    setManufacturerName("Halvex Software");
    setDeviceCanBeDefault(kern::kAudioDeviceCanBeDefaultOutput | kern::kAudioDeviceCanBeSystemOutput);
    setDeviceTransportType(kern::kAudioTransportTypeVirtual);
    return createAudioEngine();
}

bool LKelvaroVirtualAudioDevice::createAudioEngine()
{
    LTRACEF("LVirtualAudioDevice::createAudioEngine");
    pEngine = new LKelvaroVirtualAudioEngine;
    // A failed init skips the loop and shares the clean-up below with a failed control.
    bool ok = pEngine->init(nullptr);
    struct Made {
        kern::IOAudioControl* control;
        kern::IOAudioControl::IntValueChangeHandler handler;
    };
    // 0 is the left volume, 1 the right, 2 the mute for all channels.
    for (int i = 0; ok && i < 3; i++) {
        Made made;
        if (i < 2) {
            const bool left = i == 0;
            // Starts at full volume, 65535 in a range of 0 to 65535 that spans -21.5 dB to 0 dB.
            made = {kern::IOAudioLevelControl::createVolumeControl(
                        65535, 0, 65535, kMinVolumeDB, kMaxVolumeDB,
                        left ? kern::kAudioChannelIDLeft : kern::kAudioChannelIDRight, left ? "Left" : "Right", 0,
                        kern::kAudioControlUsageOutput),
                    volumeChangeHandler};
        } else {
            made = {kern::IOAudioToggleControl::createMuteControl(false, kern::kAudioChannelIDAll, "All Channels", 0,
                                                                  kern::kAudioControlUsageOutput),
                    muteChangeHandler};
        }
        if (!made.control) {
            ok = false;
            break;
        }
        // The handler goes in before the engine gets the control, so no change can arrive without
        // one.
        made.control->setValueChangeHandler(made.handler, this);
        pEngine->addDefaultAudioControl(made.control);
        // Gives up the reference the create call returned.
        made.control->release();
    }
    if (!ok) {
        pEngine->release();
        pEngine = nullptr;
        return false;
    }
    // Comes last, so the engine goes active with its controls in place.
    activateAudioEngine(pEngine);
    return true;
}

kern::IOReturn LKelvaroVirtualAudioDevice::volumeChangeHandler(kern::OSObject* target, kern::IOAudioControl* control,
                                                               int32_t oldValue, int32_t newValue)
{
    // A null target or one of another class gives null here and ends as a bad argument.
    LKelvaroVirtualAudioDevice* device = dynamic_cast<LKelvaroVirtualAudioDevice*>(target);
    if (!device)
        return kern::kIOReturnBadArgument;
    return device->volumeChanged(control, oldValue, newValue);
}

kern::IOReturn LKelvaroVirtualAudioDevice::muteChangeHandler(kern::OSObject* target, kern::IOAudioControl* control,
                                                             int32_t oldValue, int32_t newValue)
{
    LKelvaroVirtualAudioDevice* device = dynamic_cast<LKelvaroVirtualAudioDevice*>(target);
    if (!device)
        return kern::kIOReturnBadArgument;
    return device->muteChanged(control, oldValue, newValue);
}

// Both volume controls end here and share one requested volume: the channel is only logged, so
// with left set to 30000 and then right to 20000 the engine is left with 20000.
kern::IOReturn LKelvaroVirtualAudioDevice::volumeChanged(kern::IOAudioControl* control, int32_t oldValue,
                                                         int32_t newValue)
{
    LTRACEF("LVirtualAudioDevice::volumeChanged iVolumeOld = %d, iVolumeNew = %d", oldValue, newValue);
    if (control)
        LTRACEF("Channel %ld", long(control->getChannelID()));
    if (pEngine)
        pEngine->SetRequestedVolume(newValue);
    return kern::kIOReturnSuccess;
}

kern::IOReturn LKelvaroVirtualAudioDevice::muteChanged(kern::IOAudioControl* control, int32_t oldValue,
                                                       int32_t newValue)
{
    LTRACEF("LVirtualAudioDevice[%p]::muteChanged(%p, %ld, %ld)", (void*)this, (void*)control, long(oldValue),
            long(newValue));
    if (pEngine)
        pEngine->SetRequestedMute(newValue != 0);
    return kern::kIOReturnSuccess;
}

void LKelvaroVirtualAudioDevice::free()
{
    LTRACEF("LVirtualAudioDevice::free");
    // The family lets go of the engine first (it stops it), then the device's own reference goes.
    IOAudioDevice::stop(nullptr);
    if (pEngine) {
        pEngine->release();
        pEngine = nullptr;
    }
    IOAudioDevice::free();
}

} // namespace kvad
