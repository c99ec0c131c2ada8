/*
 * Lists the output devices of the audio hardware and lets callers choose one by position, name or
 * device id, then set its volume, mute it or make it the default. Index 0 stands for whichever
 * device is the default at the moment; positions from 1 count the named entries of an
 * LSoundPlayDeviceList. Lookups by position, name or id build a fresh list, so an index holds only
 * while the set of devices stays the same. The settings functions at the end store the name
 * instead.
 */
#include "kitbase/mac/lsoundplaydevice.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "kitbase/gen/lcharsets.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/mac/lusersettings.h"

using namespace ca;

// Spells a status as its four bytes, highest first, since Core Audio codes are often four
// characters: 0x77686F3F reads "who?". The caller provides out with at least 5 bytes and gets the
// same pointer back.
const char* LAudioStatusText(OSStatus status, char* out)
{
    uint32_t s = uint32_t(status);
    out[0] = char(s >> 24);
    out[1] = char(s >> 16);
    out[2] = char(s >> 8);
    out[3] = char(s);
    out[4] = 0;
    // A zero byte would end the string early, and one in front would make it empty. The space
    // keeps something visible: status 5 comes out as a single blank.
    if (!out[0] || !out[1] || !out[2] || !out[3])
        out[0] = ' ';
    return out;
}

// A status saying that the hardware is not running counts as an expected condition, so it is
// logged without the error flag.
bool LAudioStatusIsFault(OSStatus status)
{
    return status != kAudioHardwareNoError && status != kAudioHardwareNotRunningError;
}

void LAudioLogFailure(OSStatus status, const char* format, ...)
{
    char line[LSTR * 2];
    va_list args;
    va_start(args, format);
    // Longer messages are cut at the size of line, with the terminator kept.
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    LDebug::Log(line, LAudioStatusIsFault(status));
}

// Writes a label such as "[USB 2] " and advances the counter of that transport alone, so the
// numbering follows the order of the calls. A transport outside the table, built-in among them,
// gets an empty prefix. The buffer must hold LSTR bytes.
void LAudioTransportPrefix(uint32_t transport, LAudioTransportCounters& counters, char* prefix)
{
    static const struct {
        uint32_t transport;
        const char* format;
        int LAudioTransportCounters::*counter;
    } prefixes[] = {
        {kAudioDeviceTransportTypeFireWire, "[FireWire %d] ", &LAudioTransportCounters::fireWire},
        {kAudioDeviceTransportTypeBluetooth, "[Bluetooth %d] ", &LAudioTransportCounters::bluetooth},
        {kAudioDeviceTransportTypePCI, "[PCI %d] ", &LAudioTransportCounters::pci},
        {kAudioDeviceTransportTypeUSB, "[USB %d] ", &LAudioTransportCounters::usb},
    };
    prefix[0] = 0;
    for (const auto& p : prefixes)
        if (p.transport == transport)
            snprintf(prefix, LSTR, p.format, (counters.*p.counter)++);
}

// Collects the devices that have output streams, in the order the system reports them. A failed
// name or stream query ends the listing, and the entries added up to then remain; a failed
// transport query costs just the prefix.
LSoundPlayDeviceList::LSoundPlayDeviceList()
{
    AudioHardware& hw = System();
    std::vector<AudioDeviceID> devices;
    const OSStatus listed = hw.GetDevices(devices);
    if (listed != kAudioHardwareNoError) {
        LAudioLogFailure(listed, "LSoundPlayDeviceList::LSoundPlayDeviceList AudioHardwareGetPropertyInfo failed");
        return;
    }
    // Shared by the whole loop, so that two devices on the same transport receive different
    // numbers.
    LAudioTransportCounters counters;
    LListAddIterator<LSoundPlayDeviceListItem> add(*this);
    for (size_t i = 0; i < devices.size(); i++) {
        std::string name;
        OSStatus status = hw.GetDeviceName(devices[i], kAudioObjectPropertyScopeOutput, name);
        if (status != kAudioHardwareNoError) {
            LAudioLogFailure(status,
                             "LSoundPlayDeviceList::LSoundPlayDeviceList AudioDeviceGetProperty "
                             "kAudioDevicePropertyDeviceName failed for device %d err=%d",
                             int(i), int(status));
            return;
        }
        char szDeviceName[LSTR];
        utf8strlcpy(szDeviceName, name.c_str(), LSTR);
        uint32_t streams = 0;
        status = hw.GetStreamCount(devices[i], kAudioObjectPropertyScopeOutput, streams);
        if (status != kAudioHardwareNoError) {
            LAudioLogFailure(status,
                             "LSoundPlayDeviceList::LSoundPlayDeviceList AudioDeviceGetPropertyInfo "
                             "kAudioDevicePropertyStreams failed for device %d err=%d",
                             int(i), int(status));
            return;
        }
        // The size of the stream id list, as the system gives it.
        uint32_t size = streams * uint32_t(sizeof(AudioObjectID));
        // An AudioObjectID takes 4 bytes, so this drops devices with no output stream, such as a
        // plain microphone, and one stream is enough to stay. The skip comes before the prefix is
        // made, so a dropped device uses up no number.
        if (size < 4) {
            LTRACEF("LSoundPlayDeviceList::LSoundPlayDeviceList device %s has %d streams, not using.", szDeviceName,
                    int(streams));
            continue;
        }
        char prefix[LSTR] = "";
        uint32_t transport = 0;
        status = hw.GetTransportType(devices[i], kAudioObjectPropertyScopeOutput, transport);
        if (status != kAudioHardwareNoError) {
            LAudioLogFailure(status,
                             "LSoundPlayDeviceList::LSoundPlayDeviceList AudioObjectGetPropertyData "
                             "kAudioDevicePropertyTransportType failed err=%d",
                             int(status));
        } else {
            LAudioTransportPrefix(transport, counters, prefix);
        }
        LSoundPlayDeviceListItem* item = new LSoundPlayDeviceListItem;
        item->deviceId = devices[i];
        // The prefix becomes part of the name that is shown, compared and saved, which lets two
        // devices of the same model be told apart when their transport is numbered.
        std::string full = std::string(prefix) + szDeviceName;
        utf8strlcpy(item->szName, full.c_str(), LSTR);
        add.Add(item);
    }
}

// The first named entry that matches, with its position among the named entries from 1; 0 when
// none does.
template <class Match>
static const LSoundPlayDeviceListItem* FindEntry(const LSoundPlayDeviceList& list, int& position, Match match)
{
    // The returned pointer refers into list, so list has to outlive its use.
    position = 0;
    for (const LSoundPlayDeviceListItem* item = list.pHead; item; item = LSoundPlayDeviceList::NextOf(item)) {
        if (!item->szName[0])
            continue;
        // Counted before match runs, because NamedEntry's test reads this same variable through
        // its reference. Entries without a name take no position.
        position++;
        if (match(*item))
            return item;
    }
    // After a vain search the counter holds the number of named entries, which would look like a
    // hit, so it is set back to 0.
    position = 0;
    return nullptr;
}

// The k-th named entry (from 1), or null.
static const LSoundPlayDeviceListItem* NamedEntry(const LSoundPlayDeviceList& list, int k)
{
    int position = 0;
    // Positions begin at 1, so a k of 0 or below matches nothing and gives null, as does one
    // beyond the last named entry.
    return FindEntry(list, position, [&](const LSoundPlayDeviceListItem&) { return position == k; });
}

int LSoundPlayDevice::GetListDeviceCount()
{
    LSoundPlayDeviceList list;
    // Starts at 1 for the default entry, which is index 0 and not part of the list.
    int count = 1;
    for (const LSoundPlayDeviceListItem* item = list.pHead; item; item = LSoundPlayDeviceList::NextOf(item))
        count++;
    return count;
}

// An index that matches no entry leaves name empty. The buffer must hold LSTR bytes.
void LSoundPlayDevice::GetListDeviceName(int index, char* name)
{
    name[0] = 0;
    if (index == 0) {
        tstrlcpy(name, LSOUNDPLAYDEVICE_DEFAULT_NAME, LSTR);
        return;
    }
    LSoundPlayDeviceList list;
    const LSoundPlayDeviceListItem* item = NamedEntry(list, index);
    if (item)
        tstrlcpy(name, item->szName, LSTR);
}

// The default's name has to match exactly, other names regardless of case. An unknown name also
// gives 0, so a device that has been unplugged turns into the default one. The name must not be
// null.
int LSoundPlayDevice::GetListDeviceIndex(const char* name)
{
    if (strcmp(name, LSOUNDPLAYDEVICE_DEFAULT_NAME) == 0)
        return 0;
    LSoundPlayDeviceList list;
    int position = 0;
    FindEntry(list, position, [&](const LSoundPlayDeviceListItem& e) { return tstricmp(e.szName, name) == 0; });
    return position;
}

static AudioDeviceID GetDefaultOutputDeviceID()
{
    AudioDeviceID id = 0;
    const OSStatus status = System().GetDefaultDevice(kAudioObjectPropertyScopeOutput, id);
    if (status != kAudioHardwareNoError) {
        LAudioLogFailure(status, "LSoundPlayDevice::GetDefaultOutputDeviceID AudioHardwareGetProperty failed");
        return 0;
    }
    return id;
}

// Resolves index 0 to the current default device, with 0 as the answer if that query fails. A
// position that is not in the list gives LSOUNDPLAYDEVICE_INVALID_ID.
AudioDeviceID LSoundPlayDevice::GetListDeviceIDAtIndex(int index)
{
    if (index == 0)
        return GetDefaultOutputDeviceID();
    LSoundPlayDeviceList list;
    const LSoundPlayDeviceListItem* item = NamedEntry(list, index);
    return item ? item->deviceId : LSOUNDPLAYDEVICE_INVALID_ID;
}

int LSoundPlayDevice::GetDeviceIndexById(AudioDeviceID id)
{
    LSoundPlayDeviceList list;
    int position = 0;
    FindEntry(list, position, [&](const LSoundPlayDeviceListItem& e) { return e.deviceId == id; });
    return position;
}

bool LSoundPlayDevice::IsSoundSystemRunning()
{
    return ca::System().IsRunning();
}

uint64_t LSoundPlayDevice::GetSoundSystemTimesLost()
{
    return ca::System().GetTimesLost();
}

void LSoundPlayDevice::WatchSoundSystemPlaybackQueue(const char* deviceName)
{
    ca::System().WatchPlaybackQueue(deviceName ? deviceName : "");
}

int64_t LSoundPlayDevice::GetSoundSystemQueuedAtLossMs()
{
    // The division drops the rest: 2999999 ns count as 2 ms.
    return int64_t(ca::System().GetQueuedAtLossNs() / 1000000);
}

uint64_t LSoundPlayDevice::GetSoundSystemTimesUnanswered()
{
    return ca::System().GetTimesUnanswered();
}

// The same search as FindBuiltInSoundPlayDevice, but a vain one is logged as an error.
bool LSoundPlayDevice::GetBuiltInSoundPlayDevice(char* name)
{
    if (FindBuiltInSoundPlayDevice(name))
        return true;
    LDebug::Log("No built-in output device found", true);
    return false;
}

// Takes the first built-in device in list order. The transport is queried again because the list
// items are filled with just the id and the name. A device whose query fails is passed over, and
// without a match name stays empty.
bool LSoundPlayDevice::FindBuiltInSoundPlayDevice(char* name)
{
    name[0] = 0;
    LSoundPlayDeviceList list;
    for (const LSoundPlayDeviceListItem* item = list.pHead; item; item = LSoundPlayDeviceList::NextOf(item)) {
        uint32_t transport = 0;
        OSStatus status = System().GetTransportType(item->deviceId, kAudioObjectPropertyScopeOutput, transport);
        if (status != kAudioHardwareNoError) {
            char text[5];
            LDebug::Log("AudioObjectGetPropertyData failed err = ", LAudioStatusText(status, text),
                        LAudioStatusIsFault(status));
            continue;
        }
        if (transport == kAudioDeviceTransportTypeBuiltIn) {
            tstrlcpy(name, item->szName, LSTR);
            return true;
        }
    }
    return false;
}

// Pins the object to the device that is the default right now, by its position in the list, so a
// later change of default does not move it. If the default device is not listed, the position is
// 0, which means the default again.
LSoundPlayDevice::LSoundPlayDevice()
{
    AudioDeviceID id = 0;
    OSStatus status = System().GetDefaultDevice(kAudioObjectPropertyScopeOutput, id);
    if (status != kAudioHardwareNoError) {
        LAudioLogFailure(status, "LSoundPlayDevice::LSoundPlayDevice AudioObjectGetPropertyData failed, error = %d",
                         int(status));
        return;
    }
    if (id == 0) {
        LDebug::Log("LSoundPlayDevice::LSoundPlayDevice Invalid device ID", true);
        return;
    }
    index = GetDeviceIndexById(id);
}

LSoundPlayDevice::LSoundPlayDevice(int n) : index(n) {}

LSoundPlayDevice::LSoundPlayDevice(const char* name)
{
    // Null and empty names are caught here, since GetListDeviceIndex hands its argument straight
    // to strcmp.
    index = (name && name[0]) ? GetListDeviceIndex(name) : 0;
}

LSoundPlayDevice LSoundPlayDevice::GetRealDevice() const
{
    if (index != 0)
        return *this;
    // The default constructor finds the position of the current default device. It knows nothing
    // of this object's output sources, so these are copied over.
    LSoundPlayDevice real;
    real.output0Source = output0Source;
    real.output1Source = output1Source;
    return real;
}

// Turns decibels into a linear amplitude, 10^(dB/20), then shifts and scales it so that the range
// ends at 0 and 1. The curve is steep: +121 gives about 0.5, and 0 dB gives only about 0.0000004.
float LSoundPlayDevice::VolumeScalarFromStandard(signed char dB)
{
    // 10^-6.35 and 10^6.35: -127 maps to silence, +127 to full scale.
    double s = (pow(10.0, double(dB) / 20.0) - 4.466835921509635e-7) / 2238721.1385678914;
    return float(s);
}

void LSoundPlayDevice::SetVolumeStandard(const LdB<signed char>& dB) const
{
    AudioDeviceID id = GetListDeviceIDAtIndex(index);
    if (id == LSOUNDPLAYDEVICE_INVALID_ID) {
        LDebug::Log("LSoundPlayDevice::SetVolumeStandard device ID is not valid!", true);
        return;
    }
    AudioHardware& hw = System();
    float scalar = VolumeScalarFromStandard(dB.Get());
    char text[5];
    // Elements 1 and 2 are the left and right channels. Without a volume on the first, the device
    // cannot be controlled this way and an error is logged; a missing second one is taken as
    // normal. A failed write is logged, yet the other channel is still tried.
    for (uint32_t element = 1; element <= 2; element++) {
        if (!hw.HasVolume(id, kAudioObjectPropertyScopeOutput, element)) {
            if (element == 1)
                LDebug::Log("LSoundPlayDevice::SetVolumeStandard property not present.", true);
            else
                LDebug::Log("LSoundPlayDevice::SetVolumeStandard right channel volume property not present.", false);
            return;
        }
        OSStatus status = hw.SetVolumeScalar(id, kAudioObjectPropertyScopeOutput, element, scalar);
        if (status != kAudioHardwareNoError)
            LDebug::Log("LSoundPlayDevice::SetVolumeStandard AudioObjectSetPropertyData failed. err = ",
                        LAudioStatusText(status, text), true);
    }
}

void LSoundPlayDevice::SetMuted(bool muted)
{
    AudioDeviceID id = GetListDeviceIDAtIndex(index);
    if (id == LSOUNDPLAYDEVICE_INVALID_ID) {
        LDebug::Log("LSoundPlayDevice::SetMuted device ID is not valid!", true);
        return;
    }
    // Element 0 addresses the device as a whole, unlike the per-channel elements used for the
    // volume.
    System().SetMute(id, kAudioObjectPropertyScopeOutput, 0, muted);
}

void LSoundPlayDevice::SetAsDefaultOutputDevice()
{
    // Index 0 already means the default device, so there is nothing to change.
    if (index == 0)
        return;
    AudioDeviceID id = GetListDeviceIDAtIndex(index);
    if (id == 0)
        return;
    const OSStatus status = System().SetDefaultDevice(kAudioObjectPropertyScopeOutput, id);
    if (status != kAudioHardwareNoError)
        LAudioLogFailure(status, "LSoundPlayDevice::SetDefaultOutputDevice AudioHardwareSetProperty failed");
}

// Counts one label per channel in the preferred layout, so 6 labels mean 6 channels. When the
// layout cannot be read, stereo is assumed.
uint8_t LSoundPlayDevice::GetNumOutputChannels() const
{
    AudioDeviceID id = GetListDeviceIDAtIndex(index);
    std::vector<uint32_t> labels;
    OSStatus status = System().GetPreferredChannelLayout(id, kAudioObjectPropertyScopeOutput, labels);
    if (status != kAudioHardwareNoError) {
        char text[5];
        LDebug::Log("LSoundPlayDevice::GetNumOutputChannels AudioDeviceGetProperty "
                    "kAudioDevicePropertyPreferredChannelLayout failed when getting size of layout err = ",
                    LAudioStatusText(status, text), true);
        return 2;
    }
    return uint8_t(labels.size());
}

// Saves the name, because an index may point to another device once the list changes. Reading the
// setting back checks that the name leads to the same device; an index without an entry gives an
// empty name, which reads back as index 0.
void LSettingSetSoundPlayDevice(const char* szSection, const char* szItem, const LSoundPlayDevice& spd)
{
    char name[LSTR];
    LSoundPlayDevice::GetListDeviceName(spd.index, name);
    LUserSettingSetString(szSection, szItem, name);
    LSoundPlayDevice spdTest = LSettingGetSoundPlayDevice(szSection, szItem);
    LASSERTFUNC(spdTest == spd);
}

LSoundPlayDevice LSettingGetSoundPlayDevice(const char* szSection, const char* szItem)
{
    char name[LSTR];
    LUserSettingGetString(szSection, szItem, "", name);
    // A setting that still holds the old default name is mapped to the current one, which the
    // constructor recognizes as index 0.
    if (strcmp(name, LSOUNDPLAYDEVICE_OLD_DEFAULT_NAME) == 0)
        tstrlcpy(name, LSOUNDPLAYDEVICE_DEFAULT_NAME, LSTR);
    return LSoundPlayDevice(name);
}
