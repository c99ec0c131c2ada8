#pragma once
// Foundation strings: immutable, counted texts of 16-bit units (UTF-16), made from and turned
// back into UTF-8, UTF-16 units or Mac OS Roman bytes.

#include <cstddef>
#include <string>

#include "platform/corefoundation/object.h"

namespace cf {

class String final : public Object {
public:
    explicit String(std::u16string text) : units(std::move(text)) {}
    const std::u16string units;
};
typedef const String* StringRef;

// Well-formed UTF-8 only (no overlong forms, no surrogates, nothing above U+10FFFF); null
// otherwise. Create calls hand the caller one count.
StringRef StringCreateWithBytesUTF8(const char* bytes, size_t length);
// The same up to the text's terminator.
StringRef StringCreateWithCStringUTF8(const char* text);
// The bytes are what StringCreateWithBytesUTF8 takes: its string gives them back unchanged.
bool IsWellFormedUTF8(const char* bytes, size_t length);
// The units as they stand (unpaired surrogates included).
StringRef StringCreateWithCharacters(const char16_t* units, size_t count);
// Mac OS Roman: every byte is a character, so only a null text fails.
StringRef StringCreateWithBytesMacRoman(const char* bytes, size_t length);

// Length in 16-bit units.
size_t StringGetLength(StringRef string);
// Copies count units from start (the caller's buffer holds them; nothing is terminated).
void StringGetCharacters(StringRef string, size_t start, size_t count, char16_t* out);
// The whole text as terminated UTF-8. False when it does not fit in size bytes (the buffer then
// holds the whole characters that fitted, terminated) or holds an unpaired surrogate.
bool StringGetCStringUTF8(StringRef string, char* buffer, size_t size);
// The largest UTF-8 size of a string of length units, without the terminator.
size_t StringGetMaximumSizeUTF8(size_t length);

// The order of two UTF-8 texts in the user's locale, runs of digits compared by their value and
// case significant (NSString's compare with NSNumericSearch in the current locale): negative
// when a comes first, 0 when they are equal, positive when b comes first.
int StringCompareNumericInLocale(const std::string& a, const std::string& b);

} // namespace cf
