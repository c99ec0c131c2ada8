// KelvaroVirtualAudioDevice: loaded by the application's loader, it publishes the virtual device
// until it is unloaded.

#include "platform/kernel/driverhost.h"
#include "virtualaudiodevice.h"

int main()
{
    return kern::RunDriverProgram([]() -> kern::IOAudioDevice* { return new kvad::LKelvaroVirtualAudioDevice; });
}
