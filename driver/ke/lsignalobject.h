#pragma once
// A timed signal: a semaphore and a flag kept under the semaphore's own lock.

namespace kern {
struct Semaphore;
}

namespace kvad {

class LSignalObject {
public:
    LSignalObject();
    ~LSignalObject();
    LSignalObject(const LSignalObject&) = delete;
    LSignalObject& operator=(const LSignalObject&) = delete;

    // Sets or clears the flag and wakes every thread waiting now.
    void Set(bool flag);
    bool IsSet() const;
    // Waits at most ms milliseconds for a wake-up that comes while waiting (the flag is not looked
    // at); true when woken.
    bool WaitSignal(unsigned int ms);
    // Waits at most ms milliseconds for the flag; true at once when it is set already.
    bool WaitSet(unsigned int ms);

private:
    kern::Semaphore* semaphore;
};

} // namespace kvad
