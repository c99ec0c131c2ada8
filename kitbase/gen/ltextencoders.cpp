#include "kitbase/gen/ltextencoders.h"

namespace {

// Stores while fewer than 259 characters are in the buffer; an escape that does not fit whole
// fills the buffer, so nothing after it is stored.
void EncodeIntoLSTR(char* out, const char* text)
{
    LDEBUGVALIDPTRWRITE(out);
    LDEBUGVALIDPTRREAD(text);
    if (!out)
        return;
    constexpr size_t kLimit = LSTR - 1;
    size_t n = 0;
    bool full = false;
    for (const char* p = text ? text : ""; *p && !full; p++) {
        char c = *p;
        if (LURIIsUnreserved(c)) {
            if (n < kLimit)
                out[n++] = c;
            else
                full = true;
            continue;
        }
        unsigned char b = (unsigned char)c;
        const char escape[3] = {'%', ltextencoders::kHexDigits[b >> 4], ltextencoders::kHexDigits[b & 15]};
        for (char e : escape) {
            if (n < kLimit)
                out[n++] = e;
            else
                full = true;
        }
    }
    out[n] = 0;
}

} // namespace

void LURIEncode(char* out, const char* text)
{
    EncodeIntoLSTR(out, text);
}

void LURIEncodeDirect(char* out, const char* text)
{
    EncodeIntoLSTR(out, text);
}

bool LURIEncodingIsRequired(const tchar* text)
{
    if (!text) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Invalid string");
        return false;
    }
    for (; *text; text++) {
        if (!LURIIsUnreserved(*text))
            return true;
    }
    return false;
}
