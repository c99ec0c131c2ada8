/*
 * Checks single e-mail addresses and comma-separated lists of them, steps through such a list, and
 * encodes text for mail headers. The list check and the iterator split at the same token ends and
 * skip the same blanks, so a list that passes LEmail::ValidateAddress() is taken apart by
 * LEmailAddressListIterator into the same addresses. The two encoders share EncodedWord() and
 * differ in which bytes they escape or drop.
 */
#include "kitbase/net/lemail.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "kitbase/gen/ldebug.h"

namespace {

bool IsAsciiLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Blanks, TABs and control characters: what may stand around the commas of a list.
bool IsBelowExclamation(char c)
{
    // Without the cast, a byte from 0x80 up would be negative where char is signed and would pass
    // for a blank.
    return (unsigned char)c < '!';
}

bool IsTokenEnd(char c)
{
    return c == 0 || c == '\t' || c == ' ' || c == ',';
}

const char* SkipBelowExclamation(const char* p)
{
    while (*p && IsBelowExclamation(*p))
        p++;
    return p;
}

// The token at p (cut to 259 characters) into token; returns where it ends.
const char* CopyToken(const char* p, char* token)
{
    size_t n = 0;
    while (!IsTokenEnd(*p)) {
        // Only the copy stops at a full buffer. p runs on, so the caller gets the token's real end
        // and not the middle of it.
        if (n < LSTR - 1)
            token[n++] = *p;
        p++;
    }
    token[n] = 0;
    return p;
}

const char kHex[] = "0123456789ABCDEF";

// "=?utf-8?q?" + the bytes, those of encode(byte) as "=XX", + "?=", within size.
template <class Encode>
void EncodedWord(char* out, const char* in, size_t size, Encode encode)
{
    size_t n = 0;
    auto put = [&](char c) {
        // Keeps the last byte for the terminator, so size must be at least 1; both callers return
        // early on 0.
        if (n + 1 < size)
            out[n++] = c;
    };
    for (const char* s = "=?utf-8?q?"; *s; s++)
        put(*s);
    for (const unsigned char* b = (const unsigned char*)in; *b; b++) {
        if (encode(*b)) {
            put('=');
            // High half first: 0xC4 gives 12 and 4, written "=C4".
            put(kHex[*b >> 4]);
            put(kHex[*b & 15]);
        } else {
            put((char)*b);
        }
    }
    put('?');
    put('=');
    out[n] = 0;
}

bool NeedsQ(unsigned char b)
{
    // In the Q encoding '_' stands for a blank, '=' starts an escape and '?' ends the text, so
    // these three are escaped too.
    return b <= 0x20 || b >= 0x80 || b == '?' || b == '_' || b == '=';
}

bool IsControl(unsigned char b)
{
    return b < 0x20 || b == 0x7F;
}

} // namespace

bool LEmail::IsAtextCharacter(char c)
{
    // strchr() also finds the terminating zero, so without the test of c a zero would count as a
    // valid character.
    return IsAsciiLetterOrDigit(c) || (c && strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr);
}

bool LEmail::ValidateAddressSingle(const char* address)
{
    if (!address)
        return false;
    const size_t length = strlen(address);
    const char* at = strchr(address, '@');
    if (length > 320 || !at)
        return false;

    const size_t localLength = (size_t)(at - address);
    // The length is tested first, so at[-1] is not read when '@' is the first character.
    if (localLength < 1 || localLength > 64 || address[0] == '.' || at[-1] == '.')
        return false;
    for (const char* c = address; c < at; c++) {
        if (*c == '.' ? c[1] == '.' : !IsAtextCharacter(*c))
            return false;
    }

    // The split is at the first '@'. A second one falls into the domain and fails its character
    // check.
    const char* domain = at + 1;
    const size_t domainLength = strlen(domain);
    if (domainLength < 1 || domainLength > 255 || !IsAsciiLetterOrDigit(domain[0]) ||
        !IsAsciiLetterOrDigit(domain[domainLength - 1]) || !strchr(domain, '.') || strstr(domain, ".."))
        return false;
    for (const char* c = domain; *c; c++) {
        if (!IsAsciiLetterOrDigit(*c) && *c != '-' && *c != '.')
            return false;
    }
    return true;
}

bool LEmail::ValidateAddress(const char* list)
{
    if (!list)
        return false;
    const char* p = list;
    for (;;) {
        char token[LSTR];
        const char* end = p;
        while (!IsTokenEnd(*end))
            end++;
        // A token too long for the buffer is invalid whole, not cut into a valid one.
        CopyToken(p, token);
        if ((size_t)(end - p) >= LSTR || !ValidateAddressSingle(token))
            return false;
        if (!*end)
            return true;
        p = SkipBelowExclamation(end);
        if (*p != ',')
            return false;
        p = SkipBelowExclamation(p + 1);
    }
}

LEmailAddressListIterator::LEmailAddressListIterator(const char* list)
{
    if (!list)
        list = "";
    LASSERTTEXT(LEmail::ValidateAddress(list), "LEmail::ValidateAddress(szList)");
    // The iterator points into the caller's list, which must outlive it.
    pRest = list;
    TakeToken();
}

void LEmailAddressListIterator::TakeToken()
{
    pRest = SkipBelowExclamation(CopyToken(pRest, szCurrent));
}

const char* LEmailAddressListIterator::operator*() const
{
    LASSERTTEXT(IsValid(), "IsValid()");
    return IsValid() ? szCurrent : "";
}

bool LEmailAddressListIterator::Next()
{
    if (*pRest != ',') {
        // pRest stays put, so further calls also return false.
        szCurrent[0] = 0;
        return false;
    }
    pRest = SkipBelowExclamation(pRest + 1);
    TakeToken();
    return IsValid();
}

void LRFC2047Encode(char* out, const char* in, size_t size)
{
    if (size == 0)
        return;
    bool ascii = true;
    for (const unsigned char* b = (const unsigned char*)in; *b; b++)
        ascii = ascii && *b < 0x80;
    if (ascii) {
        const size_t n = std::min(strlen(in), size - 1);
        memcpy(out, in, n);
        out[n] = 0;
        return;
    }
    EncodedWord(out, in, size, NeedsQ);
}

void LRFC2047EncodeParameter(char* out, const char* in, size_t size)
{
    if (size == 0)
        return;
    bool plain = true;
    std::string kept;
    for (const unsigned char* b = (const unsigned char*)in; *b; b++) {
        // The value goes between quotes, where '"' or '\\' would break it: a"b becomes
        // =?utf-8?q?a=22b?=. Control characters are dropped, yet still force the encoded form.
        if (IsControl(*b) || *b >= 0x80 || *b == '"' || *b == '\\')
            plain = false;
        if (!IsControl(*b))
            kept += (char)*b;
    }
    if (plain) {
        const size_t n = std::min(kept.size(), size - 1);
        memcpy(out, kept.data(), n);
        out[n] = 0;
        return;
    }
    EncodedWord(out, kept.c_str(), size, [](unsigned char b) { return NeedsQ(b) || b == '"' || b == '\\'; });
}
