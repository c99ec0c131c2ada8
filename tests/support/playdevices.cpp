/*
 * Looks up play devices by a case-sensitive part of their listed name.
 */
#include "support/playdevices.h"

#include <cstring>

#include "kitbase/gen/ltypes.h"
#include "kitbase/mac/lsoundplaydevice.h"

int PlayDeviceEntry(const char* text, int from)
{
    for (int i = from; i < LSoundPlayDevice::GetListDeviceCount(); i++)
        if (strstr(PlayDeviceName(i).c_str(), text))
            return i;
    return -1;
}

std::string PlayDeviceName(int entry)
{
    // Starts empty, so the name is empty if nothing is written.
    char name[LSTR] = "";
    LSoundPlayDevice::GetListDeviceName(entry, name);
    return name;
}
