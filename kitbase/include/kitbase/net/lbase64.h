#pragma once
// Base64 with the standard alphabet ('A'-'Z', 'a'-'z', '0'-'9', '+', '/', padding '='). The
// encoder breaks the text into MIME lines of 76 characters with CR LF unless told not to; the
// decoder skips every character outside the alphabet, so line breaks and padding are optional.

#include <cstddef>
#include <cstdint>

#include "kitbase/gen/larray.h"
#include "kitbase/gen/lprintf.h"
#include "kitbase/gen/lstringlong.h"

#define BASE64_FLAG_NONE 0u   // padding and line breaks
#define BASE64_FLAG_NOPAD 1u  // no '=' padding
#define BASE64_FLAG_NOCRLF 2u // no line breaks

// out = the encoded text (emptied first; empty for a null pointer or no bytes).
void LBase64Encode(const void* pBytes, size_t nBytes, LStringLongTemplate<char>& out, uint32_t flags);
// Appends the encoded text to the writer.
void LBase64Encode(const void* pBytes, size_t nBytes, LStringLongTemplateWriter<char>& writer, uint32_t flags);
// out (LSTR characters) = the encoded text, cut to 259 characters.
void LBase64Encode(const void* pBytes, size_t nBytes, char* szOut, uint32_t flags);
// Appends to a fixed-capacity writer, dropping what does not fit.
void LBase64Encode(const void* pBytes, size_t nBytes, LFixedLengthStringWriterTemplate<char>& writer, uint32_t flags);

// out = the bytes of the first length characters of the text (up to a NUL).
void LBase64Decode(const char* szText, size_t length, LSizedArray<unsigned char>& out);

// An upper bound of the encoded length in characters, without the terminator.
int Base64EncodeGetRequiredLength(int nBytes, uint32_t flags);
// The 6-bit value of a character of the alphabet; -1 for any other.
int DecodeBase64Char(char c);
