#pragma once
// Input devices: the list of the system's input devices (numbered from 0, no default entry),
// the channels of each, the record that names a device and a channel, the device's sample-rate
// operations, and the reading of the stored device. Every query builds a fresh list.

#include <cstddef>
#include <cstdint>

#include "kitbase/gen/llist.h"
#include "kitbase/gen/ltypes.h"
#include "kitbase/snd/ldb.h"
#include "kitbase/snd/lsamples.h"
#include "kitbase/unix/llockobject.h"
#include "platform/coreaudio/audiohardware.h"

typedef uint32_t UInt32;

class LSoundRecordDeviceListItem : public LListable {
public:
    // The device id in the device list; the channel's position within its stream in a channel list.
    UInt32 id = 0;
    char szName[LSTR] = {};
    // Transport prefix + name in the device list; empty in a channel list.
    char szDisplayName[LSTR] = {};
};
typedef LList<LSoundRecordDeviceListItem> LSoundRecordDeviceList;
typedef LList<LSoundRecordDeviceListItem> LSoundRecordDeviceChannelList;

// An input gain for one channel of one device.
class LSoundRecordDeviceVolumeEntry : public LListable {
public:
    char szName[LSTR] = {};
    int channel = 0;
    LdB<signed char> dB{0};
};

class LSoundRecordDevice {
public:
    // Position among the named entries of the device list, from 0; -1 for none.
    int32_t index = -1;
    // The chosen channel.
    int32_t left = 0;
    // 1 when the device is used as a stereo pair from channel 0.
    int32_t right = 0;

    // The system's default input, channel 0, as a pair when it has more than one channel.
    LSoundRecordDevice();
    LSoundRecordDevice(const char* name, int channel);

    static size_t GetSoundRecordDeviceList(LSoundRecordDeviceList& list);
    static size_t GetListDeviceCount();
    static void GetListDeviceName(int index, char* name);
    static bool FindDeviceByIndex(int index, UInt32& id, char* name);
    static bool FindDeviceByName(const char* name, int& index, UInt32& id);
    static bool FindDeviceById(UInt32 id, int& index, char* name);
    static bool GetDefaultSoundRecordDevice(int& index, char* name);
    static chancount_t GetSoundRecordDeviceChannelsById(UInt32 id, LSoundRecordDeviceChannelList& list);
    static chancount_t GetListChannelCount(int index);

    samplerate_t GetSampleRate() const;
    samplerate_t SetSampleRate(samplerate_t rate);
    samplerate_t GetSupportedSampleRate(samplerate_t wanted) const;

    static LdB<signed char> _GetVolume(const LSoundRecordDevice& device);

    // The process-wide input gains, read under their lock (taken alone).
    static LLockObject mtxVolumeEntries;
    static LList<LSoundRecordDeviceVolumeEntry> volumeEntries GUARDED_BY(mtxVolumeEntries);

private:
    // The device id of the record's device; false when it is not listed.
    bool GetDeviceId(UInt32& id) const;
};

LSoundRecordDevice LSettingGetSoundRecordDevice(const char* szSection, const char* szItem);
