#pragma once
// The virtual output device: created when the driver loads, it names the device and makes its
// engine with the volume and mute controls.

#include <cstdint>

#include "platform/kernel/ioaudio.h"

namespace kvad {

class LKelvaroVirtualAudioEngine;

class LKelvaroVirtualAudioDevice : public kern::IOAudioDevice {
public:
    LKelvaroVirtualAudioDevice() = default;

    bool initHardware(kern::IOService* provider) override;
    virtual bool createAudioEngine();
    virtual kern::IOReturn volumeChanged(kern::IOAudioControl* control, int32_t oldValue, int32_t newValue);
    virtual kern::IOReturn muteChanged(kern::IOAudioControl* control, int32_t oldValue, int32_t newValue);

    static kern::IOReturn volumeChangeHandler(kern::OSObject* target, kern::IOAudioControl* control,
                                              int32_t oldValue, int32_t newValue);
    static kern::IOReturn muteChangeHandler(kern::OSObject* target, kern::IOAudioControl* control,
                                            int32_t oldValue, int32_t newValue);

    LKelvaroVirtualAudioEngine* GetEngine() const { return pEngine; }

protected:
    ~LKelvaroVirtualAudioDevice() override;
    void free() override;

private:
    LKelvaroVirtualAudioEngine* pEngine = nullptr;
};

} // namespace kvad
