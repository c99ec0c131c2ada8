/*
 * Validates, cuts and converts text between UTF-8, 16-bit units, UTF-32 and code pages, and
 * changes its case. Conversions between UTF-8 and 16-bit units pass through a temporary UTF-32
 * array, while code pages go through one iconv routine that reports its errors to the callers.
 * Output is zero-terminated, and where a size limits the output it counts the terminator. Two
 * standards of validity exist side by side: the decoders insist on well-formed sequences, while
 * LIsValidUTF8, used in the assertions, is looser. Case changes share one locale that is chosen on
 * first use.
 */
#include "kitbase/gen/lcharsets.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwctype>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include "kitbase/gen/larray.h"
#include "kitbase/gen/lstringprimitives.h"

namespace {

// Bytes of the sequence a lead byte starts, as the copy and the decoder count them.
size_t SequenceLength(unsigned char lead)
{
    // A stray continuation byte counts as a sequence of one, so a copy that steps by this length
    // still advances over malformed text.
    if (lead < 0xC0)
        return 1;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    if (lead < 0xF8)
        return 4;
    if (lead < 0xFC)
        return 5;
    return 6;
}

bool IsContinuation(unsigned char c)
{
    return c >= 0x80 && c <= 0xBF;
}

// The length of the well-formed character at p (shortest form, no surrogate, at most U+10FFFF),
// or 0 when p does not start one. Each byte is looked at before the next: a terminator ends it.
size_t WellFormedLength(const unsigned char* p)
{
    const unsigned char lead = p[0];
    if (lead < 0x80)
        return 1;
    size_t length;
    // The narrowed range applies to the second byte only. It excludes overlong forms after E0 and
    // F0, surrogates after ED and values past U+10FFFF after F4: ED A0 80 would be U+D800 and
    // fails because A0 is above 9F.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        // Continuation bytes, C0, C1 and F5 to FF cannot start a well-formed character.
        return 0;
    }
    for (size_t j = 1; j < length; j++) {
        const unsigned char c = p[j];
        if (j == 1 ? (c < low || c > high) : !IsContinuation(c))
            return 0;
    }
    return length;
}

} // namespace

// Checks the structure of the sequences, not the values they encode. Overlong forms, surrogates
// and the old five- and six-byte forms pass here although WellFormedLength rejects them, so a true
// result does not promise that LCopyUTF32FromUTF8Native will decode the whole text. Null is
// invalid and the empty string is valid.
bool LIsValidUTF8(const char* szUTF8)
{
    LDEBUGVALIDPTRREAD(szUTF8);
    if (!szUTF8)
        return false;
    const unsigned char* p = (const unsigned char*)szUTF8;
    size_t length = strlen(szUTF8);
    size_t i = 0;
    while (i < length) {
        unsigned char lead = p[i];
        if (lead < 0x80) {
            i++;
            continue;
        }
        size_t k;
        if (lead >= 0xC0 && lead <= 0xDF)
            k = 1;
        else if (lead >= 0xE0 && lead <= 0xEF)
            k = 2;
        else if (lead >= 0xF0 && lead <= 0xF7)
            k = 3;
        else if (lead >= 0xF8 && lead <= 0xFB)
            k = 4;
        else if (lead >= 0xFC && lead <= 0xFD)
            k = 5;
        else
            return false;
        // The last byte of the sequence sits at i + k and has to lie before the terminator. E2 82
        // at the end of the text has k = 2 but only one byte after the lead, so it fails.
        if (i + k >= length)
            return false;
        if (k == 1) {
            if (!IsContinuation(p[i + 1]))
                return false;
        } else {
            unsigned char all = 0xFF;
            for (size_t j = 1; j <= k; j++)
                all &= p[i + j];
            if (!IsContinuation(all))
                return false;
        }
        i += k + 1;
    }
    return true;
}

// Copies whole sequences while they fit in size - 1 bytes and returns the number of bytes copied,
// not the length of the source as strlcpy does. A caller detects a cut by comparing the result
// with the source's strlen. With size 4, two two-byte characters yield only the first, and the
// result is 2. A null source gives an empty string.
size_t utf8strlcpy(char* szDestUTF8, const char* szSrcUTF8, size_t size)
{
    LDEBUGVALIDPTRWRITE(szDestUTF8);
    LDEBUGVALIDPTRREAD(szSrcUTF8);
    LASSERTFUNC(size != 0);
    if (!szDestUTF8 || !size)
        return 0;
    size_t copied = 0;
    if (szSrcUTF8) {
        const unsigned char* p = (const unsigned char*)szSrcUTF8;
        while (p[copied]) {
            size_t n = SequenceLength(p[copied]);
            if (copied + n > size - 1)
                break;
            // A sequence the terminator cuts short ends the copy; nothing past it is read.
            size_t j = 1;
            while (j < n && p[copied + j])
                j++;
            if (j < n)
                break;
            memcpy(szDestUTF8 + copied, szSrcUTF8 + copied, n);
            copied += n;
        }
    }
    szDestUTF8[copied] = 0;
    LASSERTFUNC(LIsValidUTF8(szDestUTF8));
    return copied;
}

// Copies well-formed characters unchanged and writes any other byte as a four-character escape, so
// byte FF becomes \xFF. Returns the bytes written without the terminator.
size_t LUTF8CopyEscaped(char* out, const char* text, size_t size)
{
    if (!out || !size)
        return 0;
    static const char kHex[] = "0123456789ABCDEF";
    size_t written = 0;
    const unsigned char* p = (const unsigned char*)(text ? text : "");
    while (*p) {
        const size_t n = WellFormedLength(p);
        const size_t needed = n ? n : 4;
        // A character or an escape goes in whole or not at all. For "ab" followed by byte FF, size
        // 6 stops after "ab" because 2 + 4 exceeds 5, while size 7 holds everything.
        if (written + needed > size - 1)
            break;
        if (n) {
            memcpy(out + written, p, n);
            p += n;
        } else {
            out[written] = '\\';
            out[written + 1] = 'x';
            out[written + 2] = kHex[*p >> 4];
            out[written + 3] = kHex[*p & 15];
            // Only the offending byte is consumed, so a valid character right behind it is still
            // recognised.
            p++;
        }
        written += needed;
    }
    out[written] = 0;
    return written;
}

// Returns how much of the text can be used without splitting its last character; bytes from that
// position on begin a sequence that needs more input. For 61 E2 82 the result is 1, and once AC
// follows, the result for all four bytes is 4. No terminator is needed, since nothing at or beyond
// length is read.
size_t LUTF8WholeCharactersLength(const char* text, size_t length)
{
    if (!text)
        return 0;
    const unsigned char* p = (const unsigned char*)text;
    // Back over the continuation bytes at the end (a sequence has at most three) to its lead.
    size_t lead = length;
    while (lead > 0 && length - lead < 3 && (p[lead - 1] & 0xC0) == 0x80)
        lead--;
    // Without a lead byte in front of the trailing bytes there is no unfinished character to hold
    // back, so malformed endings count in full and are left to the decoder.
    if (lead == 0 || p[lead - 1] < 0xC0 || p[lead - 1] >= 0xF8)
        return length;
    lead--;
    return length - lead < SequenceLength(p[lead]) ? lead : length;
}

// Writes without looking at BufferSizeChars, so the caller has to provide up to four bytes for
// each code point and one for the terminator. Values past U+10FFFF become U+FFFD and turn the
// result into sourceIllegal, but the conversion goes on to the end. Surrogate values are encoded
// like other three-byte values.
ConversionResult LCopyUTF8FromUTF32Native(char* szUTF8, const char32_t* szUTF32, size_t BufferSizeChars)
{
    (void)BufferSizeChars;
    LDEBUGVALIDPTRWRITE(szUTF8);
    LDEBUGVALIDPTRREAD(szUTF32);
    if (!szUTF8)
        return conversionOK;
    ConversionResult result = conversionOK;
    unsigned char* out = (unsigned char*)szUTF8;
    for (const char32_t* p = szUTF32; p && *p; p++) {
        char32_t cp = *p;
        if (cp >= 0x110000) {
            // Includes what a signed reading would take for negative values.
            cp = 0xFFFD;
            result = sourceIllegal;
        }
        // The payload is split into groups of six bits from the right. U+20AC gives E0 | 2, 80 | 2
        // and 80 | 2C, which is E2 82 AC.
        if (cp <= 0x7F) {
            *out++ = (unsigned char)cp;
        } else if (cp <= 0x7FF) {
            *out++ = (unsigned char)(0xC0 | (cp >> 6));
            *out++ = (unsigned char)(0x80 | (cp & 0x3F));
        } else if (cp <= 0xFFFF) {
            *out++ = (unsigned char)(0xE0 | (cp >> 12));
            *out++ = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
            *out++ = (unsigned char)(0x80 | (cp & 0x3F));
        } else {
            *out++ = (unsigned char)(0xF0 | (cp >> 18));
            *out++ = (unsigned char)(0x80 | ((cp >> 12) & 0x3F));
            *out++ = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
            *out++ = (unsigned char)(0x80 | (cp & 0x3F));
        }
    }
    *out = 0;
    LASSERTFUNC(LIsValidUTF8(szUTF8));
    return result;
}

// Decodes up to the first malformed sequence or until the output is full. The code points decoded
// before that stay in szUTF32, terminated, so the return value is what tells a complete result
// from a partial one. BufferSizeChars counts code points including the terminator; a null source
// is treated as empty.
ConversionResult LCopyUTF32FromUTF8Native(char32_t* szUTF32, const char* szUTF8, size_t BufferSizeChars)
{
    LDEBUGVALIDPTRWRITE(szUTF32);
    LDEBUGVALIDPTRREAD(szUTF8);
    LASSERTFUNC(BufferSizeChars != 0);
    if (!szUTF32 || !BufferSizeChars)
        return targetExhausted;
    const unsigned char* p = (const unsigned char*)(szUTF8 ? szUTF8 : "");
    size_t n = 0;
    for (;;) {
        // The end of the text is tested before the room, so a text that fills the buffer exactly
        // is still reported as complete.
        if (!*p) {
            szUTF32[n] = 0;
            return conversionOK;
        }
        if (n >= BufferSizeChars - 1) {
            szUTF32[n] = 0;
            return targetExhausted;
        }
        // Stray continuation bytes, C0, C1, F5 and above (five- and six-byte forms), overlong
        // forms, surrogates and cut sequences end the output.
        const size_t length = WellFormedLength(p);
        if (!length) {
            szUTF32[n] = 0;
            return sourceIllegal;
        }
        // The mask strips the length marker from the lead byte: for three bytes 0xFF >> 4 leaves
        // the low four bits. E2 82 AC then builds 2, 82 and finally 20AC, all hexadecimal.
        char32_t cp = length == 1 ? p[0] : (char32_t)(p[0] & (0xFF >> (length + 1)));
        for (size_t j = 1; j < length; j++)
            cp = (cp << 6) | (p[j] & 0x3F);
        szUTF32[n++] = cp;
        p += length;
    }
}

ConversionResult LCopyUTF8FromUTF32(char* szUTF8, const wchar_t* szUTF32, size_t BufferSizeChars)
{
    // The pointer cast below is only meaningful where wchar_t is as wide as char32_t, so a
    // platform with 16-bit wide characters fails to compile.
    static_assert(sizeof(wchar_t) == sizeof(char32_t), "wide characters are code points");
    ConversionResult result = LCopyUTF8FromUTF32Native(szUTF8, (const char32_t*)szUTF32, BufferSizeChars);
    LASSERTFUNC(LIsValidUTF8(szUTF8));
    return result;
}

namespace {

// Copies unit by unit, each through the narrowing of the target type.
template <class TOut, class TIn>
ConversionResult CopyUnits(TOut* out, const TIn* in, size_t BufferSizeChars)
{
    LDEBUGVALIDPTRWRITE(out);
    LDEBUGVALIDPTRREAD(in);
    LASSERTFUNC(BufferSizeChars != 0);
    if (!out || !BufferSizeChars)
        return targetExhausted;
    size_t n = 0;
    // A null source ends the loop at once and gives an empty string. The unit is tested before the
    // room, so an exact fit returns conversionOK.
    for (; in && in[n]; n++) {
        if (n == BufferSizeChars - 1) {
            out[n] = 0;
            return targetExhausted;
        }
        out[n] = (TOut)in[n];
    }
    out[n] = 0;
    return conversionOK;
}

} // namespace

// Widens each unit on its own; a surrogate pair stays two values and is not joined as LDecodeUTF16
// does.
ConversionResult LCopyUTF32FromUnicode(char32_t* szUTF32, const char16_t* szUnicode, size_t BufferSizeChars)
{
    return CopyUnits(szUTF32, szUnicode, BufferSizeChars);
}

ConversionResult LCopyUnicodeFromUTF32(char16_t* szUnicode, const char32_t* szUTF32, size_t BufferSizeChars)
{
    // The low 16 bits of each code point.
    return CopyUnits(szUnicode, szUTF32, BufferSizeChars);
}

ConversionResult LCopyUnicodeFromUTF8(char16_t* szUnicode, const char* szUTF8, size_t BufferSizeChars)
{
    LASSERTFUNC(BufferSizeChars != 0);
    if (!szUnicode || !BufferSizeChars)
        return targetExhausted;
    // No more code points than bytes: the temporary array need not be larger than the text.
    size_t n = std::min(szUTF8 ? strlen(szUTF8) : 0, BufferSizeChars - 1);
    LArray<char32_t> utf32(n + 1);
    // This result is the one returned, because it covers both a malformed source and a cut. The
    // copy that follows cannot run out of room: the array holds at most BufferSizeChars - 1 values
    // before its terminator.
    ConversionResult result = LCopyUTF32FromUTF8Native(utf32.get(), szUTF8, n + 1);
    LCopyUnicodeFromUTF32(szUnicode, utf32.get(), BufferSizeChars);
    return result;
}

ConversionResult LCopyUTF8FromUnicode(char* szUTF8, const char16_t* szUnicode, size_t BufferSizeChars)
{
    LASSERTFUNC(BufferSizeChars != 0);
    if (!szUTF8 || !BufferSizeChars)
        return targetExhausted;
    // Each unit needs at least one byte, so units beyond BufferSizeChars - 1 could not fit anyway.
    size_t n = std::min(lstrlen(szUnicode), BufferSizeChars - 1);
    LArray<char32_t> utf32(n + 1);
    LCopyUTF32FromUnicode(utf32.get(), szUnicode, n + 1);
    // A nonzero unit at n means the source went on past the limit just applied.
    ConversionResult result = szUnicode && szUnicode[n] ? targetExhausted : conversionOK;
    // Up to 3 bytes per 16-bit unit.
    LArray<char> utf8(3 * n + 1);
    LCopyUTF8FromUTF32Native(utf8.get(), utf32.get(), n + 1);
    // Cut on a character boundary: a split sequence would not be UTF-8.
    if (utf8strlcpy(szUTF8, utf8.get(), BufferSizeChars) < strlen(utf8.get()))
        result = targetExhausted;
    return result;
}

// Without a size argument, szUTF8 has to have room for LSTR bytes.
ConversionResult LCopyUTF8FromUnicode(char* szUTF8, const char16_t* szUnicode)
{
    return LCopyUTF8FromUnicode(szUTF8, szUnicode, LSTR);
}

void LCopyFromUnicode(LStringLongTemplate<char>& sl, const char16_t* szUnicode)
{
    LDEBUGVALIDPTRREAD(szUnicode);
    sl.Clear();
    size_t units = lstrlen(szUnicode);
    // Six bytes for each unit is twice what the encoder can produce, so the conversion is not cut:
    // ten units get 61 bytes and use at most 31.
    if (!sl.GrowToSize(6 * units + 1) || !sl.sz)
        return;
    LCopyUTF8FromUnicode(sl.sz, szUnicode, 6 * units + 1);
    // The text was written straight into the buffer, so the stored length has to be brought up to
    // date afterwards.
    sl.UpdateLength();
}

LUnicodeStringRef::LUnicodeStringRef(const char* szUTF8)
{
    // Set before the null check so that a null argument leaves an empty string.
    sz[0] = 0;
    LDEBUGVALIDPTRREAD(szUTF8);
    if (!szUTF8)
        return;
    // The length is counted in bytes and a long text is only reported here; the conversion below
    // then keeps at most LSTR - 1 code points.
    if (strlen(szUTF8) >= LSTR) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "%s%s",
                                   "Your string is longer than LSTR, please use LUnicodeStringLongRef instead. "
                                   "String: ",
                                   szUTF8);
    }
    char32_t utf32[LSTR];
    LCopyUTF32FromUTF8Native(utf32, szUTF8, LSTR);
    LCopyUnicodeFromUTF32(sz, utf32, LSTR);
}

LFromUTF8StringRef::LFromUTF8StringRef(const char* szUTF8) : sz(szUTF8)
{
    LDEBUGVALIDPTRREAD(szUTF8);
    // The check only reports a string that is too long; the constructor neither cuts nor refuses
    // it.
    if (szUTF8 && !(tstrlen(szUTF8) < LSTR))
        LDebug::LogAssert("tstrlen(szUTF8) < LSTR",
                          "Your string is longer than LSTR, please use LFromUTF8StringLongRef instead", __FILE__,
                          __LINE__);
}

LUTF8StringRef::LUTF8StringRef(const tchar* _sz) : sz(_sz)
{
    LDEBUGVALIDPTRREAD(_sz);
    // Reports an overlong string in the same way and goes on.
    if (_sz && !(tstrlen(_sz) < LSTR))
        LDebug::LogAssert("tstrlen(sz) < LSTR",
                          "Your string is longer than LSTR, please use LUTF8StringLongRef instead", __FILE__, __LINE__);
}

// Decodes UTF-16 that arrives in pieces. A high surrogate at the end of one piece waits in
// pendingHigh, where 0 means none, so the caller starts with 0 and passes the same variable each
// time. Setting last turns a leftover half into U+FFFD. The output needs room for count + 1
// values, since a half kept from the previous call can add one to those of this piece.
size_t LDecodeUTF16(char32_t* out, const char16_t* units, size_t count, char16_t& pendingHigh, bool last)
{
    size_t n = 0;
    auto isHigh = [](char32_t c) { return c >= 0xD800 && c <= 0xDBFF; };
    auto isLow = [](char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; };
    for (size_t i = 0; i < count; i++) {
        char32_t c = units[i];
        if (pendingHigh) {
            char32_t high = pendingHigh;
            pendingHigh = 0;
            if (isLow(c)) {
                // D83D followed by DE00 gives 10000 + (3D << 10) + 200 = 1F600, all hexadecimal.
                out[n++] = 0x10000 + ((high - 0xD800) << 10) + (c - 0xDC00);
                continue;
            }
            // The waiting half had no partner. The current unit is not consumed by this and is
            // still handled below, where it may itself start a new pair.
            out[n++] = 0xFFFD;
        }
        if (isHigh(c))
            pendingHigh = (char16_t)c;
        else
            out[n++] = isLow(c) ? 0xFFFD : c;
    }
    if (last && pendingHigh) {
        pendingHigh = 0;
        out[n++] = 0xFFFD;
    }
    return n;
}

// Appends one byte to the target string and grows the buffer fourfold when it fills up. No
// terminator is written here.
void LUTF8EncodeWriter::AddCharDirect(char c)
{
    LASSERTFUNC(pStringLong != nullptr);
    if (!pStringLong)
        return;
    LASSERTFUNC(pStringLong->size > 0);
    LASSERTFUNC(pStringLong->size > pStringLong->length);
    // A string without room is given some rather than losing the byte.
    size_t grown = pStringLong->size ? pStringLong->size * 4 : LSTR;
    if (pStringLong->length >= pStringLong->size && !pStringLong->GrowToSize(grown))
        return;
    pStringLong->sz[pStringLong->length++] = c;
    // Growing right after the last free byte is used restores size > length, the condition
    // asserted on entry, and leaves room for a terminator.
    if (pStringLong->length == pStringLong->size)
        pStringLong->GrowToSize(pStringLong->size * 4);
}

// Code pages -------------------------------------------------------------------------------------

namespace {

// Keeps a missing converter apart from text that failed to convert, because callers log the two
// differently. IconvConvert sets at most one of the fields.
struct IconvOutcome {
    // errno of a failed open, 0 when the converter opened.
    int openError = 0;
    // errno of the conversion, 0 when complete.
    int convertError = 0;
};

// Converts inLength bytes into out (outSize bytes, terminator included). iconv never writes part
// of a character, so holding one byte back for the terminator makes a cut fall between
// characters. A shift state is closed before the terminator; when the closing sequence does not
// fit, less of the input is taken until it does.
IconvOutcome IconvConvert(char* out, size_t outSize, const char* in, size_t inLength, const char* toCode,
                          const char* fromCode)
{
    IconvOutcome outcome;
    if (!out || !outSize)
        return outcome;
    out[0] = 0;
    iconv_t cd = iconv_open(toCode, fromCode);
    if (cd == (iconv_t)-1) {
        // A failed open without an errno still has to be nonzero, since 0 stands for success.
        outcome.openError = errno ? errno : EINVAL;
        return outcome;
    }
    size_t inLimit = inLength;
    for (;;) {
        // Returns the converter to its initial shift state, which a previous pass may have left
        // changed.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* inPtr = (char*)in;
        size_t inLeft = inLimit;
        char* outPtr = out;
        size_t outLeft = outSize - 1;
        int error = 0;
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == (size_t)-1)
            error = errno;
        // A shortened input may end inside a character; the first pass's error is the one to tell.
        if (inLimit == inLength)
            outcome.convertError = error;
        size_t consumed = inLimit - inLeft;
        // With no input but an output buffer, iconv writes the sequence that closes the shift
        // state. If nothing was consumed there is no input left to give up, so the loop ends even
        // when this call fails.
        if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) != (size_t)-1 || consumed == 0) {
            *outPtr = 0;
            break;
        }
        // The text itself converted and only the closing sequence lacked room, which still counts
        // as a cut.
        if (!outcome.convertError)
            outcome.convertError = E2BIG;
        // Each retry offers at least one byte less than was consumed before, so the loop
        // terminates.
        inLimit = consumed - 1;
    }
    iconv_close(cd);
    return outcome;
}

// Room for any of the code pages: at most 3 bytes for each byte of UTF-8 (ISO-2022-JP's escapes
// around one character are the worst) and a closing escape.
size_t EncodedSizeFor(size_t utf8Length)
{
    // A single three-byte kanji in ISO-2022-JP takes an escape of 3, the character's 2 and a
    // closing escape of 3, 8 bytes in all; the formula allows 13.
    return 3 * utf8Length + 4;
}

size_t DecodedSizeFor(size_t length)
{
    // One code page byte can grow when decoded: 80 in Windows-1252 is the euro sign, three bytes
    // in UTF-8. Ten bytes get room for 61.
    return 6 * length + 1;
}

// Replaces out with the converted text. out is cleared before szText is measured, so szText must
// not point into it. A failed conversion is logged by LCopyIconvFixedLength and leaves the part
// converted so far in out.
void CopyToCodePage(LStringLongTemplate<char>& out, const char* szText, const char* code)
{
    LDEBUGVALIDPTRREAD(szText);
    out.Clear();
    if (!szText || !out.GrowToSize(EncodedSizeFor(strlen(szText))) || !out.sz)
        return;
    LCopyIconvFixedLength<char, char>(out.sz, szText, out.size, code, "UTF-8");
    out.UpdateLength();
}

void CopyFromCodePage(LStringLongTemplate<char>& out, const char* szCodePage, const char* code)
{
    LDEBUGVALIDPTRREAD(szCodePage);
    out.Clear();
    if (!szCodePage || !out.GrowToSize(DecodedSizeFor(strlen(szCodePage))) || !out.sz)
        return;
    LCopyIconvFixedLength<char, char>(out.sz, szCodePage, out.size, "UTF-8", code);
    out.UpdateLength();
}

} // namespace

// Converts zero-terminated text into a buffer of outputSize bytes and returns true only when all
// of it was converted. After a conversion error szOutput keeps the terminated part that came out
// before it; after a failed open it is empty. The input length comes from strlen, so encodings
// with zero bytes inside characters, such as UTF-16, cannot be used as the source.
template <class TOut, class TIn>
bool LCopyIconvFixedLength(TOut* szOutput, const TIn* szInput, size_t outputSize, const char* toCode,
                           const char* fromCode)
{
    static_assert(sizeof(TOut) == 1 && sizeof(TIn) == 1, "byte-oriented encodings only");
    LDEBUGVALIDPTRWRITE(szOutput);
    LDEBUGVALIDPTRREAD(szInput);
    if (!szOutput || !outputSize)
        return false;
    szOutput[0] = 0;
    if (!szInput || !toCode || !fromCode)
        return false;
    IconvOutcome outcome = IconvConvert((char*)szOutput, outputSize, (const char*)szInput, strlen((const char*)szInput),
                                        toCode, fromCode);
    if (outcome.openError == EINVAL) {
        LDEBUGF("LCopyIconvFixedLength iconv_open FAILED Conversion from %s to %s not available", fromCode, toCode);
        return false;
    }
    if (outcome.openError) {
        LDEBUGF("LCopyIconvFixedLength iconv_open FAILED Unknown reason %d", outcome.openError);
        return false;
    }
    switch (outcome.convertError) {
    case 0:
        return true;
    case E2BIG:
        LDebug::Log("LCopyIconvFixedLength iconv FAILED \"There is not sufficient room at *outbuf\"", true);
        break;
    case EILSEQ:
        LDebug::Log("LCopyIconvFixedLength iconv FAILED \"An invalid multibyte sequence has been encountered in the "
                    "input\"",
                    true);
        break;
    case EINVAL:
        LDebug::Log("LCopyIconvFixedLength iconv FAILED \"An  incomplete  multibyte  sequence  has been encountered "
                    "in the input\"",
                    true);
        break;
    default:
        LDEBUGF("LCopyIconvFixedLength iconv FAILED Could not convert string, error: %d", outcome.convertError);
    }
    return false;
}

// The template body is in this source file, so the instantiation is what other translation units
// link against.
template bool LCopyIconvFixedLength<char, char>(char*, const char*, size_t, const char*, const char*);

// Defines one LCopyTo and one LCopyFrom function for an encoding. checkDecoded only adds an
// assertion on the decoded text and does not alter the conversion.
#define LCHARSETS_CODEPAGE_PAIR(name, code, checkDecoded)                                         \
    void LCopyTo##name(LStringLongTemplate<char>& out, const char* szText)                        \
    {                                                                                             \
        CopyToCodePage(out, szText, code);                                                        \
    }                                                                                             \
    void LCopyFrom##name(LStringLongTemplate<char>& out, const char* szCodePage)                  \
    {                                                                                             \
        CopyFromCodePage(out, szCodePage, code);                                                  \
        if (checkDecoded) {                                                                       \
            const char* szText = out.c_str();                                                     \
            LASSERTFUNC(LIsValidUTF8(szText));                                                    \
        }                                                                                         \
    }

LCHARSETS_CODEPAGE_PAIR(ISO88591, "ISO-8859-1", true)
LCHARSETS_CODEPAGE_PAIR(WIN1252, "WINDOWS-1252", false)
LCHARSETS_CODEPAGE_PAIR(SHIFTJIS932, "SHIFT-JIS", false)
LCHARSETS_CODEPAGE_PAIR(ISO2022JP, "ISO-2022-JP", false)
LCHARSETS_CODEPAGE_PAIR(EUCKR, "EUC-KR", false)
LCHARSETS_CODEPAGE_PAIR(ISO88595, "ISO-8859-5", true)
LCHARSETS_CODEPAGE_PAIR(GB18030, "GB18030", true)
LCHARSETS_CODEPAGE_PAIR(KOI8R, "KOI8-R", true)

namespace {

// Pairs a numeric code page with the name passed to iconv_open.
struct CodePageName {
    unsigned int codePage;
    const char* name;
};

// Windows code pages and the iconv names of the same character sets.
const CodePageName kCodePages[] = {
    {437, "IBM437"},         {737, "CP737"},          {775, "CP775"},          {850, "IBM850"},
    {852, "IBM852"},         {855, "IBM855"},         {857, "IBM857"},         {860, "IBM860"},
    {861, "IBM861"},         {862, "IBM862"},         {863, "IBM863"},         {864, "IBM864"},
    {865, "IBM865"},         {866, "IBM866"},         {869, "IBM869"},         {874, "CP874"},
    {932, "CP932"},          {936, "CP936"},          {949, "CP949"},          {950, "CP950"},
    {1250, "CP1250"},        {1251, "CP1251"},        {1252, "CP1252"},        {1253, "CP1253"},
    {1254, "CP1254"},        {1255, "CP1255"},        {1256, "CP1256"},        {1257, "CP1257"},
    {1258, "CP1258"},        {1361, "JOHAB"},         {10000, "MACINTOSH"},    {20127, "ASCII"},
    {20866, "KOI8-R"},       {21866, "KOI8-U"},       {28591, "ISO-8859-1"},   {28592, "ISO-8859-2"},
    {28593, "ISO-8859-3"},   {28594, "ISO-8859-4"},   {28595, "ISO-8859-5"},   {28596, "ISO-8859-6"},
    {28597, "ISO-8859-7"},   {28598, "ISO-8859-8"},   {28599, "ISO-8859-9"},   {28603, "ISO-8859-13"},
    {28605, "ISO-8859-15"},  {50220, "ISO-2022-JP"},  {51932, "EUC-JP"},       {51949, "EUC-KR"},
    {54936, "GB18030"},      {65001, "UTF-8"},
};

// UTF-8 as Unicode defines it: no overlong forms, no surrogates, nothing past U+10FFFF.
bool IsWellFormedUTF8(const unsigned char* p)
{
    while (*p) {
        unsigned char c = *p;
        size_t more;
        unsigned char low = 0x80, high = 0xBF;
        if (c < 0x80)
            more = 0;
        else if (c >= 0xC2 && c <= 0xDF)
            more = 1;
        else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        } else
            return false;
        p++;
        for (size_t i = 0; i < more; i++, p++) {
            unsigned char limitLow = i == 0 ? low : 0x80;
            unsigned char limitHigh = i == 0 ? high : 0xBF;
            // A terminator inside a sequence is below the lower limit, so the function returns
            // before reading past the end of the text.
            if (*p < limitLow || *p > limitHigh)
                return false;
        }
    }
    return true;
}

// Empties the output; false when there is nothing to convert. The same buffer both ways is
// refused before anything is written, so the text survives.
bool StartCodePageCopy(char* out, const char* in, size_t size)
{
    LDEBUGVALIDPTRWRITE(out);
    LDEBUGVALIDPTRREAD(in);
    if (!out || !size || (const void*)out == (const void*)in)
        return false;
    out[0] = 0;
    return in != nullptr;
}

} // namespace

// Returns null for a number not in the table. LCopyFromSpecificCodePage treats that as a failure,
// LCopyToSpecificCodePage as a reason to keep UTF-8.
const char* LCodePageIconvName(unsigned int codePage)
{
    for (const CodePageName& entry : kCodePages) {
        if (entry.codePage == codePage)
            return entry.name;
    }
    return nullptr;
}

// Delivers the converted text, cut to size if needed, or an empty string if any of the source is
// invalid. A failure therefore never leaves a partial result in szText.
void LCopyFromSpecificCodePage(unsigned int codePage, tchar* szText, const char* szAnsi, size_t size)
{
    LASSERTFUNC((void*)(szText) != (void*)(szAnsi));
    if (!StartCodePageCopy(szText, szAnsi, size))
        return;
    const char* name = LCodePageIconvName(codePage);
    if (name && strcmp(name, "UTF-8") == 0) {
        // Text already in UTF-8 is copied once its every sequence is checked.
        if (!IsWellFormedUTF8((const unsigned char*)szAnsi)) {
            LDebug::LogPrettyFunctionF("void LCopyFromSpecificCodePage(uint, tchar *, const char *, size_t)", true,
                                       "%s", "Failed to create string");
            return;
        }
        utf8strlcpy(szText, szAnsi, size);
        return;
    }
    // The whole text is converted first, so that bytes not valid in the code page are found
    // wherever they are and the cut falls on a UTF-8 character boundary.
    LStringLongTemplate<char> utf8;
    IconvOutcome outcome;
    // Preset so that an unknown code page or a failed allocation, which both skip the conversion,
    // takes the error branch below.
    outcome.openError = EINVAL;
    if (name && utf8.GrowToSize(DecodedSizeFor(strlen(szAnsi))) && utf8.sz)
        outcome = IconvConvert(utf8.sz, utf8.size, szAnsi, strlen(szAnsi), "UTF-8", name);
    if (outcome.openError || outcome.convertError) {
        LDebug::LogPrettyFunctionF("void LCopyFromSpecificCodePage(uint, tchar *, const char *, size_t)", true, "%s",
                                   "Failed to create string");
        return;
    }
    utf8strlcpy(szText, utf8.c_str(), size);
}

// Unlike the opposite direction, this converts straight into the caller's buffer, so text that
// does not fit or cannot be represented leaves its converted beginning in szAnsi.
void LCopyToSpecificCodePage(unsigned int codePage, char* szAnsi, const tchar* szText, size_t size)
{
    LASSERTFUNC((void*)(szAnsi) != (void*)(szText));
    if (!StartCodePageCopy(szAnsi, szText, size))
        return;
    const char* name = LCodePageIconvName(codePage);
    if (!name || strcmp(name, "UTF-8") == 0) {
        // Without a conversion the text goes out as UTF-8, as it always did here.
        if (!name)
            LTRACEPF("no conversion for code page %u, the text stays UTF-8", codePage);
        utf8strlcpy(szAnsi, szText, size);
        return;
    }
    LCopyIconvFixedLength<char, char>(szAnsi, szText, size, name, "UTF-8");
}

// Case -------------------------------------------------------------------------------------------

namespace {

// The user's character classes when they are UTF-8 ones, else C.UTF-8's; null leaves the
// process's current locale in charge.
locale_t CaseLocale()
{
    // Initialised once, on the first call, and kept for the life of the process; later changes to
    // the environment's locale settings are not noticed.
    static const locale_t loc = [] {
        locale_t user = newlocale(LC_CTYPE_MASK, "", (locale_t)0);
        if (user && strcmp(nl_langinfo_l(CODESET, user), "UTF-8") == 0)
            return user;
        if (user)
            freelocale(user);
        return newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
    }();
    return loc;
}

// Changes case in place through UTF-32, one code point to one code point. szText has to be a
// buffer of LSTR bytes, because the result can be longer than the source: U+023A takes two bytes
// and its lower case U+2C65 takes three.
void ChangeCase(char* szText, bool upper)
{
    LDEBUGVALIDPTRWRITE(szText);
    if (!szText)
        return;
    char32_t utf32[LSTR];
    // Malformed text, or text of LSTR or more code points, is left exactly as it was.
    if (LCopyUTF32FromUTF8Native(utf32, szText, LSTR) != conversionOK)
        return;
    locale_t loc = CaseLocale();
    for (char32_t* p = utf32; *p; p++) {
        wint_t c = (wint_t)*p;
        if (loc)
            *p = (char32_t)(upper ? towupper_l(c, loc) : towlower_l(c, loc));
        else
            *p = (char32_t)(upper ? towupper(c) : towlower(c));
    }
    // Four bytes for each code point is the most the unbounded encoder can write; the final copy
    // then cuts the result to LSTR on a character boundary.
    char utf8[4 * LSTR + 1];
    LCopyUTF8FromUTF32Native(utf8, utf32, LSTR);
    utf8strlcpy(szText, utf8, LSTR);
}

} // namespace

void LCharsetsUpperCase(char* szText)
{
    ChangeCase(szText, true);
}

void LCharsetsLowerCase(char* szText)
{
    ChangeCase(szText, false);
}

// Uses the same locale as LCharsetsLowerCase, so a single character and a whole string are mapped
// alike.
char32_t LCharsetsLowerCaseChar(char32_t c)
{
    locale_t loc = CaseLocale();
    return (char32_t)(loc ? towlower_l((wint_t)c, loc) : towlower((wint_t)c));
}
