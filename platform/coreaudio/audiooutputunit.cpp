#include "platform/coreaudio/audiooutputunit.h"

namespace ca {

OSStatus AudioHardware::NewOutputUnit(std::unique_ptr<AudioOutputUnit>&)
{
    return kAudioUnitErr_NoComponent;
}

OSStatus OpenOutputUnit(std::unique_ptr<AudioOutputUnit>& unit)
{
    return System().NewOutputUnit(unit);
}

} // namespace ca
