/*
 * Opens output units through the system's audio hardware and runs a client's render callback on a
 * plain buffer. Hardware that does not override NewOutputUnit answers that there is no such
 * component.
 */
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

uint32_t PullRenderCallback(AURenderCallback callback, void* refCon, double sampleTime, uint32_t frames,
                            uint32_t channels, void* data, uint32_t bytes)
{
    AudioBufferList list;
    list.mNumberBuffers = 1;
    list.mBuffers[0].mNumberChannels = channels;
    list.mBuffers[0].mDataByteSize = bytes;
    list.mBuffers[0].mData = data;
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp stamp;
    stamp.mSampleTime = sampleTime;
    callback(refCon, &flags, &stamp, 0, frames, &list);
    // The callback may lower the size to say it rendered less; a larger one is cut to the room it
    // was given.
    return list.mBuffers[0].mDataByteSize < bytes ? list.mBuffers[0].mDataByteSize : bytes;
}

} // namespace ca
