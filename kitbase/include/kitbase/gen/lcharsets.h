#pragma once
// Character sets. All text inside the program is UTF-8 in char strings; this converts at the
// boundaries: 32-bit code points (char32_t, wchar_t), 16-bit units (char16_t, called Unicode in
// the names below; every unit is taken as one code point, surrogate pairs are neither formed nor
// decoded) and legacy code pages through iconv. Sizes given with an output buffer count its
// elements, terminator included. Nothing here throws; failures are traced and the output holds
// what could be converted, always terminated.

#include <cstddef>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lstringlong.h"
#include "kitbase/gen/ltypes.h"

enum ConversionResult {
    conversionOK = 0,
    // The output was full before the input ended.
    targetExhausted = 1,
    // An illegal sequence (or a code point above U+10FFFF) was met.
    sourceIllegal = 2,
};

// Validation and copying -----------------------------------------------------------------------

// True for well-formed text, the empty text and ASCII. Lenient by design: it checks lead bytes
// and the top bits of what follows them, not overlong forms, surrogates or the upper limit.
bool LIsValidUTF8(const char* szUTF8);
// Copies whole UTF-8 sequences while they fit in size - 1 bytes and terminates; returns the bytes
// copied. size must be at least 1.
size_t utf8strlcpy(char* szDestUTF8, const char* szSrcUTF8, size_t size);
// The length of text[0, length) without a character cut off at its end: a lead byte whose
// sequence runs past length is dropped with the bytes that follow it. Bytes that are not UTF-8
// are left as they are.
size_t LUTF8WholeCharactersLength(const char* text, size_t length);
// Copies text for quoting in a message: its well-formed characters as they are, and each byte
// that is not part of one written as "\xHH" (the byte 0xDA as the four characters \xDA). Cut
// before a character or an escape that does not fit in size - 1 bytes; always terminated, and
// always well formed. Returns the bytes written. size must be at least 1.
size_t LUTF8CopyEscaped(char* out, const char* text, size_t size);

// Core conversions -----------------------------------------------------------------------------

// Encodes code points up to their 0. The size is not used: the output needs room for 4 bytes per
// code point and the terminator. A value above U+10FFFF becomes U+FFFD (result 2).
ConversionResult LCopyUTF8FromUTF32Native(char* szUTF8, const char32_t* szUTF32, size_t BufferSizeChars);
// Decodes at most size - 1 code points of well-formed UTF-8 (result 1 when the output filled).
// An illegal or cut-off sequence ends the output after the code points before it (result 2).
ConversionResult LCopyUTF32FromUTF8Native(char32_t* szUTF32, const char* szUTF8, size_t BufferSizeChars);

// UTF-16 with its surrogate pairs joined into code points; a lone half becomes U+FFFD. Text
// decoded in blocks passes a high half that ends one block to the next in pendingHigh (0 when
// none); the last block passes last = true. Writes at most count + 1 code points, without a 0;
// returns how many.
size_t LDecodeUTF16(char32_t* out, const char16_t* units, size_t count, char16_t& pendingHigh, bool last);

// Wrappers -------------------------------------------------------------------------------------

ConversionResult LCopyUTF8FromUTF32(char* szUTF8, const wchar_t* szUTF32, size_t BufferSizeChars);
// Each unit widened unchanged; at most size - 1 units.
ConversionResult LCopyUTF32FromUnicode(char32_t* szUTF32, const char16_t* szUnicode, size_t BufferSizeChars);
// Each code point cut to its low 16 bits; at most size - 1 units.
ConversionResult LCopyUnicodeFromUTF32(char16_t* szUnicode, const char32_t* szUTF32, size_t BufferSizeChars);
ConversionResult LCopyUnicodeFromUTF8(char16_t* szUnicode, const char* szUTF8, size_t BufferSizeChars);
// At most size - 1 bytes of UTF-8, cut before a character that does not fit whole.
ConversionResult LCopyUTF8FromUnicode(char* szUTF8, const char16_t* szUnicode, size_t BufferSizeChars);
// The same into an LSTR buffer.
ConversionResult LCopyUTF8FromUnicode(char* szUTF8, const char16_t* szUnicode);
// The whole 16-bit text into a long string.
void LCopyFromUnicode(LStringLongTemplate<char>& sl, const char16_t* szUnicode);

// Views ----------------------------------------------------------------------------------------

// A 16-bit copy of a UTF-8 text of less than LSTR bytes (a longer one is reported and cut).
class LUnicodeStringRef {
public:
    explicit LUnicodeStringRef(const char* szUTF8);
    operator const char16_t*() const { return sz; }

    char16_t sz[LSTR];
};

// UTF-8 text needs no conversion: these only refer to it, and report a text of LSTR bytes or more
// (the pointer is kept all the same).
class LFromUTF8StringRef {
public:
    explicit LFromUTF8StringRef(const char* szUTF8);
    operator const char*() const { return sz; }

    const char* sz;
};

class LUTF8StringRef {
public:
    explicit LUTF8StringRef(const tchar* sz);
    operator const char*() const { return sz; }

    const char* sz;
};

// The byte writer of the CSV and JSON writers: appends to a long string, multiplying its capacity
// by 4 when full. It does not terminate the string.
class LUTF8EncodeWriter {
public:
    explicit LUTF8EncodeWriter(LStringLongTemplate<char>& s) : pStringLong(&s) {}

    void AddCharDirect(char c);

    LStringLongTemplate<char>* pStringLong;
};

// Code pages -----------------------------------------------------------------------------------

// Converts the input with iconv into at most outputSize elements of output, always terminated; a
// cut drops the last whole character rather than splitting one. Each failure writes one error
// line; what was converted before it stays. Byte-oriented encodings only (the terminator is one
// 0 element). True when everything was converted.
template <class TOut, class TIn>
bool LCopyIconvFixedLength(TOut* szOutput, const TIn* szInput, size_t outputSize, const char* toCode,
                           const char* fromCode);
extern template bool LCopyIconvFixedLength<char, char>(char*, const char*, size_t, const char*, const char*);

// One pair per code page: LCopyTo... (long string to fill, UTF-8 text) and LCopyFrom... (long string
// to fill, text in the code page).
void LCopyToISO88591(LStringLongTemplate<char>& out, const char* szText);
void LCopyFromISO88591(LStringLongTemplate<char>& out, const char* szCodePage);
void LCopyToWIN1252(LStringLongTemplate<char>& out, const char* szText);
void LCopyFromWIN1252(LStringLongTemplate<char>& out, const char* szCodePage);
void LCopyToSHIFTJIS932(LStringLongTemplate<char>& out, const char* szText);
void LCopyFromSHIFTJIS932(LStringLongTemplate<char>& out, const char* szCodePage);
void LCopyToISO2022JP(LStringLongTemplate<char>& out, const char* szText);
void LCopyFromISO2022JP(LStringLongTemplate<char>& out, const char* szCodePage);
void LCopyToEUCKR(LStringLongTemplate<char>& out, const char* szText);
void LCopyFromEUCKR(LStringLongTemplate<char>& out, const char* szCodePage);
void LCopyToISO88595(LStringLongTemplate<char>& out, const char* szText);
void LCopyFromISO88595(LStringLongTemplate<char>& out, const char* szCodePage);
void LCopyToGB18030(LStringLongTemplate<char>& out, const char* szText);
void LCopyFromGB18030(LStringLongTemplate<char>& out, const char* szCodePage);
void LCopyToKOI8R(LStringLongTemplate<char>& out, const char* szText);
void LCopyFromKOI8R(LStringLongTemplate<char>& out, const char* szCodePage);

// The iconv name of a Windows code page (65001 is "UTF-8"), or null when it has none here.
const char* LCodePageIconvName(unsigned int codePage);
// Text in a Windows code page to UTF-8 (at most size - 1 bytes, whole characters). A code page
// without a conversion, or bytes not valid in it, give "Failed to create string" and an empty
// output.
void LCopyFromSpecificCodePage(unsigned int codePage, tchar* szText, const char* szAnsi, size_t size);
// UTF-8 text to a Windows code page (at most size - 1 bytes, whole characters). A character the
// code page lacks ends the output with iconv's error line.
void LCopyToSpecificCodePage(unsigned int codePage, char* szAnsi, const tchar* szText, size_t size);

// Case --------------------------------------------------------------------------------------------

// Upper and lower case of a UTF-8 text in place, by the user's locale. The buffer holds LSTR bytes;
// a result that grows is cut before a character that does not fit. Text that is not valid UTF-8
// stays as it was.
void LCharsetsUpperCase(char* szText);
void LCharsetsLowerCase(char* szText);
// One character in lower case, by the same rules.
char32_t LCharsetsLowerCaseChar(char32_t c);
