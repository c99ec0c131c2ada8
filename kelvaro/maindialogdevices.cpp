// The main window's play-through and microphone device lists: filling them, applying a choice to
// the engine and rebuilding both when audio devices come or go.
//
// The play-through list holds the named output devices in the system's order, without our own
// virtual device (playing the capture back into it would record it again) and without a default
// entry, so its positions are not list indices: a position is turned into a device by walking the
// devices again the same way.

#include <cstdio>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/llog.h"
#include "kitbase/mac/lsoundplaydevice.h"
#include "kitbase/mac/lsoundrecorddevice.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/mac/lvadload.h"
#include "maindialog.h"

namespace {

// An output device the play-through list offers.
bool IsOfferedPlayDevice(const LSoundPlayDeviceListItem& item)
{
    return item.szName[0] && strcmp(item.szName, LVAD_DEVICE_NAME) != 0;
}

// The microphone list filled with the input devices, the stored one selected.
void FillRecordDeviceList(LWindow& window)
{
    LSoundRecordDeviceInit(window, kMainRecordDeviceList,
                           LSettingGetSoundRecordDevice(CTENGINE_SETTINGS, "SoundInDevice"));
}

} // namespace

void MainDialog::FillPlayDeviceList(int id)
{
    PDLClear(id);
    LSoundPlayDeviceList list;
    for (const LSoundPlayDeviceListItem* item = list.pHead; item; item = LSoundPlayDeviceList::NextOf(item))
        if (IsOfferedPlayDevice(*item))
            PDLAddString(id, item->szName);
}

bool MainDialog::SelectPlayerDeviceEntry()
{
    const int index = engine.GetPlayThroughDevice().index;
    if (index == 0)
        return SelectDefaultOutputEntry();
    if (index < 0 || index >= LSoundPlayDevice::GetListDeviceCount())
        return false;
    char name[LSTR];
    LSoundPlayDevice::GetListDeviceName(index, name);
    if (PDLFindString(kMainPlayDeviceList, name) < 0)
        return false;
    PDLSetCurSel(kMainPlayDeviceList, name);
    return true;
}

bool MainDialog::SelectDefaultOutputEntry()
{
    const AudioDeviceID id = LSoundPlayDevice::GetListDeviceIDAtIndex(0);
    LSoundPlayDeviceList list;
    for (const LSoundPlayDeviceListItem* item = list.pHead; item; item = LSoundPlayDeviceList::NextOf(item))
        if (IsOfferedPlayDevice(*item) && item->deviceId == id && PDLFindString(kMainPlayDeviceList, item->szName) >= 0) {
            PDLSetCurSel(kMainPlayDeviceList, item->szName);
            return true;
        }
    return false;
}

void MainDialog::CmUpdatePlayDevice()
{
    // The person chose: nothing waits any more.
    szPlayChoiceAwaited[0] = 0;
    ApplyPlayDeviceEntry(true);
}

void MainDialog::AwaitPlayChoice()
{
    if (szPlayChoiceAwaited[0])
        return;
    char stored[LSTR] = "";
    LUserSettingGetString(CTENGINE_SETTINGS, "PlayThroughDevice", "", stored);
    // Nothing stored, or the default entry: nothing particular to wait for.
    if (!stored[0] || strcmp(stored, LSOUNDPLAYDEVICE_DEFAULT_NAME) == 0 ||
        strcmp(stored, LSOUNDPLAYDEVICE_OLD_DEFAULT_NAME) == 0)
        return;
    LDebug::Log("MainDialog::AwaitPlayChoice the sound server is away or came back: the play-through waits for ",
                stored, false);
    snprintf(szPlayChoiceAwaited, sizeof szPlayChoiceAwaited, "%s", stored);
}

void MainDialog::ApplyPlayDeviceEntry(bool remember)
{
    const int position = PDLGetCurSel(kMainPlayDeviceList);
    LSoundPlayDevice device;
    LSoundPlayDeviceList list;
    int count = 0;
    for (const LSoundPlayDeviceListItem* item = list.pHead; item; item = LSoundPlayDeviceList::NextOf(item)) {
        if (!IsOfferedPlayDevice(*item))
            continue;
        if (count++ == position) {
            device = LSoundPlayDevice(LSoundPlayDevice::GetDeviceIndexById(item->deviceId));
            break;
        }
    }
    // The engine may refuse the device or keep its own: the list shows what it really uses.
    engine.SetPlayThroughDevice(device, remember);
    char name[LSTR];
    LSoundPlayDevice::GetListDeviceName(engine.GetPlayThroughDevice().index, name);
    PDLSetCurSel(kMainPlayDeviceList, name);
}

void MainDialog::CmUpdateRecordDevice()
{
    char text[LSTR];
    PDLGetText(kMainRecordDeviceList, text);
    LDebug::Log("void MainDialog::CmUpdateRecordDevice()", text, false);
    LSoundRecordDevice device(text, 0);
    LTRACEF("LSoundRecordDevice::LSoundRecordDevice 2 left: %d, right: %d", int(device.left), int(device.right));
    engine.SetRecordDevice(device);
}

void MainDialog::InitDeviceLists()
{
    // Started without a sound server: the stored choice waits for its device.
    uPlayListServerLosses = LSoundPlayDevice::GetSoundSystemTimesLost();
    if (!LSoundPlayDevice::IsSoundSystemRunning())
        AwaitPlayChoice();
    FillPlayDeviceList(kMainPlayDeviceList);
    PDLSetCurSel(kMainPlayDeviceList, 0);
    // A player on a device the list offers keeps it. One on none (nothing stored), on a device
    // that is gone or on the default entry (the virtual device once the engine connects) is
    // given the device that is the default output now, before the engine takes the default over:
    // where the user listens. When the list does not offer that one, the first entry.
    if (engine.GetPlayThroughDevice().index <= 0 || !SelectPlayerDeviceEntry()) {
        SelectDefaultOutputEntry();
        ApplyPlayDeviceEntry(!szPlayChoiceAwaited[0]);
    }
    FillRecordDeviceList(*this);
    TellSoundServerUnanswered();
}

void MainDialog::TellSoundServerUnanswered()
{
    const uint64_t unanswered = LSoundPlayDevice::GetSoundSystemTimesUnanswered();
    if (unanswered == uSoundServerUnansweredTold)
        return;
    uSoundServerUnansweredTold = unanswered;
    LOG("El servidor de sonido no responde.");
}

void MainDialog::CmAudioDeviceChanged()
{
    // Devices leave when the server stops answering: the lists below find none.
    TellSoundServerUnanswered();

    // Devices that left with their sound server (it went away, or went and came back since the
    // last look) have not been unplugged: the choice waits for its device to be listed again.
    const uint64_t losses = LSoundPlayDevice::GetSoundSystemTimesLost();
    if (losses != uPlayListServerLosses || !LSoundPlayDevice::IsSoundSystemRunning())
        AwaitPlayChoice();
    uPlayListServerLosses = losses;

    // The device in use, as the list showed it: a device coming or going before it in the
    // system's order moves its list index, so the player's index alone may name another device.
    char inUse[LSTR];
    PDLGetText(kMainPlayDeviceList, inUse);

    FillPlayDeviceList(kMainPlayDeviceList);
    PDLSetCurSel(kMainPlayDeviceList, 0);
    if (szPlayChoiceAwaited[0] && PDLFindString(kMainPlayDeviceList, szPlayChoiceAwaited) >= 0) {
        LDebug::Log("MainDialog::CmAudioDeviceChanged the play-through's device chosen is listed again: ",
                    szPlayChoiceAwaited, false);
        PDLSetCurSel(kMainPlayDeviceList, szPlayChoiceAwaited);
        szPlayChoiceAwaited[0] = 0;
    } else if (inUse[0] && PDLFindString(kMainPlayDeviceList, inUse) >= 0) {
        PDLSetCurSel(kMainPlayDeviceList, inUse);
    } else {
        SelectPlayerDeviceEntry();
    }
    // While the choice waits and nothing else is listed yet (a returning server lists the virtual
    // device first), the player keeps what it has: there is nothing to stand in for it.
    if (!szPlayChoiceAwaited[0] || PDLGetCount(kMainPlayDeviceList) > 0)
        ApplyPlayDeviceEntry(!szPlayChoiceAwaited[0]);

    FillRecordDeviceList(*this);
    CmUpdateRecordDevice();
}
