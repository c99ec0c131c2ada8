/*
 * Fetches a small text file over HTTPS and takes the newest version number, an information text
 * and a download link from it. Process builds the address, gets the raw response and hands it to
 * LVersionFileParse, which skips the headers and reads the three values in a fixed order.
 * Comparing the result with LVersionCurrent is left to the caller.
 */
#include "kitbase/halvex/lprocesscheckforversionupdates.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kitbase/gen/lcharsets.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lprintf.h"
#include "kitbase/gen/lproductinfo.h"
#include "kitbase/halvex/lmakerhosts.h"
#include "kitbase/net/lhttp.h"

namespace {

// This has to hold the headers as well as the body.
constexpr size_t kResponseSize = 2048;
constexpr utimems_t kTimeOutMs = 17048;

// The body of a raw response: after the first empty line (CR LF or LF alone), else none.
const char* Body(const char* response)
{
    for (const char* c = response; *c; c++) {
        // With CR LF line ends the match starts at the LF of the last header line, so three
        // characters are skipped: LF, CR, LF.
        if (c[0] == '\n' && c[1] == '\n')
            return c + 2;
        if (c[0] == '\n' && c[1] == '\r' && c[2] == '\n')
            return c + 3;
    }
    return nullptr;
}

// Finds key at or after *from; the value up to '&' or a line end goes into out (LSTR, cut at
// 259 characters) and *from moves past it.
bool TakeValue(const char*& from, const char* key, char* out)
{
    // The search starts where the last value ended, so the keys must come in the order in which
    // they are asked for. From "version=3.2&info=x" the first call takes "3.2" and leaves from at
    // "&info=x".
    const char* found = from ? strstr(from, key) : nullptr;
    if (!found) {
        LDebug::Log("Process(LProcessCheckForVersionUpdates) could not find ", key, true);
        return false;
    }
    const char* value = found + strlen(key);
    size_t length = strcspn(value, "&\r\n");
    from = value + length;
    if (length > LSTR - 1)
        length = LSTR - 1;
    memcpy(out, value, length);
    out[length] = 0;
    return true;
}

} // namespace

double LVersionParseNumber(const char* text)
{
    if (!text)
        return 0;
    while (*text == ' ' || *text == '\t')
        text++;
    double value = 0;
    // from_chars expects a point whatever the locale and stops at the first character that does
    // not fit: "3.2.1" gives 3.2. As a plain decimal, "5.10" equals 5.1 and is lower than 5.9.
    auto parsed = std::from_chars(text, text + strlen(text), value);
    // "nan" or "inf" would compare as newer than anything, or as nothing at all.
    return parsed.ec == std::errc() && std::isfinite(value) ? value : 0;
}

double LVersionCurrent()
{
    return LVersionParseNumber(LPRODUCT_VERSION);
}

void LVersionFileURL(char* out)
{
    char host[LSTR];
    LMakerGetVersionHost(host);
    tplsnprintf(out, LSTR, "https://%s" LVERSION_FILE_PATH, host);
}

bool LVersionFileParse(const char* response, LProcessCheckForVersionUpdates& data)
{
    const char* from = response ? Body(response) : nullptr;
    char version[LSTR];
    if (!TakeValue(from, "version=", version))
        return false;
    // An unreadable number is stored as 0 and parsing goes on. A later missing key returns false
    // with this field already changed, so data counts only after true.
    data.dNewestVersion = LVersionParseNumber(version);
    if (!TakeValue(from, "info=", data.szInfo))
        return false;
    LASSERTTEXT(LIsValidUTF8(data.szInfo), "LIsValidUTF8(szInfo)");
    if (!TakeValue(from, "download=", data.szDownloadLink))
        return false;
    LASSERTTEXT(LIsValidUTF8(data.szDownloadLink), "LIsValidUTF8(szDownloadLink)");
    return true;
}

lprresult_t Process(LProcessInterface& p, LProcessCheckForVersionUpdates& data)
{
    LDebug::Log("Process(LProcessCheckForVersionUpdates)", false);
    p.SetStatus("Comprobando si hay versión actualizada...", 0);
    p.SetStatus("Esto debería ser rápido. Espere un momento...", 1);
    p.SetProgress(0);
    if (p.IsToStop())
        return LPROCESS_STOPPED;
    char url[LSTR];
    LVersionFileURL(url);
    char response[kResponseSize];
    response[0] = 0;
    lprresult_t result = ProcessHTTPGet(p, url, response, sizeof(response), kTimeOutMs);
    // Passed on unchanged, so the caller can still tell a stop from a failure.
    if (result != LPROCESS_COMPLETE)
        return result;
    if (!LVersionFileParse(response, data))
        return LPROCESS_FAILED;
    p.SetProgress(1.0);
    return LPROCESS_COMPLETE;
}
