#pragma once
// Output devices: the list of the system's output devices with their transport prefixes, the
// record that names one of them by its position in that list (0 = whatever the system's default
// output is at the moment of use), and the settings that store a device by its list name.
// Every query builds a fresh list; an index means something only against the list of the moment.

#include <cstdint>

#include "kitbase/gen/llist.h"
#include "kitbase/gen/ltypes.h"
#include "kitbase/snd/ldb.h"
#include "platform/coreaudio/audiohardware.h"

typedef ca::AudioDeviceID AudioDeviceID;

// The first entry of every output list.
#define LSOUNDPLAYDEVICE_DEFAULT_NAME "Reproductor predeterminado"
// The default entry's name as earlier versions stored it.
#define LSOUNDPLAYDEVICE_OLD_DEFAULT_NAME "[Salida predeterminada sonido]"
// The device id of an index past the end of the list; never a valid device.
#define LSOUNDPLAYDEVICE_INVALID_ID 0xFFFFFFFFu

class LSoundPlayDeviceListItem : public LListable {
public:
    AudioDeviceID deviceId = 0;
    // Transport prefix + the device's own name.
    char szName[LSTR] = {};
};

class LSoundPlayDeviceList : public LList<LSoundPlayDeviceListItem> {
public:
    LSoundPlayDeviceList();
};

class LSoundPlayDevice {
public:
    // 0: the default entry; 1..N: the N-th named entry of the list.
    int32_t index = 0;
    // The played sound's channel for each of the device's first two outputs (0/0: left/right).
    int32_t output0Source = 0;
    int32_t output1Source = 0;

    // The entry of the system's default output now.
    LSoundPlayDevice();
    explicit LSoundPlayDevice(int n);
    explicit LSoundPlayDevice(const char* name);
    LSoundPlayDevice(const LSoundPlayDevice&) = default;
    LSoundPlayDevice& operator=(const LSoundPlayDevice&) = default;

    bool operator==(const LSoundPlayDevice& other) const
    {
        return index == other.index && output0Source == other.output0Source && output1Source == other.output1Source;
    }

    static int GetListDeviceCount();
    static void GetListDeviceName(int index, char* name);
    static int GetListDeviceIndex(const char* name);
    static AudioDeviceID GetListDeviceIDAtIndex(int index);
    static int GetDeviceIndexById(AudioDeviceID id);
    static bool GetBuiltInSoundPlayDevice(char* name);
    // The same for a caller that has another choice when there is none: no error line then.
    static bool FindBuiltInSoundPlayDevice(char* name);
    // Whether the sound system answers now, and how many times it went away so far.
    static bool IsSoundSystemRunning();
    static uint64_t GetSoundSystemTimesLost();
    // How many times the sound system was there but did not answer in time.
    static uint64_t GetSoundSystemTimesUnanswered();
    // While watched (a device's list name without its transport prefix; null or empty: no
    // longer), the sound system keeps an eye on how much sound the other programs playing into
    // that device have handed it and it has not played yet, without making the caller wait; the
    // figure as it was when the sound system last went away, in ms (0: unknown).
    static void WatchSoundSystemPlaybackQueue(const char* deviceName);
    static int64_t GetSoundSystemQueuedAtLossMs();

    // The default entry replaced by the entry of the current default output.
    LSoundPlayDevice GetRealDevice() const;
    void SetVolumeStandard(const LdB<signed char>& dB) const;
    void SetMuted(bool muted);
    void SetAsDefaultOutputDevice();
    uint8_t GetNumOutputChannels() const;

    // The volume scalar (0..1) of a standard decibel value (-127..127).
    static float VolumeScalarFromStandard(signed char dB);
};

void LSettingSetSoundPlayDevice(const char* szSection, const char* szItem, const LSoundPlayDevice& spd);
LSoundPlayDevice LSettingGetSoundPlayDevice(const char* szSection, const char* szItem);

// A status as the system's four characters, for traces: the first one is a blank when any of
// the four bytes is 0. out holds at least 5 bytes.
const char* LAudioStatusText(ca::OSStatus status, char* out);
// Whether a failed call of the sound system is a fault of the program. A sound server that is not
// running, has gone or does not answer is ordinary trouble: the main window tells the person once,
// and the failed calls write plain trace lines.
bool LAudioStatusIsFault(ca::OSStatus status);
// Writes the line (printf format) as an error line only when the status is a fault.
void LAudioLogFailure(ca::OSStatus status, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The transport prefix of a device ("[USB 0] "), counting per transport; empty for transports
// without one. counters holds one counter per prefixed transport.
struct LAudioTransportCounters {
    int fireWire = 0;
    int bluetooth = 0;
    int pci = 0;
    int usb = 0;
};
void LAudioTransportPrefix(uint32_t transport, LAudioTransportCounters& counters, char* prefix);
