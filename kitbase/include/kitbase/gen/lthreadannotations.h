#pragma once
// Lock rules written on the lock, for clang's thread-safety analysis (-Wthread-safety), which
// the clang build turns into errors: a lock type is a capability, the data a lock guards says
// so, a function that must be called with a lock held or not held says so, and locks taken in a
// fixed order say which comes first. Under other compilers the macros are empty, so each lock
// also says the same in a one-line comment where it is declared.
//
//   class CAPABILITY("mutex") LLockObject { void Lock() ACQUIRE(); void UnLock() RELEASE(); };
//   LLockObject lock ACQUIRED_BEFORE(loPlayer);   // guards the controls; taken first
//   int32_t savedState GUARDED_BY(lock);          // read and written only under lock
//   char* buffer PT_GUARDED_BY(lock);             // the pointer is free, what it points at not
//   void StartMicRecorder() REQUIRES(lock);       // the caller holds lock
//   void Stop() EXCLUDES(lock);                   // takes lock itself: the caller must not hold it
//
// Where the analysis cannot see why code is right (a lock taken in one function and given back
// in another, data handed from thread to thread by starting and joining), the function says why
// in a comment and carries NO_THREAD_SAFETY_ANALYSIS; nothing is silenced wholesale.
//
// This header uses nothing and every layer may include it.

#if defined(__clang__)
#define LTHREAD_ANNOTATION(x) __attribute__((x))
#else
#define LTHREAD_ANNOTATION(x)
#endif

// A type whose objects are locks ("mutex" names the kind in the analysis' messages).
#define CAPABILITY(x) LTHREAD_ANNOTATION(capability(x))
// A type whose objects hold a lock from construction to destruction (a scoped locker).
#define SCOPED_CAPABILITY LTHREAD_ANNOTATION(scoped_lockable)

// Data read and written only with the lock held.
#define GUARDED_BY(x) LTHREAD_ANNOTATION(guarded_by(x))
// A pointer whose target is read and written only with the lock held (the pointer itself not).
#define PT_GUARDED_BY(x) LTHREAD_ANNOTATION(pt_guarded_by(x))

// The order of two locks: this one is taken before (after) the ones named, never the other way.
#define ACQUIRED_BEFORE(...) LTHREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) LTHREAD_ANNOTATION(acquired_after(__VA_ARGS__))

// The caller holds the locks named.
#define REQUIRES(...) LTHREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// The caller does not hold them (the function takes them itself).
#define EXCLUDES(...) LTHREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

// The function takes (gives back) the locks named, or its own object when none is named.
#define ACQUIRE(...) LTHREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) LTHREAD_ANNOTATION(release_capability(__VA_ARGS__))
// The function takes the lock when it returns the value given.
#define TRY_ACQUIRE(...) LTHREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// The function returns (a reference to) the lock named.
#define RETURN_CAPABILITY(x) LTHREAD_ANNOTATION(lock_returned(x))

// The analysis does not look into this function; the reason is said beside it.
#define NO_THREAD_SAFETY_ANALYSIS LTHREAD_ANNOTATION(no_thread_safety_analysis)
