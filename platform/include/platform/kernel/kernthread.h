#pragma once
// Kernel threads and semaphores in user space.

#include <cstdint>

namespace kern {

struct KernelThread;
using thread_continue_t = void (*)(void* parameter);

// Starts a thread running fn(parameter); null when the system refuses one.
KernelThread* kernel_thread_start(thread_continue_t fn, void* parameter);
// Waits until the thread has returned from its function and frees the handle.
void kernel_thread_join(KernelThread* thread);

// A counting semaphore (a mutex and a condition) with a flag kept under the same mutex.
struct Semaphore;
Semaphore* semaphore_create(int value);
void semaphore_destroy(Semaphore* semaphore);
void semaphore_signal(Semaphore* semaphore);
// Wakes every thread waiting at this moment; nothing is kept for later waiters.
void semaphore_signal_all(Semaphore* semaphore);
// Waits until signalled or until ms milliseconds of real time have passed; true when signalled.
bool semaphore_wait_ms(Semaphore* semaphore, unsigned ms);
void semaphore_set_flag(Semaphore* semaphore, bool flag);
bool semaphore_flag(Semaphore* semaphore);
// Waits until the flag is set (returns at once when it is) or ms milliseconds of real time have
// passed; true when it is set.
bool semaphore_wait_flag_ms(Semaphore* semaphore, unsigned ms);

} // namespace kern
