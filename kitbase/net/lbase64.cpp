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
        for (size_t t = 0; t < count; t++, p += 3) {
            uint32_t v = (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
            batch[k] = kAlphabet[v >> 18];
            batch[k + 1] = kAlphabet[(v >> 12) & 63];
            batch[k + 2] = kAlphabet[(v >> 6) & 63];
            batch[k + 3] = kAlphabet[v & 63];
            k += 4;
        }
        if (breaks && i < lines) {
            batch[k++] = '\r';
            batch[k++] = '\n';
        }
        if (k && (i % kLinesPerBatch == kLinesPerBatch - 1 || i == lines)) {
            writer.AddCharacters(batch, k);
            k = 0;
        }
    }
    size_t r = n % 3;
    if (r) {
        unsigned value = (unsigned)p[0] << 8 | (r == 2 ? p[1] : 0);
        char tail[4];
        size_t t = 0;
        tail[t++] = kAlphabet[(value >> 10) & 63];
        tail[t++] = kAlphabet[(value >> 4) & 63];
        if (r == 2)
            tail[t++] = kAlphabet[(value << 2) & 63];
        if (!(flags & BASE64_FLAG_NOPAD))
            while (t < 4)
                tail[t++] = '=';
        writer.AddCharacters(tail, t);
    }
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
    out.GrowToSize(nRequiredBytes + 1 < LSTR ? LSTR : nRequiredBytes + 1);
    LStringLongTemplateWriter<char> sw(out);
    LBase64Encode(pBytes, nBytes, sw, flags);
    LASSERTFUNC(sw.GetLength() <= nRequiredBytes);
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
    size_t nWritten = 0;
    uint32_t group = 0;
    int nChars = 0;
    const unsigned char* text = (const unsigned char*)szText;
    for (size_t i = 0; i < length; i++) {
        // Four characters of the alphabet at a group boundary: the common case, in one step.
        // Any other character takes the step below.
        if (nChars == 0 && i + 4 <= length) {
            int a = kDecode.value[text[i]], b = kDecode.value[text[i + 1]];
            int c = kDecode.value[text[i + 2]], d = kDecode.value[text[i + 3]];
            if ((a | b | c | d) >= 0) {
                uint32_t four = (uint32_t)a << 18 | (uint32_t)b << 12 | (uint32_t)c << 6 | (uint32_t)d;
                to[nWritten++] = (unsigned char)(four >> 16);
                to[nWritten++] = (unsigned char)(four >> 8);
                to[nWritten++] = (unsigned char)four;
                i += 3;
                continue;
            }
        }
        int value = kDecode.value[text[i]];
        if (value < 0)
            continue;
        group = group << 6 | (uint32_t)value;
        if (++nChars < 4)
            continue;
        to[nWritten++] = (unsigned char)(group >> 16);
        to[nWritten++] = (unsigned char)(group >> 8);
        to[nWritten++] = (unsigned char)group;
        group = 0;
        nChars = 0;
    }
    // A short last group: its bits from the top, whole bytes only.
    int nBits = nChars * 6;
    LASSERTFUNC(nWritten + (nBits / 8) <= uNeededSize);
    if (nChars == 2) {
        to[nWritten++] = (unsigned char)(group >> 4);
    } else if (nChars == 3) {
        to[nWritten++] = (unsigned char)(group >> 10);
        to[nWritten++] = (unsigned char)(group >> 2);
    }
    out.SetSize(nWritten);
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
