/*
 * Sleeps through the kernel layer for callers that are never stopped.
 */
#include "lprocessinterface.h"

#include "platform/kernel/kernlib.h"

namespace kvad {

bool LProcessInterfaceVoid::ProcessWait(unsigned int ms)
{
    kern::IOSleep(ms);
    return false;
}

} // namespace kvad
