/*
 * Finds Core Audio input devices, their channels and sample rates, and turns stored settings into
 * a recording device. A device is held by its index, the position among the named entries of a
 * freshly made list. Nothing here caches that list: each lookup by index, name or id asks the
 * system again, and an index can mean another device after hardware is plugged in or removed. The
 * sample rate methods first turn the stored index back into a system id. The volume table is the
 * state shared between objects, and it has its own lock.
 */
#include "kitbase/mac/lsoundrecorddevice.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kitbase/gen/lcharsets.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/mac/lsoundplaydevice.h"
#include "kitbase/mac/lusersettings.h"

using namespace ca;

// Keyed by device name and left channel. _GetVolume reads it while holding mtxVolumeEntries, so
// code that changes it must hold the same lock.
LList<LSoundRecordDeviceVolumeEntry> LSoundRecordDevice::volumeEntries;
LLockObject LSoundRecordDevice::mtxVolumeEntries;

// The explanation that follows a failed status in the trace.
static const char* StatusExplanation(OSStatus status)
{
    return status == kAudioHardwareUnknownPropertyError ? "\"Unknown property for this device\"" : "\"Unknown error\"";
}

// Refills the list with the devices that have an input stream. A failed device, name or stream
// query ends the listing and returns 0, while a failed transport query only costs the entry its
// display prefix. Entries without a name are listed too; FindEntry is what leaves them out of the
// numbering.
size_t LSoundRecordDevice::GetSoundRecordDeviceList(LSoundRecordDeviceList& list)
{
    list.Clear();
    AudioHardware& hw = System();
    std::vector<AudioDeviceID> devices;
    OSStatus status = hw.GetDevices(devices);
    if (status != kAudioHardwareNoError) {
        LAudioLogFailure(status, "AudioObjectGetPropertyDataSize kAudioHardwarePropertyDevices FAILED error=%d, %s",
                         int(status), StatusExplanation(status));
        return 0;
    }
    // Declared outside the loop so that one set of counters serves the whole listing.
    LAudioTransportCounters counters;
    LListAddIterator<LSoundRecordDeviceListItem> add(list);
    for (AudioDeviceID device : devices) {
        std::string name;
        status = hw.GetDeviceName(device, kAudioObjectPropertyScopeInput, name);
        if (status != kAudioHardwareNoError) {
            LAudioLogFailure(status, "AudioObjectGetPropertyData kAudioDevicePropertyDeviceName FAILED error=%d, %s",
                             int(status), StatusExplanation(status));
            return 0;
        }
        uint32_t streams = 0;
        status = hw.GetStreamCount(device, kAudioObjectPropertyScopeInput, streams);
        if (status != kAudioHardwareNoError) {
            LAudioLogFailure(status, " AudioObjectGetPropertyDataSize kAudioDevicePropertyStreams FAILED error=%d, %s",
                             int(status), StatusExplanation(status));
            return 0;
        }
        // An AudioObjectID takes 4 bytes, so a device with 0 input streams, such as plain
        // speakers, is skipped, while 1 stream gives 4 and passes.
        if (streams * sizeof(AudioObjectID) < 4)
            continue;
        // Allocated after the last early return, so a failed query cannot leave behind an entry
        // that belongs to no list.
        LSoundRecordDeviceListItem* item = new LSoundRecordDeviceListItem;
        item->id = device;
        utf8strlcpy(item->szName, name.c_str(), LSTR);
        // Stays empty when the transport query fails, and the display name is then just the device
        // name.
        char prefix[LSTR] = "";
        uint32_t transport = 0;
        status = hw.GetTransportType(device, kAudioObjectPropertyScopeInput, transport);
        if (status != kAudioHardwareNoError)
            LDEBUGF("AudioObjectGetPropertyData kAudioDevicePropertyTransportType FAILED error=%d, %s", int(status),
                    StatusExplanation(status));
        else
            LAudioTransportPrefix(transport, counters, prefix);
        std::string display = std::string(prefix) + item->szName;
        utf8strlcpy(item->szDisplayName, display.c_str(), LSTR);
        add.Add(item);
    }
    return devices.size();
}

size_t LSoundRecordDevice::GetListDeviceCount()
{
    LSoundRecordDeviceList list;
    return GetSoundRecordDeviceList(list);
}

// The first named entry that matches, with its position among the named entries from 0; null
// when none does.
template <class Match>
static const LSoundRecordDeviceListItem* FindEntry(const LSoundRecordDeviceList& list, int& position, Match match)
{
    // Counts named entries only, because this is the index callers store: with A, a nameless entry
    // and B in the list, B has position 1, not 2. Match is not called for a nameless entry.
    position = 0;
    for (const LSoundRecordDeviceListItem* item = list.pHead; item; item = LSoundRecordDeviceList::NextOf(item)) {
        if (!item->szName[0])
            continue;
        if (match(*item))
            return item;
        position++;
    }
    // FindDeviceById passes its caller's index as position, so this line is what sets that index
    // to -1 when the id is not listed.
    position = -1;
    return nullptr;
}

// The named entry at a position from 0, or null.
static const LSoundRecordDeviceListItem* EntryAt(const LSoundRecordDeviceList& list, int index)
{
    // The lambda refers to this same variable while FindEntry counts in it, so the test compares
    // the running position with index. For index 1 the first named entry is refused at 0 and the
    // second is taken at 1. A negative index matches nothing.
    int position = 0;
    return FindEntry(list, position, [&](const LSoundRecordDeviceListItem&) { return position == index; });
}

// Leaves name empty when no entry has the index. The buffer must hold LSTR characters, as for the
// other lookups that fill in a name.
void LSoundRecordDevice::GetListDeviceName(int index, char* name)
{
    name[0] = 0;
    LSoundRecordDeviceList list;
    GetSoundRecordDeviceList(list);
    const LSoundRecordDeviceListItem* item = EntryAt(list, index);
    if (item)
        tstrlcpy(name, item->szName, LSTR);
}

// On failure name is empty but id keeps the caller's value, which is why callers such as
// GetSampleRate set it to 0 beforehand.
bool LSoundRecordDevice::FindDeviceByIndex(int index, UInt32& id, char* name)
{
    name[0] = 0;
    // An object without a device stores -1, so this case is answered before the system is asked
    // for anything.
    if (index == -1) {
        LDebug::Log("LSoundRecordDevice::FindDeviceByIndex no device has index -1", false);
        return false;
    }
    LSoundRecordDeviceList list;
    GetSoundRecordDeviceList(list);
    const LSoundRecordDeviceListItem* item = EntryAt(list, index);
    if (!item) {
        // With the sound server away no device is listed: ordinary trouble, not a fault.
        LDebug::Log("LSoundRecordDevice::FindDeviceByIndex FAILED!  deviceIndex = ", index, System().IsRunning());
        return false;
    }
    id = item->id;
    tstrlcpy(name, item->szName, LSTR);
    return true;
}

// Accepts the plain name or the prefixed display name. When two devices share a name, the first
// one listed wins. On failure index and id are left as they were.
bool LSoundRecordDevice::FindDeviceByName(const char* name, int& index, UInt32& id)
{
    LSoundRecordDeviceList list;
    GetSoundRecordDeviceList(list);
    int position = 0;
    const LSoundRecordDeviceListItem* item = FindEntry(list, position, [&](const LSoundRecordDeviceListItem& e) {
        return strcmp(e.szName, name) == 0 || strcmp(e.szDisplayName, name) == 0;
    });
    if (!item) {
        LDebug::Log("LSoundRecordDevice::FindDeviceByName FAILED, returning false", false);
        return false;
    }
    index = position;
    id = item->id;
    return true;
}

// An id is found only if its device made it into the list with a name, so a device without input
// streams fails here even though the system knows it. Index is then -1 and name is empty.
bool LSoundRecordDevice::FindDeviceById(UInt32 id, int& index, char* name)
{
    LSoundRecordDeviceList list;
    GetSoundRecordDeviceList(list);
    const LSoundRecordDeviceListItem* item =
        FindEntry(list, index, [&](const LSoundRecordDeviceListItem& e) { return e.id == id; });
    if (!item) {
        name[0] = 0;
        LDebug::Log("LSoundRecordDevice::FindDeviceById FAILED! deviceId = ", (unsigned int)id, true);
        return false;
    }
    tstrlcpy(name, item->szName, LSTR);
    return true;
}

// Gets the id of the default input, then looks for its place in the list. It returns false with
// index -1 and an empty name when the query fails, when there is no default, and when the default
// is not among the named entries.
bool LSoundRecordDevice::GetDefaultSoundRecordDevice(int& index, char* name)
{
    index = -1;
    name[0] = 0;
    AudioDeviceID id = 0;
    OSStatus status = System().GetDefaultDevice(kAudioObjectPropertyScopeInput, id);
    if (status == kAudioHardwareNoError && id == kAudioObjectUnknown) {
        // A computer without a microphone has no default input: nothing is wrong.
        LTRACEF("AudioObjectGetPropertyData kAudioHardwarePropertyDefaultInputDevice: no default input device");
        return false;
    }
    if (status != kAudioHardwareNoError) {
        LAudioLogFailure(status,
                         "AudioObjectGetPropertyData kAudioHardwarePropertyDefaultInputDevice FAILED status=%d, %s",
                         int(status), StatusExplanation(status));
        return false;
    }
    return FindDeviceById(id, index, name);
}

// Makes one entry per input channel by walking the channel count of each stream buffer, and
// returns the total. The id of an entry is the channel's position from 0 within its own buffer. A
// failed query gives an empty list and 0.
chancount_t LSoundRecordDevice::GetSoundRecordDeviceChannelsById(UInt32 id, LSoundRecordDeviceChannelList& list)
{
    list.Clear();
    AudioHardware& hw = System();
    std::vector<uint32_t> buffers;
    OSStatus status = hw.GetStreamConfiguration(id, kAudioObjectPropertyScopeInput, buffers);
    if (status != kAudioHardwareNoError) {
        LDEBUGF("AudioObjectGetPropertyData kAudioDevicePropertyStreamConfiguration FAILED error=%d, %s", int(status),
                StatusExplanation(status));
        return 0;
    }
    LListAddIterator<LSoundRecordDeviceListItem> add(list);
    unsigned count = 0;
    for (uint32_t channels : buffers) {
        for (uint32_t k = 0; k < channels; k++) {
            LSoundRecordDeviceListItem* item = new LSoundRecordDeviceListItem;
            item->id = k;
            std::string element;
            // Core Audio numbers channel elements from 1, element 0 being the device as a whole,
            // hence k + 1. An empty name is treated like a missing one, so the fallback text is
            // used for both.
            bool named = hw.GetElementName(id, kAudioObjectPropertyScopeInput, k + 1, element) == kAudioHardwareNoError &&
                         !element.empty();
            char elementName[256];
            if (named)
                utf8strlcpy(elementName, element.c_str(), sizeof elementName);
            // The number is added only when the buffer has several channels: a single channel
            // named Mic stays Mic, while the second of two becomes Mic (Canal 2). Without a name
            // these read Predeterminado and Canal 2.
            if (named && channels == 1)
                tstrlcpy(item->szName, elementName, LSTR);
            else if (named)
                utf8strlcpy(item->szName, (std::string(elementName) + " (Canal " + std::to_string(k + 1) + ")").c_str(),
                            LSTR);
            else if (channels == 1)
                tstrlcpy(item->szName, "Predeterminado", LSTR);
            else
                snprintf(item->szName, LSTR, "Canal %d", int(k + 1));
            add.Add(item);
            count++;
        }
    }
    return chancount_t(count);
}

// Returns 0 both for an index that is not listed and for a device whose channels cannot be read.
chancount_t LSoundRecordDevice::GetListChannelCount(int index)
{
    UInt32 id = 0;
    char name[LSTR];
    if (!FindDeviceByIndex(index, id, name))
        return 0;
    LSoundRecordDeviceChannelList channels;
    return GetSoundRecordDeviceChannelsById(id, channels);
}

// Takes the default input with channels 0 and 1, or channel 0 on both sides when it has only one.
// Without a default, index becomes -1 and the test of found spares a channel query that could not
// succeed.
LSoundRecordDevice::LSoundRecordDevice()
{
    char name[LSTR];
    int found = -1;
    GetDefaultSoundRecordDevice(found, name);
    index = found;
    left = 0;
    right = (found >= 0 && GetListChannelCount(found) > 1) ? 1 : 0;
}

// A null, empty or unlisted name returns before index, left or right is assigned here, so they
// keep their initial values. LSettingGetSoundRecordDevice checks index afterwards.
LSoundRecordDevice::LSoundRecordDevice(const char* name, int channel)
{
    int found = -1;
    UInt32 id = 0;
    if (!name || !name[0])
        return;
    if (!FindDeviceByName(name, found, id)) {
        LTRACEF("LSoundRecordDevice::LSoundRecordDevice device not found! szDeviceName=\"%s\"", name);
        return;
    }
    index = found;
    LSoundRecordDeviceChannelList channels;
    GetSoundRecordDeviceChannelsById(id, channels);
    int named = 0;
    int total = 0;
    for (const LSoundRecordDeviceListItem* item = channels.pHead; item; item = LSoundRecordDeviceChannelList::NextOf(item)) {
        total++;
        if (!item->szName[0])
            continue;
        // The channel argument counts named channels from 0, and left is assigned only if that
        // channel exists: asking for 3 on a device with two channels changes nothing.
        if (named++ == channel)
            left = channel;
    }
    // A pair is formed only from the first channel: on a device with two channels, left 0 gives
    // right 1 and left 1 gives right 0.
    right = (left == 0 && total > 1) ? 1 : 0;
}

bool LSoundRecordDevice::GetDeviceId(UInt32& id) const
{
    char name[LSTR];
    return FindDeviceByIndex(index, id, name);
}

// A result of 0 means the rate could not be read, and GetSupportedSampleRate relies on that. If
// the index is not listed, id stays 0, the value of kAudioObjectUnknown, and goes to the query as
// it is.
samplerate_t LSoundRecordDevice::GetSampleRate() const
{
    UInt32 id = 0;
    GetDeviceId(id);
    double rate = 0;
    OSStatus status = System().GetNominalSampleRate(id, kAudioObjectPropertyScopeInput, rate);
    if (status != kAudioHardwareNoError) {
        // A sound server that is away is ordinary trouble.
        if (status == kAudioHardwareNotRunningError)
            LTRACEF("AudioObjectGetPropertyData kAudioDevicePropertyNominalSampleRate failed err=%d", int(status));
        else
            LDEBUGF("AudioObjectGetPropertyData kAudioDevicePropertyNominalSampleRate failed err=%d", int(status));
        return 0;
    }
    return samplerate_t(rate);
}

// Callers must use the result, which is the rate the device reports and may differ from the wanted
// one. If the rate is not settable, or that cannot be determined, the rate read at the start is
// returned; after an attempt to set it, the device is asked again.
samplerate_t LSoundRecordDevice::SetSampleRate(samplerate_t rate)
{
    samplerate_t current = GetSampleRate();
    if (rate == current) {
        LDebug::Log("Preferred samplerate is already set", false);
        return rate;
    }
    UInt32 id = 0;
    GetDeviceId(id);
    AudioHardware& hw = System();
    bool settable = false;
    OSStatus status = hw.IsNominalSampleRateSettable(id, kAudioObjectPropertyScopeInput, settable);
    if (status != kAudioHardwareNoError) {
        // A sound server that is away is ordinary trouble.
        if (status == kAudioHardwareNotRunningError)
            LTRACEF("AudioObjectIsPropertySettable kAudioDevicePropertyNominalSampleRate failed err=%d", int(status));
        else
            LDEBUGF("AudioObjectIsPropertySettable kAudioDevicePropertyNominalSampleRate failed err=%d", int(status));
        return current;
    }
    if (!settable) {
        LDebug::Log("Property kAudioDevicePropertyNominalSampleRate is not writable", false);
        return current;
    }
    status = hw.SetNominalSampleRate(id, kAudioObjectPropertyScopeInput, double(rate));
    if (status != kAudioHardwareNoError) {
        LDEBUGF("AudioObjectSetPropertyData kAudioDevicePropertyNominalSampleRate failed err=%d", int(status));
        // The device keeps the rate it had: the caller must not take the wanted one as in force.
        return GetSampleRate();
    }
    return GetSampleRate();
}

static bool IsKnownSampleRate(samplerate_t rate)
{
    static const samplerate_t known[] = {6000,  8000,  11025, 16000, 22050,  32000, 44100,
                                         48000, 64000, 88200, 96000, 176400, 192000};
    for (samplerate_t k : known)
        if (k == rate)
            return true;
    return false;
}

// Only picks a rate and does not set it. If the current rate cannot be read, wanted comes back
// unchanged; if the ranges cannot be read, the current rate is the answer.
samplerate_t LSoundRecordDevice::GetSupportedSampleRate(samplerate_t wanted) const
{
    samplerate_t current = GetSampleRate();
    if (current == 0)
        return wanted;
    UInt32 id = 0;
    GetDeviceId(id);
    std::vector<AudioValueRange> ranges;
    if (System().GetAvailableNominalSampleRates(id, kAudioObjectPropertyScopeInput, ranges) != kAudioHardwareNoError) {
        LDebug::Log("Unable to determine the supported samplerates", true);
        return current;
    }
    samplerate_t chosen = 0;
    // Takes the first range, in the order reported, whose minimum reaches wanted. With minimums of
    // 44100, 48000 and 96000, a wanted 46000 gives 48000, while 192000 matches none and gets the
    // last minimum, 96000, from the fallback below.
    for (const AudioValueRange& range : ranges)
        if (samplerate_t(range.mMinimum) >= wanted) {
            chosen = samplerate_t(range.mMinimum);
            break;
        }
    // Calling back() on an empty vector is undefined, so an empty answer leaves chosen at 0 for
    // the next check to catch.
    if (chosen == 0 && !ranges.empty())
        chosen = samplerate_t(ranges.back().mMinimum);
    if (chosen == 0) {
        LDebug::Log("Error getting supported samplerates, returning current rate", true);
        return current;
    }
    // A rate outside the table is only logged; it is still returned.
    if (!IsKnownSampleRate(chosen))
        LDebug::Log("Unsupported samplerate returned ", chosen, true);
    return chosen;
}

// Entries are matched by name and left channel, not by index, so they still fit after the list
// changes its order. A device without an entry gets 0 dB.
LdB<signed char> LSoundRecordDevice::_GetVolume(const LSoundRecordDevice& device)
{
    {
        // Nothing fills the table as a rule: spare the device lookup then.
        LLockObjectScope hold(mtxVolumeEntries);
        if (!volumeEntries.pHead)
            return LdB<signed char>(0);
    }
    char name[LSTR];
    // Runs with the lock released, because it makes the system list all devices. The table may
    // change meanwhile, so the search below takes the lock again and starts from pHead.
    GetListDeviceName(device.index, name);
    LLockObjectScope hold(mtxVolumeEntries);
    for (const LSoundRecordDeviceVolumeEntry* e = volumeEntries.pHead; e; e = LList<LSoundRecordDeviceVolumeEntry>::NextOf(e))
        if (strcmp(e->szName, name) == 0 && e->channel == device.left)
            return e->dB;
    return LdB<signed char>(0);
}

// Reads the device name from szItem and the channel from szItem with Channel appended: for an item
// called Input, the channel comes from InputChannel. The name of the system's default input is
// handed over as the default value.
LSoundRecordDevice LSettingGetSoundRecordDevice(const char* szSection, const char* szItem)
{
    char defaultName[LSTR];
    int defaultIndex = -1;
    LSoundRecordDevice::GetDefaultSoundRecordDevice(defaultIndex, defaultName);
    char name[LSTR];
    LUserSettingGetString(szSection, szItem, defaultName, name);
    char channelItem[LSTR];
    snprintf(channelItem, sizeof channelItem, "%sChannel", szItem);
    char channelText[LSTR];
    LUserSettingGetString(szSection, channelItem, "", channelText);
    // Text without digits makes strtol return 0, which selects the first channel.
    int channel = int(strtol(channelText, nullptr, 10));
    LSoundRecordDevice device(name, channel);
    if (device.index < 0 || size_t(device.index) >= LSoundRecordDevice::GetListDeviceCount()) {
        // No device at all (no microphone, or no sound server, which the window tells) is no fault.
        char line[2 * LSTR];
        snprintf(line, sizeof line, "Device '%s' is invalid. Using default device", name);
        LDebug::Log(line, name[0] && LSoundPlayDevice::IsSoundSystemRunning());
        // This device can itself have index -1 when the computer has no usable input, so callers
        // still have to check it.
        return LSoundRecordDevice();
    }
    return device;
}
