#include "kitbase/net/lbase64.h"

#include <climits>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lunittest.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// 19 triples make one MIME line of 76 characters.
constexpr size_t kTriplesPerLine = 19;
constexpr size_t kLineLength = kTriplesPerLine * 4;

struct DecodeTable {
    signed char value[256];
    constexpr DecodeTable() : value()
    {
        for (int i = 0; i < 256; i++)
            value[i] = -1;
        for (int i = 0; i < 64; i++)
            value[(unsigned char)kAlphabet[i]] = (signed char)i;
    }
};
constexpr DecodeTable kDecode;

// The four characters of a group decoded at once: each character's six bits already in their
// place in the 24-bit group, and bit 31 for a character outside the alphabet.
struct GroupTables {
    uint32_t place[4][256];
    constexpr GroupTables() : place()
    {
        for (int k = 0; k < 4; k++)
            for (int c = 0; c < 256; c++)
                place[k][c] = kDecode.value[c] < 0 ? 0x80000000u : (uint32_t)kDecode.value[c] << (18 - 6 * k);
    }
};
constexpr GroupTables kGroup;

// Twelve bits to their two characters, first character in the low byte: a triple takes two
// look-ups and one store.
struct PairTable {
    uint16_t chars[4096];
    constexpr PairTable() : chars()
    {
        for (int v = 0; v < 4096; v++)
            chars[v] = (uint16_t)((unsigned char)kAlphabet[v >> 6] | (unsigned char)kAlphabet[v & 63] << 8);
    }
};
constexpr PairTable kPairs;

size_t RequiredLength(size_t n, uint32_t flags)
{
    size_t a = n / 3 * 4 + n % 3 * 4 / 3;
    if (!(flags & BASE64_FLAG_NOPAD))
        a += n % 3;
    if (a % kLineLength % 4)
        a = a - a % kLineLength % 4 + 4;
    if (!(flags & BASE64_FLAG_NOCRLF))
        a += 2 * (a / kLineLength) + 2;
    return a;
}

// count triples at p into 4 * count characters at to.
inline void EncodeTriples(const unsigned char* p, size_t count, char* to)
{
    for (size_t t = 0; t < count; t++, p += 3, to += 4) {
        uint32_t v = (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
        uint32_t four = (uint32_t)kPairs.chars[v >> 12] | (uint32_t)kPairs.chars[v & 4095] << 16;
#if __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
        four = __builtin_bswap32(four);
#endif
        memcpy(to, &four, 4);
    }
}

// The one or two bytes left after the triples, padded unless told not to; returns the
// characters written (at most 4).
size_t EncodeRest(const unsigned char* p, size_t r, uint32_t flags, char* to)
{
    if (!r)
        return 0;
    unsigned value = (unsigned)p[0] << 8 | (r == 2 ? p[1] : 0);
    size_t t = 0;
    to[t++] = kAlphabet[(value >> 10) & 63];
    to[t++] = kAlphabet[(value >> 4) & 63];
    if (r == 2)
        to[t++] = kAlphabet[(value << 2) & 63];
    if (!(flags & BASE64_FLAG_NOPAD))
        while (t < 4)
            to[t++] = '=';
    return t;
}

// The whole text straight into to, which has room for RequiredLength(n, flags) characters;
// returns the characters written.
size_t EncodeInto(const unsigned char* p, size_t n, uint32_t flags, char* to)
{
    char* start = to;
    size_t triples = n / 3;
    if (flags & BASE64_FLAG_NOCRLF) {
        EncodeTriples(p, triples, to);
        p += 3 * triples;
        to += 4 * triples;
    } else {
        for (size_t left = triples; left;) {
            size_t count = left < kTriplesPerLine ? left : kTriplesPerLine;
            EncodeTriples(p, count, to);
            p += 3 * count;
            to += 4 * count;
            left -= count;
            if (count == kTriplesPerLine) {
                *to++ = '\r';
                *to++ = '\n';
            }
        }
    }
    to += EncodeRest(p, n % 3, flags, to);
    return (size_t)(to - start);
}

// Works on a batch of lines at a time so that the writers see few, large appends.
template <class Writer>
void EncodeTo(Writer& writer, const unsigned char* p, size_t n, uint32_t flags)
{
    if (!p || !n)
        return;
    constexpr size_t kLinesPerBatch = 16;
    size_t triples = n / 3;
    size_t lines = triples / kTriplesPerLine;
    bool breaks = !(flags & BASE64_FLAG_NOCRLF);
    char batch[kLinesPerBatch * (kLineLength + 2)];
    size_t k = 0;
    for (size_t i = 0; i <= lines; i++) {
        size_t count = i < lines ? kTriplesPerLine : triples % kTriplesPerLine;
        EncodeTriples(p, count, batch + k);
        p += 3 * count;
        k += 4 * count;
        if (breaks && i < lines) {
            batch[k++] = '\r';
            batch[k++] = '\n';
        }
        if (k && (i % kLinesPerBatch == kLinesPerBatch - 1 || i == lines)) {
            writer.AddCharacters(batch, k);
            k = 0;
        }
    }
    char tail[4];
    size_t t = EncodeRest(p, n % 3, flags, tail);
    if (t)
        writer.AddCharacters(tail, t);
}

} // namespace

int DecodeBase64Char(char c)
{
    return kDecode.value[(unsigned char)c];
}

int Base64EncodeGetRequiredLength(int nBytes, uint32_t flags)
{
    if (nBytes < 0)
        nBytes = 0;
    size_t iSrcLen4 = (size_t)nBytes * 4;
    LASSERTFUNC(iSrcLen4 <= INT_MAX);
    size_t a = RequiredLength((size_t)nBytes, flags);
    return a > INT_MAX ? INT_MAX : (int)a;
}

void LBase64Encode(const void* pBytes, size_t nBytes, LStringLongTemplateWriter<char>& writer, uint32_t flags)
{
    EncodeTo(writer, (const unsigned char*)pBytes, nBytes, flags);
}

void LBase64Encode(const void* pBytes, size_t nBytes, LFixedLengthStringWriterTemplate<char>& writer, uint32_t flags)
{
    EncodeTo(writer, (const unsigned char*)pBytes, nBytes, flags);
}

void LBase64Encode(const void* pBytes, size_t nBytes, LStringLongTemplate<char>& out, uint32_t flags)
{
    out.Clear();
    if (!pBytes || !nBytes)
        return;
    size_t nRequiredBytes = RequiredLength(nBytes, flags);
    if (!out.GrowToSize(nRequiredBytes + 1 < LSTR ? LSTR : nRequiredBytes + 1))
        return;
    // Straight into the reserved buffer: no writer to set up, nothing copied twice.
    size_t written = EncodeInto((const unsigned char*)pBytes, nBytes, flags, out.sz);
    LASSERTFUNC(written <= nRequiredBytes);
    out.sz[written] = 0;
    out.length = written;
}

void LBase64Encode(const void* pBytes, size_t nBytes, char* szOut, uint32_t flags)
{
    size_t nRequiredBytes = pBytes ? RequiredLength(nBytes, flags) : 0;
    LASSERTFUNC(nRequiredBytes < LSTR);
    LFixedLengthStringWriterTemplate<char> writer(szOut, LSTR);
    LBase64Encode(pBytes, nBytes, writer, flags);
}

void LBase64Decode(const char* szText, size_t length, LSizedArray<unsigned char>& out)
{
    out.reset();
    if (!szText)
        return;
    // The text ends at its NUL or at the given length, whichever comes first: nothing past the
    // NUL is read, and a length far beyond the text (up to SIZE_MAX) sizes nothing.
    length = strnlen(szText, length);
    if (!length)
        return;
    size_t uNeededSize = (length + 3) / 4 * 3;
    out.SetArrayCapacityLarge(uNeededSize);
    if (!out.IsValid()) {
        LDEBUGPF("Output buffer allocation failed");
        return;
    }
    unsigned char* to = out.get();
    unsigned char* const limit = to + uNeededSize;
    uint32_t group = 0;
    int nChars = 0;
    const unsigned char* t = (const unsigned char*)szText;
    const unsigned char* const end = t + length;
    while (t < end) {
        // Four characters of the alphabet at a group boundary, the common case, in one step:
        // one look-up each, one test, one store. Any other character takes the step below.
        if (nChars == 0) {
            // Two groups at a time while there is room: independent look-ups, one test.
            while (end - t >= 8 && limit - to >= 8) {
                uint32_t first = kGroup.place[0][t[0]] | kGroup.place[1][t[1]] | kGroup.place[2][t[2]] |
                                 kGroup.place[3][t[3]];
                uint32_t second = kGroup.place[0][t[4]] | kGroup.place[1][t[5]] | kGroup.place[2][t[6]] |
                                  kGroup.place[3][t[7]];
                if ((first | second) & 0x80000000u)
                    break;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
                uint32_t bytes1 = __builtin_bswap32(first << 8), bytes2 = __builtin_bswap32(second << 8);
#else
                uint32_t bytes1 = first << 8, bytes2 = second << 8;
#endif
                memcpy(to, &bytes1, 4);
                memcpy(to + 3, &bytes2, 4);
                to += 6;
                t += 8;
            }
            while (end - t >= 4) {
                uint32_t four = kGroup.place[0][t[0]] | kGroup.place[1][t[1]] | kGroup.place[2][t[2]] |
                                kGroup.place[3][t[3]];
                if (four & 0x80000000u)
                    break;
                if (limit - to >= 4) {
                    // Four bytes written, the fourth overwritten by the next group or left
                    // past the size.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
                    uint32_t bytes = __builtin_bswap32(four << 8);
#else
                    uint32_t bytes = four << 8;
#endif
                    memcpy(to, &bytes, 4);
                } else {
                    to[0] = (unsigned char)(four >> 16);
                    to[1] = (unsigned char)(four >> 8);
                    to[2] = (unsigned char)four;
                }
                to += 3;
                t += 4;
            }
            if (t >= end)
                break;
        }
        int value = kDecode.value[*t++];
        if (value < 0)
            continue;
        group = group << 6 | (uint32_t)value;
        if (++nChars < 4)
            continue;
        to[0] = (unsigned char)(group >> 16);
        to[1] = (unsigned char)(group >> 8);
        to[2] = (unsigned char)group;
        to += 3;
        group = 0;
        nChars = 0;
    }
    // A short last group: its bits from the top, whole bytes only.
    size_t nWritten = (size_t)(to - out.get());
    int nBits = nChars * 6;
    LASSERTFUNC(nWritten + (nBits / 8) <= uNeededSize);
    if (nChars == 2) {
        *to++ = (unsigned char)(group >> 4);
    } else if (nChars == 3) {
        *to++ = (unsigned char)(group >> 10);
        *to++ = (unsigned char)(group >> 2);
    }
    out.SetSize((size_t)(to - out.get()));
}

class LUnitTestBase64 : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "LUnitTestBase64"; }
    int GetTestSpeed() const override { return 0; }
    void RunTest(LUTInterface& p) override;

private:
    void TestCase(LUTInterface& p, const unsigned char* bytes, size_t n, uint32_t flags, const char* flagName,
                  const char* expected);
};

void LUnitTestBase64::TestCase(LUTInterface& p, const unsigned char* bytes, size_t n, uint32_t flags,
                               const char* flagName, const char* expected)
{
    p.SetStatusF(0, "Testing %zu bytes with %s", n, flagName);
    LStringLongTemplate<char> slEncoded;
    // Twice: the second encoding reuses the string's buffer.
    for (int pass = 0; pass < 2; pass++) {
        LBase64Encode(bytes, n, slEncoded, flags);
        LUTCHECK(p, strcmp(slEncoded.c_str(), expected) == 0);
    }
    char szEncoded[LSTR];
    LBase64Encode(bytes, n, szEncoded, flags);
    LUTCHECK(p, strcmp(szEncoded, expected) == 0);

    for (const char* encoded : {slEncoded.c_str(), (const char*)szEncoded}) {
        LSizedArray<unsigned char> arDecoded;
        LBase64Decode(encoded, strlen(encoded), arDecoded);
        LUTCHECK(p, arDecoded.Size == n);
        LUTCHECK(p, arDecoded.Size != n || n == 0 || memcmp(arDecoded.get(), bytes, n) == 0);
    }
}

void LUnitTestBase64::RunTest(LUTInterface& p)
{
    p.SetStatusF(0, "Running %s", "LUnitTestBase64");
    static const unsigned char pattern[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                              0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    unsigned char bytes120[120];
    for (size_t i = 0; i < sizeof(bytes120); i++)
        bytes120[i] = pattern[i % 16];
    const char* line1 = "ABEiM0RVZneImaq7zN3u/wARIjNEVWZ3iJmqu8zd7v8AESIzRFVmd4iZqrvM3e7/ABEiM0RVZneI";
    const char* line2 = "maq7zN3u/wARIjNEVWZ3iJmqu8zd7v8AESIzRFVmd4iZqrvM3e7/ABEiM0RVZneImaq7zN3u/wAR";
    const char* line3 = "IjNEVWZ3";
    LStringLongTemplate<char> slLines(LStringPrintFormat("%s\r\n%s\r\n%s"), line1, line2, line3);
    LStringLongTemplate<char> slJoined(LStringPrintFormat("%s%s%s"), line1, line2, line3);

    TestCase(p, pattern, 0, BASE64_FLAG_NONE, "BASE64_FLAG_NONE", "");
    TestCase(p, pattern, 15, BASE64_FLAG_NONE, "BASE64_FLAG_NONE", "ABEiM0RVZneImaq7zN3u");
    TestCase(p, pattern, 16, BASE64_FLAG_NONE, "BASE64_FLAG_NONE", "ABEiM0RVZneImaq7zN3u/w==");
    TestCase(p, pattern, 16, BASE64_FLAG_NOPAD, "BASE64_FLAG_NOPAD", "ABEiM0RVZneImaq7zN3u/w");
    TestCase(p, bytes120, 120, BASE64_FLAG_NONE, "BASE64_FLAG_NONE", slLines.c_str());
    TestCase(p, bytes120, 120, BASE64_FLAG_NOCRLF, "BASE64_FLAG_NOCRLF", slJoined.c_str());
}

static LUnitTestBase64 gLUnitTestBase64;
