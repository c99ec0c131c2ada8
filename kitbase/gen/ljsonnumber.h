#pragma once
// Numbers in JSON text, read and written with the point whatever the user's locale.

#include <cstddef>

// Room for any number these functions write.
#define LJSON_NUMBER_MAXCHARS 340

// The longest number at the start of token (as the C library reads "%lf" in the C locale:
// leading blanks, a sign, decimal and hexadecimal forms, infinity and NaN). False when there is
// none.
bool LJSONNumberFromText(const char* token, double& value);

// The tree writer's form: an integral value of 64 bits as its integer; any other value in six
// decimals with the trailing zeros (and then the point) removed, or, when that text would not
// read back as the same number (or for a larger integral value), in the shortest form that
// does. False (nothing written) for infinity and NaN. out holds LJSON_NUMBER_MAXCHARS
// characters.
bool LJSONTreeNumberText(double value, char* out);

// The streaming writer's form: six decimals with the trailing zeros (and then the point)
// removed; from 1e21 on the shortest exact form instead of long runs of digits. False (nothing written) for infinity and NaN. out holds LJSON_NUMBER_MAXCHARS
// characters.
bool LJSONStreamNumberText(double value, char* out);
