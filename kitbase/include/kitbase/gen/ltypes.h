#pragma once
// Basic types shared by the whole class library.

#include <cstddef>
#include <cstdint>

// Text is UTF-8 in char strings.
typedef char tchar;

// Size of every fixed text buffer: 259 characters and the terminator.
#define LSTR 260

// Unsigned 32-bit milliseconds; LINFINITE waits without limit.
typedef uint32_t utimems_t;
#define LINFINITE ((utimems_t)0xFFFFFFFF)

// The longest web address handed to the browser.
#define LURL_LENGTH_MAX 2083

#define LARRAYSIZE(a) (sizeof(a) / sizeof((a)[0]))
