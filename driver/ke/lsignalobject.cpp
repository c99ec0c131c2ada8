/*
 * Passes each call on to one kernel semaphore, which holds both the flag and the waiting threads.
 */
#include "lsignalobject.h"

#include "platform/kernel/kernthread.h"

namespace kvad {

LSignalObject::LSignalObject() : semaphore(kern::semaphore_create(0)) {}

LSignalObject::~LSignalObject()
{
    kern::semaphore_destroy(semaphore);
}

void LSignalObject::Set(bool flag)
{
    // The flag changes before the wake-up, so a thread woken by it finds the new value.
    kern::semaphore_set_flag(semaphore, flag);
    kern::semaphore_signal_all(semaphore);
}

bool LSignalObject::IsSet() const
{
    return kern::semaphore_flag(semaphore);
}

bool LSignalObject::WaitSignal(unsigned int ms)
{
    return kern::semaphore_wait_ms(semaphore, ms);
}

bool LSignalObject::WaitSet(unsigned int ms)
{
    return kern::semaphore_wait_flag_ms(semaphore, ms);
}

} // namespace kvad
