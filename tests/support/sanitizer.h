#pragma once
// Whether this test program was built with a sanitizer (scripts/test --sanitize). A test that
// cannot run under one (it meets its own fault signals, which the sanitizer takes first) skips
// itself and says why.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KELVARO_SANITIZER_BUILD 1
#else
#define KELVARO_SANITIZER_BUILD 0
#endif
#if defined(__SANITIZE_THREAD__)
#define KELVARO_THREAD_SANITIZER_BUILD 1
#else
#define KELVARO_THREAD_SANITIZER_BUILD 0
#endif

#define SKIP_UNDER_SANITIZER(reason)                                                                        \
    do {                                                                                                    \
        if (KELVARO_SANITIZER_BUILD)                                                                        \
            GTEST_SKIP() << "not run in a sanitizer build: " << reason;                                     \
    } while (0)

// The thread sanitizer alone: for tests whose other threads are the toolkit's own, handing work
// over through locks of the uninstrumented toolkit the tool does not see.
#define SKIP_UNDER_THREAD_SANITIZER(reason)                                                                 \
    do {                                                                                                    \
        if (KELVARO_THREAD_SANITIZER_BUILD)                                                                 \
            GTEST_SKIP() << "not run in a thread sanitizer build: " << reason;                              \
    } while (0)
