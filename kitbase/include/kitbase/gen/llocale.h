#pragma once
// Numbers that the program writes for itself and reads back: always with the point as decimal
// separator, whatever the user's locale.

#include <cstddef>

// Room for any double in ftotl's form (sign, 309 integer digits, point, six decimals, zero).
#define LFTOTL_MAXCHARS 320

// The number in text: leading blanks and control characters skipped, then digits up to the
// next blank; '.' starts at most six fraction digits, a '-' anywhere makes it negative, every
// other character is skipped. Never fails: text without digits gives 0.
double ttofl(const char* text);

// value as "%.6lf" with the point as separator, into out (size bytes, cut to fit); returns out.
char* ftotl(double value, char* out, size_t size = LFTOTL_MAXCHARS);
